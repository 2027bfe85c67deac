#!/usr/bin/python3
"""End-to-end tests of the real game: each runs the built `vorrindel` on its
own Xvfb and judges it by the pixels it draws and the text it prints.

    e2e_tests.py --binary build/vorrindel --assets assets [--artifacts DIR] NAME

NAME is one of the keys of TESTS (or "list"). Exit code 0 means pass.

A Windows build runs under Wine, each session in a Wine prefix of its own
copied from a template, which the name wine_prefix makes first:

    e2e_tests.py --binary build/windows/vorrindel.exe --assets assets \
        --wine-run tools/windows/wine_run.sh --wine64 /usr/lib/wine/wine64 \
        --wine-prefix-template build/windows/e2e-wine-prefix \
        --wine-report-exit build/windows/tests/e2e/report_exit.exe NAME

(zip, for the release archive, also needs --zip build/windows/vorrindel-windows.zip;
installed, for a Linux package, needs --package build/packages/vorrindel_VERSION_amd64.deb
or the .tar.gz.)

Timing: Xvfb + llvmpipe may run below 60 frames per second, and xdotool and
import take some milliseconds each, far more on a busy machine. The game
moves everything by the frame time, so distances follow the game's clock;
the tests measure positions from pixels and compare them with bounds on the
game time that passed, worked out from measured times (the clock readings
around each key event and screenshot, and the X server's time of every
presented frame; see game_session.py), never from the time a test slept.
Pixel tolerances are stated where they are used.

The first coin can reach the hen no sooner than about 2.6 s after the first
frame (it spawns at y 40 and falls at 200 px/s to the hen's hit box). The hen
tests finish their measurements well within that and, should a coin ever be
in the way, start over with a fresh game rather than measure a hen that a
coin touched or grew.
"""

import argparse
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from harness.runner import (CANNOT_RUN, Fail, Retry, attempts_argument, check, game_arguments,
                           known_test, missing_x_tools, run_attempts, run_driver)
from harness.log import log
from harness.frame_counter import MS
from harness.facts import (BACKGROUND, FALL_SPEED, GROWTH_SECONDS, HEN_FEET_Y, HEN_START_X, PUNCH_SECONDS,
                        WALK_SPEED, WINDOW_SIZE, WINDOW_TITLE)
from harness.game_session import GameSession, NativeLauncher, prepare_workdir
from harness.errors import HarnessError, NoClearView
from harness.processes import signal_name
from harness.scene import Box, overlaps
from harness.tar_members import checked_members
from harness.wine_launcher import WineLauncher, make_wine_prefix


# ----------------------------------------------------------------------------
# What the shipped sprites predict


def idle_heights(sprites):
    heights = sprites.heights("idle")
    return heights or [32]


def expect_height(sprites, scale, box, tolerance=3):
    """The hen is drawn anchored at its feet, so its on-screen height is the
    content height of the idle frame shown times the scale. Frames may
    differ by a row or two (breathing), hence the range; `tolerance` covers
    the rest (rounding of the drawn rectangle)."""
    hs = idle_heights(sprites)
    lo, hi = min(hs) * scale - tolerance, max(hs) * scale + tolerance
    return lo <= box.height <= hi, "%d..%d" % (lo, hi)


def frame_centre_offset(sprites, state="idle", edge=32):
    """Where the content of a state's frames sits horizontally, relative to
    the middle of the frame (the hen's x): the mean over frames."""
    boxes = sprites.frame_boxes.get(state)
    if not boxes:
        return 0.0
    return sum((b[0] + b[2]) / 2.0 - edge / 2.0 for b in boxes) / len(boxes)


def hen_x(sprites, box, facing_right=True):
    """The hen's x (middle of its feet) from its drawn box at scale 1."""
    off = frame_centre_offset(sprites)
    return box.cx - (off if facing_right else -off)


def x_tolerance(sprites, state="idle", edge=32):
    """How far hen_x can be from the hen's true x at scale 1: the content
    of one frame may sit off the frames' mean, and the drawn rectangle is
    snapped to whole pixels."""
    boxes = sprites.frame_boxes.get(state) or [(0, 0, edge, edge)]
    mean = frame_centre_offset(sprites, state, edge)
    return max(abs((b[0] + b[2]) / 2.0 - edge / 2.0 - mean) for b in boxes) + 1.0


def check_distance(what, moved, speed, bounds, tolerance, detail):
    """A distance covered at `speed` over a game time within `bounds`
    (shortest, longest), measured to `tolerance` px."""
    lo, hi = speed * bounds[0] - tolerance, speed * bounds[1] + tolerance
    log("%s: %.1f px, accepted %.1f..%.1f (%.0f px/s over %.3f..%.3f s of game time)" %
        (what, moved, lo, hi, speed, bounds[0], bounds[1]))
    check(lo <= moved <= hi, "%s: %.1f px, expected %.0f px/s over %.3f..%.3f s of game time, so %.1f..%.1f px: %s" %
          (what, moved, speed, bounds[0], bounds[1], lo, hi, detail))


def calm_hen(game, timeout=3.0, newer_than=None):
    """A screenshot with the hen clear of coins and still at scale 1; Retry
    if a coin got to it first (any other trouble, a game that stopped
    presenting say, fails the test)."""
    try:
        img, sc = game.clean_hen(timeout=timeout, newer_than=newer_than)
    except NoClearView as e:
        raise Retry(str(e))
    ok, _ = expect_height(game.sprites, 1, sc.hen)
    if not ok:
        raise Retry("the hen is %d px tall: it seems to have collected a coin" % sc.hen.height)
    return img, sc


# ----------------------------------------------------------------------------
# The tests


def test_window(ctx):
    """The window is titled "Vorrindel", is 1000 x 600 and is cleared to the
    background colour."""
    with ctx.session("window") as game:
        check(game.window_name() == WINDOW_TITLE, "window title %r" % game.window_name())
        geo = game.geometry()
        check((geo["width"], geo["height"]) == WINDOW_SIZE,
              "window is %dx%d, expected 1000x600" % (geo["width"], geo["height"]))
        img = game.screenshot()
        check((img.width, img.height) == WINDOW_SIZE, "screenshot is %dx%d" % (img.width, img.height))
        # Corners: coins spawn at x 20..980 (32 px wide) and the hen is at the
        # bottom third, so the corners are always background.
        for x, y in ((0, 0), (999, 0), (0, 599), (999, 599), (500, 2)):
            check(img.pixel(x, y) == BACKGROUND, "pixel (%d, %d) is %r, expected the background %r" %
                  (x, y, img.pixel(x, y), BACKGROUND))
        share = img.count_colour(BACKGROUND) / float(img.width * img.height)
        check(share > 0.9, "only %.1f%% of the window is background" % (100 * share))
        # The rest of the screen (outside the window) is not the game's.
        root = game.screenshot(root=True)
        inside = root.crop(geo["x"], geo["y"], geo["x"] + geo["width"], geo["y"] + geo["height"])
        check(inside.pixel(0, 0) == BACKGROUND, "the window's area on the screen is not the background")
        game.save(img, "window")
        check(game.quit() == 0, "exit code %s" % game.returncode)


def test_hen_start(ctx):
    """The hen stands at x 333 with its feet on y 590, at scale 1."""
    with ctx.session("hen-start") as game:
        img, sc = calm_hen(game)
        hen = sc.hen
        ok, want = expect_height(game.sprites, 1, hen)
        check(ok, "hen is %d px tall, expected %s (32 x scale 1): %r" % (hen.height, want, hen))
        # Bottom row is y 589: the frame is drawn from y 558 to 590 and the
        # sprite's feet stand on its bottom edge.
        check(abs(hen.y1 - HEN_FEET_Y) <= 1, "hen's feet at y %d, expected 590: %r" % (hen.y1, hen))
        x = hen_x(game.sprites, hen)
        # 3 px: the idle frames' content may shift by a pixel or two.
        check(abs(x - HEN_START_X) <= 3, "hen stands at x %.1f, expected 333: %r" % (x, hen))
        game.save(img, "hen-start")
        check(game.quit() == 0, "exit code %s" % game.returncode)


def mask_of(img, box):
    """The hen's pixels in its box as rows of colour tuples (None where
    background)."""
    rows = []
    for y in range(box.y0, box.y1):
        row = []
        for x in range(box.x0, box.x1):
            p = img.pixel(x, y)
            row.append(None if p == BACKGROUND else p)
        rows.append(row)
    return rows


def mask_distance(a, b):
    """Pixels that differ between two masks laid over each other, aligned at
    their bottom-left corner."""
    height = max(len(a), len(b))
    width = max(max((len(r) for r in a), default=0), max((len(r) for r in b), default=0))
    diff = 0
    for y in range(height):
        ra = a[len(a) - height + y] if len(a) - height + y >= 0 else []
        rb = b[len(b) - height + y] if len(b) - height + y >= 0 else []
        for x in range(width):
            pa = ra[x] if x < len(ra) else None
            pb = rb[x] if x < len(rb) else None
            if pa != pb:
                diff += 1
    return diff


def check_facing_left(right_mask, img, hen):
    """After a walk to the left, the hen (its Box `hen` in `img`) matches
    the right-facing hen's mask mirrored far better than unmirrored. (Idle
    frames can differ a little from one another, so the two distances are
    compared rather than zero demanded.)"""
    left_mask = mask_of(img, hen)
    mirrored = [list(reversed(r)) for r in right_mask]
    d_mirror = mask_distance(left_mask, mirrored)
    d_same = mask_distance(left_mask, right_mask)
    check(d_mirror * 2 < d_same, "after walking left the hen does not look mirrored: %d px differ from the "
          "mirrored right-facing hen, %d from the unmirrored one" % (d_mirror, d_same))


def test_hen_walk(ctx):
    """Holding Right moves the hen right at 160 px/s; holding Left moves it
    back at the same speed and turns it to face left (its sprite mirrored)."""
    with ctx.session("hen-walk") as game:
        game.focus()
        img0, sc0 = calm_hen(game)
        x0 = hen_x(game.sprites, sc0.hen)
        right_mask = mask_of(img0, sc0.hen)
        # Two positions, each measured to x_tolerance.
        tolerance = 2 * x_tolerance(game.sprites)

        walk = game.hold("Right", 1.0)
        # A frame that has seen the release: the hen stands where it stopped.
        img1, sc1 = calm_hen(game, newer_than=walk.released[1])
        x1 = hen_x(game.sprites, sc1.hen)
        game.save(img1, "after-right")
        check_distance("holding Right moved the hen", x1 - x0, WALK_SPEED, walk.game_time(game.frames), tolerance,
                       "%r: %r -> %r" % (walk, sc0.hen, sc1.hen))

        walk = game.hold("Left", 0.5)
        img2, sc2 = calm_hen(game, newer_than=walk.released[1])
        x2 = hen_x(game.sprites, sc2.hen, facing_right=False)
        game.save(img2, "after-left")
        check_distance("holding Left moved the hen back", x1 - x2, WALK_SPEED, walk.game_time(game.frames),
                       tolerance, "%r: %r -> %r" % (walk, sc1.hen, sc2.hen))
        check_facing_left(right_mask, img2, sc2.hen)
        check(game.quit() == 0, "exit code %s" % game.returncode)


PUNCH_EDGE = 64
PUNCH_RATE = 10.0  # punch frames per second of game time
# Punches allowed for one screenshot to land inside a punch.
PUNCH_ATTEMPTS = 10


def drawn_looks(sprites, states=(("idle", 32), ("punch", PUNCH_EDGE))):
    """Every frame of the given states as the game draws it at scale 1,
    facing right, on the PUNCH_EDGE square whose bottom middle is the hen's
    feet: (state, index, rows of RGB, None where the sheet's pixel is
    neither opaque nor clear), background around smaller frames."""
    looks = []
    for state, edge in states:
        for index, frame in enumerate(sprites.frames.get(state, [])):
            canvas = [[BACKGROUND] * PUNCH_EDGE for _ in range(PUNCH_EDGE)]
            ox, oy = (PUNCH_EDGE - edge) // 2, PUNCH_EDGE - edge
            for y, row in enumerate(frame):
                for x, p in enumerate(row):
                    if p[3] == 255:
                        canvas[oy + y][ox + x] = p[:3]
                    elif p[3] > 0:
                        canvas[oy + y][ox + x] = None
            looks.append((state, index, canvas))
    return looks


def look_distance(img, canvas, x):
    """Pixels of the square around the hen at x that differ from a look."""
    x0, y0 = int(x) - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE
    return sum(1 for dy, row in enumerate(canvas) for dx, want in enumerate(row)
               if want is not None and img.pixel(x0 + dx, y0 + dy) != want)


def test_hen_punch(ctx):
    """A tap of Space plays the punch (64-px frames, drawn around the hen's
    feet) once for 0.8 s; the hen does not move, then stands again."""
    with ctx.session("hen-punch") as game:
        game.focus()
        img0, sc0 = calm_hen(game)
        idle = sc0.hen
        looks = drawn_looks(game.sprites)
        idle_canvases = [c for s, _, c in looks if s == "idle"]
        check(idle_canvases and any(s == "punch" for s, _, _ in looks), "the shipped hen sheets cannot be read")
        # The last punch frames may be drawn exactly like standing frames (the
        # hen settling back): only the leading ones can be told apart.
        distinct = 0
        while distinct < len(looks) - len(idle_canvases) and \
                looks[len(idle_canvases) + distinct][2] not in idle_canvases:
            distinct += 1
        check(distinct > 0, "the first punch frame is drawn like a standing one; the test cannot see a punch")

        square = Box(HEN_START_X - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE, HEN_START_X + PUNCH_EDGE // 2,
                     HEN_FEET_Y, 0, 0, 0)
        judged = {"inside": 0, "after": 0}
        punching = []
        timings = []
        # On a busy machine a screenshot can take longer than the punch's
        # first frames last, so one punch may give no look that is certainly
        # inside it: punch again, up to PUNCH_ATTEMPTS times, until one has.
        # Every look is judged, and any wrong one fails at once.
        for attempt in range(1, PUNCH_ATTEMPTS + 1):
            tap = game.tap("space")
            # The punch starts in the first frame that saw Space: its poll
            # came after the press was sent and before the second frame
            # presented after the press arrived.
            begun_after = tap.pressed[0]
            begun_by = game.wait_frames(tap.pressed[1]) + MS
            check(tap.released[1] < begun_after + PUNCH_SECONDS,
                  "Space was let go only %.2f s after the press: the punch could repeat" %
                  (tap.released[1] - begun_after))
            # A frame updated from a poll inside (begun_by, told_by) shows one
            # of the distinct punch frames; one after `over`, the standing hen.
            told_by = begun_after + distinct / PUNCH_RATE
            over = begun_by + PUNCH_SECONDS
            shots = []
            # Screenshots as fast as they come (judged afterwards) through the
            # punch and at least 0.6 s of standing after it.
            while not shots or shots[-1].shown_after < over + 0.6:
                shots.append(game.screenshot())
            # A coin the hen collected during these looks grows it, and a
            # growing hen matches no frame. Once a whole growth's time has
            # passed after the last look, a hen that was growing in any of
            # them is at least 3 times its size: if a look then (or any
            # before) shows it grown, a coin got in the way and the looks are
            # not judged.
            later = game.screenshot(newer_than=shots[-1].taken_at + GROWTH_SECONDS)
            for img in shots + [later]:
                sc = game.scene(img)
                if sc.hen is not None and sc.hen.height > PUNCH_EDGE + 4:
                    raise Retry("punch %d, %.3f..%.3f s after the press, the hen is %d px tall: a coin grew it" %
                                (attempt, img.shown_after - begun_after, img.taken_at - begun_after, sc.hen.height))
            for img in shots:
                t = "punch %d, %.3f..%.3f s after the press" % (attempt, img.shown_after - begun_after,
                                                               img.taken_at - begun_after)
                timings.append(t)
                sc = game.scene(img)
                if any(overlaps(c, square) for c in sc.coins) or sc.hen is not None and sc.hen.coin > 0:
                    continue  # a coin in front of the hen or touching it: not a view of it
                dist = [(look_distance(img, canvas, HEN_START_X), state, index) for state, index, canvas in looks]
                best = min(d for d, _, _ in dist)
                nearest = {(state, index) for d, state, index in dist if d == best}
                # Drawn at whole pixels with point sampling, a frame shows exactly.
                check(best <= 8, "%s the hen matches no standing or punch frame at x 333 (at best %d px differ): "
                      "the punch moved the hen or drew elsewhere: %r" % (t, best, sc.hen))
                states = {state for state, _ in nearest}
                if "punch" in states:
                    punching.append((img, sc.hen))
                if img.shown_after >= begun_by and img.taken_at < told_by:
                    judged["inside"] += 1
                    check(states == {"punch"}, "%s, inside the punch, the hen is drawn as %r" % (t, sorted(nearest)))
                if img.shown_after >= over:
                    judged["after"] += 1
                    check("idle" in states, "%s, after the punch's %.1f s, the hen is drawn as %r" %
                          (t, PUNCH_SECONDS, sorted(nearest)))
            log("punch %d: %d screenshots; %d certainly inside its first %d frames, %d after it so far" %
                (attempt, len(shots), judged["inside"], distinct, judged["after"]))
            if judged["inside"] > 0 and judged["after"] > 0:
                break
        check(judged["inside"] > 0, "in %d punches no screenshot fell certainly inside a punch's first %.1f s (%s)" %
              (PUNCH_ATTEMPTS, distinct / PUNCH_RATE, "; ".join(timings)))
        check(judged["after"] > 0, "no clear view of the hen after the punch")
        widest = max(punching, key=lambda s: s[1].width)
        game.save(widest[0], "punch")
        strike = max(b[2] - b[0] for b in game.sprites.frame_boxes["punch"])
        if strike > idle.width + 4:
            # The strike frames reach out of the standing hen's box.
            check(widest[1].width > idle.width + 4, "the strike never showed: the punching hen was at most %d px "
                  "wide, standing %d" % (widest[1].width, idle.width))
        check(game.quit() == 0, "exit code %s" % game.returncode)


def check_coin_track(sprites, track, look_name):
    """What the looks at one falling coin, `track` (a list of (screenshot,
    Box) in the order taken), show of it: it spawned within x 20..980, it is
    drawn twice the height of the coin sheet's frames, it is lower in every
    look, and it fell 200 px/s over the game time between the first look
    and the last. look_name(img) names a look in the messages."""
    first = track[0][1]
    check(20 - 17 <= first.x0 and first.x1 <= 980 + 17, "coin outside its spawn range: %r" % first)
    # A coin is its 16-px frame scaled by 2: the drawn height is twice the
    # content height of the sheet's frames.
    heights = sprites.heights("coin") or [16]
    drawn = max(c.height for _, c in track)
    check(2 * min(heights) - 1 <= drawn <= 2 * max(heights) + 1,
          "the coin is %d px tall, expected twice the sheet's %r" % (drawn, heights))
    for (a, ca), (b, cb) in zip(track, track[1:]):
        check(cb.cy > ca.cy, "the coin did not fall between %s and %s: y %.1f, then %.1f" %
              (look_name(a), look_name(b), ca.cy, cb.cy))
    # Each look's coin is at the place the game put it at a game time in
    # (shown_after, taken_at] of its screenshot; its centre is measured to a
    # pixel (the drawn square is snapped to whole pixels).
    (a, ca), (b, cb) = track[0], track[-1]
    check_distance("the coin fell", cb.cy - ca.cy, FALL_SPEED, (b.shown_after - a.taken_at, b.taken_at - a.shown_after),
                   2.0, "%d looks, %r -> %r" % (len(track), ca, cb))


def test_coins(ctx):
    """Coins appear near the top and fall at 200 px/s."""
    with ctx.session("coins") as game:
        # One coin spawns per 101 frames on average; in 2000 frames (33 s at
        # 60 fps) none spawns with a chance of e^-20.
        first_frame = game.frames.events
        track = None
        saved = False
        img = None
        while game.frames.events - first_frame < 2000:
            # Each look shows a newer frame than the last (and a game that
            # stopped presenting fails here instead of looping on).
            img = game.screenshot(newer_than=img.taken_at if img else None)
            sc = game.scene(img)
            coins = [c for c in sc.coins if c.width <= 34 and c.height <= 34]
            if track is None:
                fresh = [c for c in coins if c.cy < 170]
                if fresh:
                    track = [(img, fresh[0])]
                    log("coin seen at %r" % fresh[0])
            else:
                cx = track[0][1].cx
                same = [c for c in coins if abs(c.cx - cx) <= 4 and c.cy >= track[-1][1].cy - 1]
                if same:
                    track.append((img, min(same, key=lambda c: c.cy)))
                    if not saved and sc.hen is not None:
                        game.save(img, "coin")
                        saved = True
                if img.taken_at - track[0][0].taken_at > 1.5 or (not same and len(track) >= 4):
                    break
                if not same and len(track) < 4:
                    # Lost it (collected, or behind another coin); start over.
                    track = None
            time.sleep(0.1)
        check(track is not None, "no coin appeared near the top within 2000 frames")
        check(len(track) >= 4, "could follow the coin for only %d screenshots: %r" % (len(track), track))
        check_coin_track(game.sprites, track, lambda img: "the look at %.3f s" % img.taken_at)
        check(game.quit() == 0, "exit code %s" % game.returncode)


def test_exit(ctx):
    """Escape closes the window and the game exits with code 0, also while
    a key is held and coins are falling."""
    with ctx.session("exit") as game:
        game.focus()
        pressed = game.key_down("Right")
        # Right held and seen, and a coin on the screen (one spawns per 101
        # frames on average: none in 2000 has a chance of e^-20).
        img = game.screenshot(newer_than=pressed[1])
        first_frame = game.frames.events
        while not [b for b in game.scene(img).boxes if b.coin > 0]:
            check(game.frames.events - first_frame < 2000, "no coin appeared within 2000 frames")
            time.sleep(0.1)
            img = game.screenshot()
        code = game.quit(release=False)
        check(code == 0, "Escape ended the game with exit code %s" % signal_name(code))
        # The server drops a client's windows when it handles the closed
        # connection, which may come a moment after the process ended.
        deadline = time.monotonic() + 10.0
        while game.x("xdotool", "search", "--name", "^%s$" % WINDOW_TITLE, check=False).stdout.split():
            check(time.monotonic() < deadline, "the window is still there 10 s after the game exited")
            time.sleep(0.05)


def curve_text_check(out, present, eol=b"\n"):
    """Check the game's own texts in stdout, which raylib's INFO lines share.
    With the file: the line "Loading Curve: Grow.curve" and no error. Without
    it: that line directly followed by "Error loading file!" with no line end
    of the game's own: the next bytes are raylib's next log line or the end.
    `eol` is how lines end on the platform's standard output: on Windows the
    C runtime writes every line end of a text stream as CR LF, the game's as
    well as raylib's."""
    line = b"Loading Curve: Grow.curve" + eol
    check(out.count(line) == 1, "stdout holds %d lines %r: %r" % (out.count(line), line, out[-2000:]))
    if eol != b"\n":
        bare = out.replace(eol, b"").count(b"\n")
        check(bare == 0, "%d line(s) of stdout end otherwise than with %r: %r" % (bare, eol, out[-2000:]))
    raylib_prefixes = (b"INFO: ", b"WARNING: ", b"ERROR: ", b"DEBUG: ", b"TRACE: ", b"FATAL: ")
    game_text = line if present else line + b"Error loading file!"
    # Apart from the game's own text, stdout is raylib's log and nothing else.
    rest = out.replace(game_text, b"", 1)
    stray = [l for l in rest.split(eol) if l and not l.startswith(raylib_prefixes)]
    check(not stray, "stdout holds text that is neither the game's nor raylib's log: %r" % stray[:5])
    if present:
        check(b"Error loading file!" not in out, "stdout reports an error loading the shipped curve")
        return
    err = line + b"Error loading file!"
    at = out.find(err)
    check(at >= 0, "stdout does not hold %r: %r" % (err, out[-2000:]))
    after = out[at + len(err):]
    check(after == b"" or after.startswith(raylib_prefixes),
          "\"Error loading file!\" is followed by %r, expected raylib's next log line or the end" % after[:40])
    check(out.count(b"Error loading file!") == 1, "the error is reported more than once")


# The curve file cases: what the working directory holds as "Grow.curve",
# and whether the game should read it.
CURVE_CASES = {
    "curve_present": ("the shipped file", None, True),
    "curve_missing": ("no file", "omit", False),
    "curve_directory": ("a folder by that name", "dir", False),
}


def run_curve_case(ctx, case):
    what, variant, present = CURVE_CASES[case]
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-curve-")
    try:
        work = prepare_workdir(ctx.assets, os.path.join(tmp, "work"), omit=("Grow.curve",) if variant else ())
        if variant == "dir":
            os.mkdir(os.path.join(work, "Grow.curve"))
        with ctx.session(case.replace("_", "-"), workdir=work) as game:
            game.focus()
            # The game goes on whatever the curve: the hen is drawn and plays.
            img, sc = game.clean_hen(timeout=5.0)
            game.hold("Right", 0.3)
            code = game.quit()
            out = game.stdout()
            check(code == 0, "with %s as Grow.curve: exit code %s" % (what, signal_name(code)))
        curve_text_check(out, present, ctx.line_end)
        # The curve is read after the window opens and before the hen's
        # sprites: the line comes before raylib's log of the first sheet.
        sheet = out.find(b"chicken_idle.png")
        if sheet >= 0:
            check(out.find(b"Loading Curve: ") < sheet, "the curve is loaded after the hen's sprites")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ----------------------------------------------------------------------------
# The release archive


ZIP_FOLDER = "Vorrindel"


def test_zip(ctx):
    """The Windows release archive holds one folder, Vorrindel/, with
    vorrindel.exe, the assets as shipped and README.txt (Windows line ends,
    for Notepad), and nothing else. Unpacked, its own vorrindel.exe started
    in that folder shows the hen, reads Grow.curve without an error and
    ends with code 0 on Escape."""
    check(ctx.zip, "the zip test needs --zip")
    check(ctx.wine, "the archive's vorrindel.exe runs under Wine: the zip test needs --wine-run")
    assets = sorted(n for n in os.listdir(ctx.assets) if os.path.isfile(os.path.join(ctx.assets, n)))
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-zip-")
    try:
        with zipfile.ZipFile(ctx.zip) as z:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            z.extractall(tmp)
        want = sorted("%s/%s" % (ZIP_FOLDER, n) for n in assets + ["README.txt", "vorrindel.exe"])
        check(files == want, "the archive holds %r, expected %r" % (files, want))
        folder = os.path.join(tmp, ZIP_FOLDER)
        for name in assets:
            with open(os.path.join(folder, name), "rb") as a, open(os.path.join(ctx.assets, name), "rb") as b:
                check(a.read() == b.read(), "the archive's %s is not the shipped one" % name)
        with open(os.path.join(folder, "README.txt"), "rb") as f:
            readme = f.read()
        check(readme.count(b"\n") > 0 and readme.count(b"\n") == readme.count(b"\r\n"),
              "README.txt has %d line ends, %d of them CR LF" % (readme.count(b"\n"), readme.count(b"\r\n")))
        # The session waits for the hen drawn at its start (the folder holds
        # the shipped sheets), so a frame shown is one with the hen.
        with ctx.session("release-archive", binary=os.path.join(folder, "vorrindel.exe"), workdir=folder) as game:
            game.focus()
            img, sc = game.clean_hen(timeout=5.0)
            game.save(img, "hen")
            code = game.quit()
            out = game.stdout()
        check(code == 0, "Escape ended the archive's game with exit code %s" % signal_name(code))
        curve_text_check(out, True, ctx.line_end)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def unpack_package(package, root):
    """Unpack a Linux package of the game into the folder `root`, as it would
    be installed (a .deb with dpkg-deb -x, so the machine's own package
    database is left alone) or unpacked (the tar.gz); returns the install
    tree's prefix inside it."""
    os.makedirs(root)
    # Every member is checked first: nothing may land or point outside the root.
    if package.endswith(".deb"):
        contents = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                                  stdout=subprocess.PIPE).stdout
        with tarfile.open(fileobj=io.BytesIO(contents)) as archive:
            checked_members(archive)
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        return os.path.join(root, "usr")
    with tarfile.open(package) as archive:
        archive.extractall(root, members=checked_members(archive))
    tops = os.listdir(root)
    check(len(tops) == 1, "the archive holds %r at its top, expected one folder" % tops)
    return os.path.join(root, tops[0])


def test_installed(ctx):
    """The Linux package, unpacked into a temporary root, started through its
    launcher (by way of a symbolic link in another folder) from a working
    directory that has nothing to do with the game: the hen and the coins
    are drawn from the installed sheets, the installed Grow.curve is read
    without an error, Escape ends the game with exit code 0, and the game
    leaves the working directory as it found it."""
    check(ctx.package, "the installed test needs --package")
    tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-installed-")
    try:
        prefix = unpack_package(os.path.abspath(ctx.package), os.path.join(tmp, "root"))
        launcher = os.path.join(prefix, "games", "vorrindel")
        data = os.path.join(prefix, "share", "games", "vorrindel")
        check(os.access(launcher, os.X_OK), "the package has no launcher at %s" % launcher)
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        link = os.path.join(bin_dir, "vorrindel")
        os.symlink(launcher, link)
        elsewhere = os.path.join(tmp, "elsewhere")
        os.makedirs(elsewhere)
        with ctx.session("installed", binary=link, workdir=elsewhere, assets=data) as game:
            game.focus()
            img, sc = game.clean_hen(timeout=5.0)
            game.save(img, "hen")
            # One coin spawns per 101 frames on average: in 2000 none does
            # with a chance of e^-20.
            first_frame = game.frames.events
            coins = []
            while not coins and game.frames.events - first_frame < 2000:
                img = game.screenshot(newer_than=img.taken_at)
                coins = game.scene(img).coins
                time.sleep(0.1)
            check(coins, "no coin was drawn within 2000 frames")
            game.save(img, "coin")
            code = game.quit()
            out = game.stdout()
        check(code == 0, "Escape ended the installed game with exit code %s" % signal_name(code))
        curve_text_check(out, True, ctx.line_end)
        check(os.listdir(elsewhere) == [], "the game left %r in its working directory" % os.listdir(elsewhere))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ----------------------------------------------------------------------------
# The bot: plays the game from the screen alone


# Frames allowed for each coin to come and be caught (45 s at 60 fps).
COIN_WAIT_FRAMES = 2700
# Time origin of the coins' fall lines (see Bot.note_landing).
_T_REF = time.monotonic()


def catch_line(scale):
    """The y of a coin's centre when it first touches the hen's hit box: the
    box's top is at 590 - 16 x scale and a coin touches it once its centre is
    16 px above."""
    return HEN_FEET_Y - 16 * scale - 16


class Bot:
    """Walks the hen under falling coins by reading screenshots and holding
    the arrow keys in short, measured pulses, then watches the hen grow."""

    def __init__(self, game, wild_growth=False):
        self.game = game
        # With a curve that eases far past its anchors, the hen may fill the
        # window or leave it while it grows: then a look without a hen is
        # no failure, and it is taken for the growth having begun.
        self.wild_growth = wild_growth
        self.recent = []  # the last screenshots, for the growth sequence
        self.caught = 0
        self.play = None
        self.landing = []  # (time, x) of coins seen dropping onto the hen

    def note_landing(self, img, sc):
        """Remember each coin seen right above the hen, about to land on it
        (within reach of its hit box), to tell later whether a growth could
        have come from more than one coin."""
        hen = sc.hen
        scale = max(1.0, hen.height / float(max(idle_heights(self.game.sprites))))
        now = (img.shown_after + img.taken_at) / 2.0
        for c in sc.coins:
            if abs(c.cx - hen.cx) < 8 * scale + 16 + 8 and hen.y0 - 120 < c.cy < HEN_FEET_Y:
                # A coin's y less 200 px/s times the time is the same in every
                # look: with its x it tells one coin from another.
                self.landing.append((now, c.cx, c.cy - FALL_SPEED * (now - _T_REF)))

    def coins_landing_since(self, since):
        """How many different coins were seen landing since `since`."""
        seen = []
        for t, x, y0 in self.landing:
            if t >= since and not any(abs(x - ox) <= 4 and abs(y0 - oy) <= 40 for ox, oy in seen):
                seen.append((x, y0))
        return len(seen)

    def look(self):
        # A newer frame than the last look's (a game that stopped presenting
        # fails here).
        img = self.game.screenshot(newer_than=self.recent[-1].started_at if self.recent else None)
        sc = self.game.scene(img)
        self.recent = (self.recent + [img])[-6:]
        if sc.hen is None:
            if self.wild_growth:
                return img, sc
            raise Fail("the bot cannot see the hen: %r" % sc)
        self.note_landing(img, sc)
        # A view of the game in play: the hen and a coin well above it (the
        # last such view before each catch is kept).
        if sc.hen_clean and any(c.cy < sc.hen.y0 - 60 for c in sc.coins):
            self.play = img
        return img, sc

    def pick(self, sc, scale):
        """The coin to go for: the lowest one the hen can still get under before
        it reaches the hen's hit box (catch_line), and that no other coin
        follows closely (two coins caught within one growth would make one
        jump of two sizes, which this test cannot tell from a wrong growth)."""
        catch_y = catch_line(scale)
        reach = 8 * scale + 16 + 40
        best = None
        for c in sc.coins:
            if c.width > 40 or c.cy > catch_y:
                continue
            time_left = (catch_y - c.cy) / FALL_SPEED
            # Reachable: the walk (less the 5 px the bot counts as under
            # the coin) fits in the time left, keeping 0.3 s for seeing and
            # reacting. A coin already above the hen is always kept.
            if abs(c.cx - sc.hen.cx) - 5 > max(0.0, time_left - 0.3) * WALK_SPEED:
                continue
            crowded = any(o is not c and abs(o.cx - c.cx) < reach and abs(o.cy - c.cy) < 1.6 * FALL_SPEED
                          for o in sc.coins)
            if crowded:
                continue
            if best is None or c.cy > best.cy:
                best = c
        return best

    def step_towards(self, x_now, x_goal):
        """One pulse of walking: hold the arrow for the time the distance
        takes at 160 px/s, at most 0.15 s, so the next look comes soon."""
        # Keep the hen inside the window, whatever the coin's x.
        x_goal = min(max(x_goal, 24.0), 976.0)
        err = x_goal - x_now
        if abs(err) <= 5:
            return False
        self.game.hold("Right" if err > 0 else "Left", min(abs(err) / WALK_SPEED, 0.15))
        return True

    def dodge(self, sc):
        """While the hen settles, step away from any coin about to land on
        it, so the size measured is that of the one coin caught."""
        hen = sc.hen
        if hen is None:
            return False
        for c in sc.coins:
            near = abs(c.cx - hen.cx) < hen.width / 2 + 40
            if near and hen.y0 - 200 < c.cy < HEN_FEET_Y:
                away = hen.cx + (hen.width / 2 + 60) * (1 if hen.cx >= c.cx else -1)
                if away < 24 or away > 976:
                    away = hen.cx - (away - hen.cx)
                self.step_towards(hen.cx, away)
                return True
        return False

    def collect(self, height_before, scale):
        """Chase coins until the hen has grown; returns the first screenshot
        that shows it grown (the coin was collected by a game time before its
        taken_at) and the screenshots leading up to it."""
        deadline = self.game.frames.events + COIN_WAIT_FRAMES
        catch_y = catch_line(scale)
        # Grown once taller than any idle frame at this scale: the frames
        # differ by a row or two, which at a large scale is more pixels.
        grown_above = max(height_before, max(idle_heights(self.game.sprites)) * scale) + 8
        while self.game.frames.events < deadline:
            img, sc = self.look()
            if sc.hen is None or sc.hen_clean and sc.hen.height > grown_above:
                self.game.release_all()
                if self.play is not None:
                    self.game.save(self.play, "play%d" % self.caught)
                    self.play = None
                self.caught += 1
                return img, list(self.recent)
            coin = self.pick(sc, scale)
            landing = [c for c in sc.coins if catch_y - 80 < c.cy < catch_y + 30 and
                       abs(c.cx - sc.hen.cx) < 8 * scale + 10]
            if landing or not sc.hen_clean:
                # A coin well inside the catch (hit box half-width 8 x scale
                # plus the coin's 16) is about to land, or is touching the
                # hen: stand still and look as often as possible, which also
                # films the growth closely.
                pass
            elif coin is not None:
                self.step_towards(sc.hen.cx, coin.cx)
            else:
                # Wait in the middle, where most of the field is in reach.
                if not self.step_towards(sc.hen.cx, 500.0):
                    time.sleep(0.05)
        raise Fail("no coin was caught within %d frames (hen at scale %d)" % (COIN_WAIT_FRAMES, scale))

    def settle(self, until):
        """Screenshots until `until` (monotonic), dodging coins; returns them."""
        frames = []
        while time.monotonic() < until:
            img, sc = self.look()
            frames.append(img)
            self.dodge(sc)
        return frames


# A curve whose first half overflows single precision: the first anchor
# stands at y -3e38 with its right handle 3e38 further down. While a growth is
# in that half the eased value runs from the most negative floats up to 1, so
# the hen's scale is vastly negative. The hen is drawn and hit-tested at the
# magnitude of its scale: far larger than the window, it catches every coin in
# the window while that half lasts, each one 2 more on the target. The second
# half holds y at 1, so every growth still ends at its target, and the hen
# stands on its feet line again at 32 px times an odd scale.
OVERFLOWING_CURVE = b"0 -3e38 0 -3e38\n0 0 0.5 1 0 0\n0 0 1 1 0 0\n"
# The largest scale at which the settled hen still shows whole: its drawn
# rows at scale 19 reach up to about y 20, and at scale 21 past the window's top.
WILD_SCALE_LIMIT = 19


def wild_scale(sprites, least, box):
    """The odd scale from `least` up that the settled hen's height shows, or
    None."""
    for scale in range(least, WILD_SCALE_LIMIT + 1, 2):
        if expect_height(sprites, scale, box, tolerance=4)[0]:
            return scale
    return None


def test_bot(ctx, curve=None):
    """A bot catches two coins; after each the hen settles, 0.75 s of game
    time after the catch, at the next size: 32 px tall, then 96 (scale 3),
    then 160 (scale 5). With `curve` as Grow.curve (OVERFLOWING_CURVE), each
    growth also catches every coin in the window while the hen is giant, so
    the hen settles at least one size up, at 32 px times an odd scale, on its
    feet line, and still catches the next coin."""
    name = "bot" if curve is None else "bot-overflow"
    replace = None if curve is None else {"Grow.curve": curve}
    with ctx.session(name, replace=replace) as game:
        game.focus()
        bot = Bot(game, wild_growth=curve is not None)
        _, sc = calm_hen(game)
        ok, want = expect_height(game.sprites, 1, sc.hen)
        check(ok, "the hen starts %d px tall, expected %s" % (sc.hen.height, want))
        height = sc.hen.height
        current = 1
        for n in (1, 2):
            scale = current + 2
            grown, lead = bot.collect(height, current)
            # The coin was collected in a frame updated from a poll before
            # grown.taken_at, and the growth lasts 0.75 s of game time from
            # the poll before that one: every frame updated after `settled`
            # shows the hen at its new size.
            settled = grown.taken_at + GROWTH_SECONDS
            frames = list(lead) + bot.settle(settled)
            try:
                img, sc = game.clean_hen(timeout=3.0, newer_than=settled)
            except NoClearView as e:
                if curve is not None:
                    # A hen grown by many coins at once is wide, and coins
                    # in front of it can hide it for seconds: another game.
                    raise Retry("after coin %d: %s" % (n, e))
                raise Fail("after coin %d: %s" % (n, e))
            except HarnessError as e:
                raise Fail("after coin %d: %s" % (n, e))
            log("after coin %d: %r, %.2f s after the first look that showed it growing" %
                (n, sc.hen, img.taken_at - grown.taken_at))
            frames.append(img)
            for k, f in enumerate(frames):
                game.save(f, "grow%d-%02d" % (n, k))
            if game.artifacts and curve is None:
                # Where the hen ended up and when each frame was taken, for
                # tools/make_docs_shots.sh.
                with open(os.path.join(game.artifacts, "bot-grow%d-hen.txt" % n), "w") as f:
                    f.write("%d %d %d %d\n" % (sc.hen.x0, sc.hen.y0, sc.hen.x1, sc.hen.y1))
                with open(os.path.join(game.artifacts, "bot-grow%d-times.txt" % n), "w") as f:
                    f.write("".join("%.3f\n" % (fr.taken_at - frames[0].taken_at) for fr in frames))
            if curve is not None:
                # The giant hen caught what was in the window as well: it
                # settles at the size of all of them, and later catches
                # start from there.
                tallest = max(idle_heights(game.sprites)) * WILD_SCALE_LIMIT + 4
                if sc.hen.y0 <= 1 or sc.hen.height > tallest:
                    # So many coins were in the window that the hen outgrew
                    # it: a size no screenshot can tell. Try another game.
                    raise Retry("after coin %d the hen is %d px tall from y %d, more than the window shows whole" %
                                (n, sc.hen.height, sc.hen.y0))
                settled_scale = wild_scale(game.sprites, scale, sc.hen)
                check(settled_scale is not None,
                      "once coin %d's growth was over the hen is %d px tall, not 32 px times an odd scale from %d "
                      "to %d: %r" % (n, sc.hen.height, scale, WILD_SCALE_LIMIT, sc.hen))
                log("coin %d's growth caught %d more coin(s) while the hen was giant" %
                    (n, (settled_scale - scale) // 2))
                scale = settled_scale
            ok, want = expect_height(game.sprites, scale, sc.hen, tolerance=4)
            landed = bot.coins_landing_since(grown.taken_at - 2.5)
            if not ok:
                # Another coin may have landed during the growth or after it
                # and be growing the hen further. Once that growth is over
                # too, the hen is at the size of more coins; a hen that
                # settled at a wrong size stays at it.
                _, again = game.clean_hen(timeout=3.0, newer_than=img.taken_at + GROWTH_SECONDS)
                for more in range(scale + 2, scale + 9, 2):
                    if expect_height(game.sprites, more, again.hen, tolerance=4)[0]:
                        # Two coins fell on the hen within one growth (the bot
                        # saw `landed`; one can hide behind the hen). Try
                        # another game: a hen that always grows too much
                        # still fails every attempt.
                        raise Retry("after coin %d the hen is %d px tall, then %d, the size of scale %d, not %d; "
                                    "%d coin(s) seen landing on it" % (n, sc.hen.height, again.hen.height, more, scale,
                                                                       landed))
            check(ok, "once coin %d's growth was over the hen is %d px tall, expected %s (32 x scale %d; %d coin(s) "
                  "seen landing on it): %r" % (n, sc.hen.height, want, scale, landed, sc.hen))
            check(abs(sc.hen.y1 - HEN_FEET_Y) <= 1, "the grown hen's feet left y 590: %r" % sc.hen)
            # Settled: half a second later it has the same size (unless yet
            # another coin came in the meantime, which would only grow it).
            try:
                _, later = game.clean_hen(timeout=3.0, newer_than=img.taken_at + 0.5)
            except NoClearView as e:
                if curve is not None:
                    raise Retry("half a second after coin %d's growth: %s" % (n, e))
                raise
            floor = min(idle_heights(game.sprites)) * scale - 4
            check(later.hen.height >= floor, "the hen shrank after growing: %r -> %r" % (sc.hen, later.hen))
            height = sc.hen.height
            current = scale
        check(game.quit() == 0, "exit code %s" % game.returncode)


TESTS = {
    "window": test_window,
    "hen_start": test_hen_start,
    "hen_walk": test_hen_walk,
    "hen_punch": test_hen_punch,
    "coins": test_coins,
    "exit": test_exit,
    "bot": test_bot,
    "bot_overflow": lambda ctx: test_bot(ctx, OVERFLOWING_CURVE),
    "zip": test_zip,
    "installed": test_installed,
}
TESTS.update({case: (lambda ctx, case=case: run_curve_case(ctx, case)) for case in CURVE_CASES})


class Context:
    def __init__(self, args):
        self.binary = args.binary
        self.assets = args.assets
        self.artifacts = args.artifacts
        self.zip = args.zip
        self.package = args.package
        self.wine = (args.wine_run, args.wine64, args.wine_prefix_template, args.wine_report_exit) \
            if args.wine_run else None
        self.line_end = (WineLauncher if self.wine else NativeLauncher).line_end

    def launcher(self):
        """A new launcher for one session (a Wine one has its own prefix)."""
        return WineLauncher(*self.wine) if self.wine else NativeLauncher()

    def session(self, name, binary=None, assets=None, **kw):
        return GameSession(binary or self.binary, assets or self.assets, artifacts=self.artifacts, name=name,
                           launcher=self.launcher(), **kw)


def argument_checks(args, parser):
    """"list", the Wine arguments and the set-up name wine_prefix, before
    any X tool is looked for; None to go on with the test `args.name`."""
    if args.name == "list":
        return known_test(args.name, TESTS)
    if args.wine_run and not (args.wine64 and args.wine_prefix_template and args.wine_report_exit):
        parser.error("--wine-run needs --wine64, --wine-prefix-template and --wine-report-exit")
    if args.name == "wine_prefix":
        # Not a test of the game: the set-up the Wine sessions need first.
        if not args.wine_run:
            parser.error("wine_prefix needs --wine-run")
        t0 = time.monotonic()
        try:
            make_wine_prefix(args.wine_run, args.wine64, args.wine_prefix_template)
        except HarnessError as e:
            print("FAIL wine_prefix: %s" % e)
            return 1
        print("PASS wine_prefix: %s is ready (%.1f s)" % (args.wine_prefix_template, time.monotonic() - t0))
        return 0
    return known_test(args.name, TESTS)


def run_test(args):
    return run_attempts(args.name, TESTS[args.name], Context(args), args.attempts)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    game_arguments(ap)
    attempts_argument(ap)
    ap.add_argument("--zip", help="the Windows release archive, for the zip test")
    ap.add_argument("--package", help="a Linux package of the game (.deb or .tar.gz), for the installed test")
    wine = ap.add_argument_group("running a Windows build (--binary GAME.exe) under Wine")
    wine.add_argument("--wine-run", help="tools/windows/wine_run.sh: starts the game in a Wine prefix")
    wine.add_argument("--wine64", help="Wine's 64-bit loader; its wineserver is beside it")
    wine.add_argument("--wine-prefix-template", help="the Wine prefix that every session copies for its own; the "
                      "name wine_prefix makes it")
    wine.add_argument("--wine-report-exit", help="report_exit.exe (built from report_exit.c), which starts the game "
                      "and writes down its exit code")
    ap.add_argument("name")
    return run_driver(ap, run_test, checks=argument_checks, missing=missing_x_tools("cannot run: missing %s"),
                      missing_code=CANNOT_RUN, sigterm=True, argv=argv)


if __name__ == "__main__":
    sys.exit(main())
