"""The play behaviours of the game, each written once and run on every
platform: the window and its first frames, the hen's start, the walk and the
turn, the punch, the falling coins, the curve texts, Escape, and the bots.

A play is a function of a driver's context, `ctx`, whose game(name) opens a
game in a `with` block. The game is the platform's own session (GameSession
for the desktop and for Windows under Wine, GamePage for the browser), and
every session offers the same calls:

  focus()                      give the game the keyboard (where it matters)
  hold(key, s), tap(key)       a key held for about s seconds and at least
                               until a frame saw it; key is RIGHT, LEFT or
                               PUNCH, which the session names for its
                               platform. The hold's released_by is a time
                               after which every frame has seen the release,
                               game_time(frames) bounds the game time it was
                               seen held, and describe(frames) names it
  screenshot(newer_than=t)     a picture of a frame newer than t; its
                               shown_after and taken_at bound the game clock
                               of the frame it shows
  scene(), clean_hen(), save() (watched_game)
  frame_count(), now()         frames run so far; the session's clock
  wait_frames(since)
  title(), view_checks()       the window's or page's title; what the
                               platform checks of the game's view besides
                               its pixels, as (held, message) pairs
  punch_clock(tap)             which punch frames a screenshot may show
  walk_pulse                   the longest step the bot walks at a time
  finish()                     end the game where the platform can (Escape),
                               returning its exit code, else None
  output(), line_end           what the game printed, as bytes, and how its
                               lines end there

and where the game can end itself (the desktop, Wine), for Escape's play:
key_down(key), quit(release=False) (Escape, then the exit code) and
window_closed(timeout).

Every time a play judges is on the game's clock, measured by the session,
never the time a play slept; the sessions' modules say how each platform
measures it. A play that a falling coin spoils (a coin in front of the hen,
or one that grew it) raises Retry, and the driver runs it again in a new
game.
"""

import os
import time

from .facts import (BACKGROUND, COIN_REACHES_HEN, FALL_SPEED, GROWTH_SECONDS, HEN_FEET_Y, HEN_START_X,
                    WALK_SPEED, WINDOW_SIZE, WINDOW_TITLE)
from .errors import HarnessError, NoClearView
from .log import log
from .looks import PUNCH_EDGE, drawn_looks, look_distance, mask_distance, mask_of, mirrored
from .processes import signal_name
from .runner import Fail, Retry, check
from .scene import Box, not_drawn_reason, overlaps

# The keys a play presses; each session knows their names on its platform.
RIGHT, LEFT, PUNCH = "right", "left", "punch"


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


def calm_hen(game, timeout=5.0, newer_than=None):
    """A screenshot with the hen clear of coins and still at scale 1. Retry
    if a coin may have got to it first: one was seen touching the hen, or
    the game had run long enough for one to fall onto it. A hen of another
    size that no coin can have grown (one drawn at the wrong size from the
    start), or any other trouble (a game that stopped presenting, say),
    fails the play at once."""
    looks = []
    try:
        img, sc = game.clean_hen(timeout=timeout, newer_than=newer_than, looks=looks)
    except NoClearView as e:
        raise Retry(str(e))
    ok, want = expect_height(game.sprites, 1, sc.hen)
    if not ok:
        touched = sum(1 for look in looks if look.hen is not None and not look.hen_clean)
        ran = img.taken_at - game.launched_at
        if touched:
            raise Retry("the hen is %d px tall, a coin seen touching it in %d look(s): it seems to have collected "
                        "one" % (sc.hen.height, touched))
        if ran >= COIN_REACHES_HEN:
            raise Retry("the hen is %d px tall after %.2f s of game time, time enough for a coin to fall onto it: "
                        "it seems to have collected one" % (sc.hen.height, ran))
        raise Fail("the hen is %d px tall, expected %s (32 px x scale 1), after at most %.2f s of game time, before "
                   "any coin can reach it: %r" % (sc.hen.height, want, ran, sc.hen))
    return img, sc


def finish(game, what="Escape ended the game"):
    """End the game where the platform can, and check its exit code."""
    code = game.finish()
    if code is not None:
        check(code == 0, "%s with exit code %s" % (what, signal_name(code)))


# ----------------------------------------------------------------------------
# The window and the hen at its start


def window(ctx):
    """The window (or page) is titled "Vorrindel" and shows the game's 1000 x
    600 frames, each cleared to the background (227, 220, 194), which is all
    there is wherever no coin can be (the rows above y 24 and 4 columns at
    each side) and most of the rest."""
    with ctx.game("window") as game:
        check(game.title() == WINDOW_TITLE, "the title is %r, expected %r" % (game.title(), WINDOW_TITLE))
        for held, message in game.view_checks():
            check(held, message)
        # Several looks, a second of game time apart, so coins have come.
        img = None
        for look in range(3):
            img = game.screenshot(newer_than=img.taken_at + 1.0 if img else None)
            check((img.width, img.height) == WINDOW_SIZE, "the screenshot is %dx%d" % (img.width, img.height))
            reason = not_drawn_reason(img)
            check(reason is None, "look %d: %s" % (look, reason))
            share = img.count_colour(BACKGROUND) / float(img.width * img.height)
            check(share > 0.9, "look %d: only %.1f%% of the view is background" % (look, 100 * share))
        game.save(img, "window")
        finish(game)


def hen_start(ctx):
    """The hen stands at x 333 with its feet on y 590, at scale 1."""
    with ctx.game("hen-start") as game:
        # calm_hen holds the hen to its height at scale 1.
        img, sc = calm_hen(game)
        hen = sc.hen
        # Bottom row is y 589: the frame is drawn from y 558 to 590 and the
        # sprite's feet stand on its bottom edge.
        check(abs(hen.y1 - HEN_FEET_Y) <= 1, "the hen's feet are at y %d, expected 590: %r" % (hen.y1, hen))
        x = hen_x(game.sprites, hen)
        # 3 px: the idle frames' content may shift by a pixel or two.
        check(abs(x - HEN_START_X) <= 3, "the hen stands at x %.1f, expected 333: %r" % (x, hen))
        game.save(img, "hen-start")
        finish(game)


# ----------------------------------------------------------------------------
# Walking and punching


def check_facing_left(right_mask, img, hen):
    """After a walk to the left, the hen (its Box `hen` in `img`) matches
    the right-facing hen's mask mirrored far better than unmirrored. (Idle
    frames can differ a little from one another, so the two distances are
    compared rather than zero demanded.)"""
    left_mask = mask_of(img, hen)
    d_mirror = mask_distance(left_mask, mirrored(right_mask))
    d_same = mask_distance(left_mask, right_mask)
    check(d_mirror * 2 < d_same, "after walking left the hen does not look mirrored: %d px differ from the "
          "mirrored right-facing hen, %d from the unmirrored one" % (d_mirror, d_same))


def hen_walk(ctx):
    """Holding Right moves the hen right at 160 px/s of game time; holding
    Left moves it back at the same speed and turns it to face left (its
    sprite mirrored)."""
    with ctx.game("hen-walk") as game:
        game.focus()
        img0, sc0 = calm_hen(game)
        x0 = hen_x(game.sprites, sc0.hen)
        right_mask = mask_of(img0, sc0.hen)
        # Two positions, each measured to x_tolerance.
        tolerance = 2 * x_tolerance(game.sprites)

        walk = game.hold(RIGHT, 1.0)
        # A frame that has seen the release: the hen stands where it stopped.
        img1, sc1 = calm_hen(game, newer_than=walk.released_by)
        x1 = hen_x(game.sprites, sc1.hen)
        game.save(img1, "after-right")
        check_distance("holding Right moved the hen", x1 - x0, WALK_SPEED, walk.game_time(game.frames), tolerance,
                       "%s: %r -> %r" % (walk.describe(game.frames), sc0.hen, sc1.hen))

        walk = game.hold(LEFT, 0.5)
        img2, sc2 = calm_hen(game, newer_than=walk.released_by)
        x2 = hen_x(game.sprites, sc2.hen, facing_right=False)
        game.save(img2, "after-left")
        check_distance("holding Left moved the hen back", x1 - x2, WALK_SPEED, walk.game_time(game.frames),
                       tolerance, "%s: %r -> %r" % (walk.describe(game.frames), sc1.hen, sc2.hen))
        check_facing_left(right_mask, img2, sc2.hen)
        finish(game)


# Punches allowed for one screenshot to land inside a punch.
PUNCH_ATTEMPTS = 10


def hen_punch(ctx):
    """A tap of Space plays the punch once: its 64-px frames, drawn around
    the hen's feet, each at the time 10 frames per second of game time puts
    it, for 0.8 s; the hen does not move, then stands again."""
    with ctx.game("hen-punch") as game:
        game.focus()
        img0, sc0 = calm_hen(game)
        idle = sc0.hen
        looks = drawn_looks(game.sprites)
        idle_canvases = [c for s, _, c in looks if s == "idle"]
        check(idle_canvases and any(s == "punch" for s, _, _ in looks), "the shipped hen sheets cannot be read")
        # Punch frames drawn exactly like a standing frame cannot be told
        # from one (the last ones may be the hen settling back): a look
        # proves a punch only where none of those can show.
        distinct = {("punch", i) for s, i, c in looks if s == "punch" and c not in idle_canvases}
        check(("punch", 0) in distinct, "the first punch frame is drawn like a standing one; no punch can be seen")
        square = Box(HEN_START_X - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE, HEN_START_X + PUNCH_EDGE // 2,
                     HEN_FEET_Y, 0, 0, 0)
        judged = {"inside": 0, "after": 0}
        punching = []
        # Where the strike frames reach out of the standing hen's box, one
        # look at a strike is wanted too.
        strike = max(b[2] - b[0] for b in game.sprites.frame_boxes["punch"]) > idle.width + 4
        # On a busy machine a screenshot can take longer than the punch's
        # first frames last, so one punch may give no look that is certainly
        # inside it: punch again, up to PUNCH_ATTEMPTS times, until one has.
        # Every look is judged, and any wrong one fails at once.
        for attempt in range(1, PUNCH_ATTEMPTS + 1):
            tap = game.tap(PUNCH, 0.05)
            clock = game.punch_clock(tap)
            if clock.late:
                # Space was let go late (a busy machine): it may have been
                # seen held past the punch's end, which starts another. Let
                # both run out and punch again.
                log("punch %d: %s was let go late; punching again" % (attempt, tap.describe(game.frames)))
                game.wait_frames(clock.calm)
                continue
            shots = []
            # Screenshots as fast as they come (judged afterwards) through the
            # punch and at least 0.6 s of standing after it.
            while not shots or shots[-1].shown_after < clock.over + 0.6:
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
                    raise Retry("punch %d, %s: the hen is %d px tall: a coin grew it" %
                                (attempt, clock.describe(img), sc.hen.height))
            for img in shots:
                allowed = clock.allowed(img)
                t = "punch %d, %s" % (attempt, clock.describe(img))
                sc = game.scene(img)
                if any(overlaps(c, square) for c in sc.coins) or sc.hen is not None and sc.hen.coin > 0:
                    continue  # a coin in front of the hen or touching it: not a view of it
                dist = [(look_distance(img, canvas, HEN_START_X), state, index) for state, index, canvas in looks]
                best = min(d for d, _, _ in dist)
                nearest = {(state, index) for d, state, index in dist if d == best}
                shown = {"idle" if s == "idle" else (s, i) for s, i in nearest}
                # Drawn at whole pixels with point sampling, a frame shows exactly.
                check(best <= 8, "%s: the hen matches no standing or punch frame at x 333 (at best %d px differ): "
                      "the punch moved the hen or drew elsewhere: %r" % (t, best, sc.hen))
                check(shown & allowed, "%s: the hen is drawn as %r, but the game time allows only %r" %
                      (t, sorted(map(str, shown)), sorted(map(str, allowed))))
                if any(s != "idle" for s in shown & allowed):
                    punching.append((img, sc.hen))
                if allowed <= distinct:
                    judged["inside"] += 1
                if allowed == {"idle"}:
                    judged["after"] += 1
            log("punch %d: %d screenshots; %d certainly inside the punch, %d after it so far" %
                (attempt, len(shots), judged["inside"], judged["after"]))
            struck = any(hen.width > idle.width + 4 for _, hen in punching)
            if judged["inside"] > 0 and judged["after"] > 0 and (struck or not strike):
                break
        check(judged["inside"] > 0, "in %d punches no screenshot fell certainly inside a punch" % PUNCH_ATTEMPTS)
        check(judged["after"] > 0, "no clear view of the hen after the punch")
        check(punching, "no screenshot showed the hen punching")
        widest = max(punching, key=lambda s: s[1].width)
        game.save(widest[0], "punch")
        if strike:
            # The strike frames reach out of the standing hen's box.
            check(widest[1].width > idle.width + 4, "in %d punches the strike never showed: the punching hen was at "
                  "most %d px wide, standing %d" % (attempt, widest[1].width, idle.width))
        finish(game)


# ----------------------------------------------------------------------------
# Coins


# A coin spawns with its centre at y 40 and leaves only by falling out of
# the view or onto the hen, whose hit box's top is at y 574 (scale 1): a
# coin whose centre is above this line is in the view and must be drawn.
COIN_DRAWN_Y = 540


def check_coin_track(sprites, track):
    """What the looks at one falling coin, `track` (a list of (screenshot,
    Box) in the order taken), show of it: it spawned within x 20..980, it is
    drawn twice the height of the coin sheet's frames, it is lower in every
    look, and it fell 200 px/s over the game time between the first look
    and the last."""
    first = track[0][1]
    check(20 - 17 <= first.x0 and first.x1 <= 980 + 17, "coin outside its spawn range: %r" % first)
    # A coin is its 16-px frame scaled by 2: the drawn height is twice the
    # content height of the sheet's frames.
    heights = sprites.heights("coin") or [16]
    drawn = max(c.height for _, c in track)
    check(2 * min(heights) - 1 <= drawn <= 2 * max(heights) + 1,
          "the coin is %d px tall, expected twice the sheet's %r" % (drawn, heights))
    for (a, ca), (b, cb) in zip(track, track[1:]):
        check(cb.cy > ca.cy, "the coin did not fall between the looks at %.3f and %.3f s: y %.1f, then %.1f" %
              (a.taken_at, b.taken_at, ca.cy, cb.cy))
    # Each look's coin is at the place the game put it at a game time in
    # (shown_after, taken_at] of its screenshot; its centre is measured to a
    # pixel (the drawn square is snapped to whole pixels).
    (a, ca), (b, cb) = track[0], track[-1]
    check_distance("the coin fell", cb.cy - ca.cy, FALL_SPEED, (b.shown_after - a.taken_at, b.taken_at - a.shown_after),
                   2.0, "%d looks, %r -> %r" % (len(track), ca, cb))


def coins(ctx):
    """Coins appear near the top, within x 20..980, drawn 32 px tall, fall
    at 200 px/s of game time, and stay drawn as they fall (followed down to
    y 540, before any can reach the hen)."""
    with ctx.game("coins") as game:
        # One coin spawns per 101 frames on average; in 2000 frames (33 s at
        # 60 fps) none spawns with a chance of e^-20.
        first_frame = game.frame_count()
        track = None
        img = None
        while True:
            # Each look shows a newer frame than the last (and a game that
            # stopped presenting fails here instead of looping on).
            img = game.screenshot(newer_than=img.taken_at if img else None)
            sc = game.scene(img)
            coins = [c for c in sc.coins if c.width <= 34 and c.height <= 34]
            if track is None:
                check(game.frame_count() - first_frame < 2000, "no coin appeared near the top within 2000 frames")
                fresh = [c for c in coins if c.cy < 170]
                if fresh:
                    track = [(img, fresh[0])]
                    log("coin seen at %r" % fresh[0])
                continue
            # Where the coin must be now: it falls 200 px/s of game time, and
            # both looks' clocks are known to within their bounds.
            a, ca = track[0]
            lo = ca.cy + FALL_SPEED * (img.shown_after - a.taken_at) - 2
            hi = ca.cy + FALL_SPEED * (img.taken_at - a.shown_after) + 2
            if hi > COIN_DRAWN_Y:
                if len(track) >= 3:
                    break
                # Too few looks on the way down (a busy machine's screenshot
                # can take seconds): follow the next coin instead.
                log("only %d look(s) at the coin before it passed y %d; following another" %
                    (len(track), COIN_DRAWN_Y))
                track = None
                continue
            same = [c for c in coins if abs(c.cx - ca.cx) <= 4 and lo <= c.cy <= hi]
            if same:
                track.append((img, same[0]))
                continue
            where = Box(int(ca.cx) - 16, int(lo) - 16, int(ca.cx) + 17, int(hi) + 17, 0, 0, 0)
            if any(overlaps(b, where) for b in sc.boxes):
                continue  # in front of or behind another coin: not a clear view of it
            game.save(track[-1][0], "coin-last-seen")
            game.save(img, "coin-gone")
            raise Fail("the coin first seen at %r is not drawn at x %.0f, y %.0f..%.0f, %.2f..%.2f s of game time "
                       "later (last seen at %r); a falling coin must stay drawn until it leaves" %
                       (ca, ca.cx, lo, hi, img.shown_after - a.taken_at, img.taken_at - a.shown_after, track[-1][1]))
        game.save(track[len(track) // 2][0], "coin")
        check_coin_track(game.sprites, track)
        finish(game)


# ----------------------------------------------------------------------------
# The curve file's texts


def curve_text_check(out, present, eol=b"\n"):
    """Check the game's own texts in what it printed, which raylib's INFO
    lines share. With the file: the line "Loading Curve: Grow.curve" and no
    error. Without it: that line directly followed by "Error loading file!"
    with no line end of the game's own: the next bytes are raylib's next log
    line or the end. `eol` is how lines end where the platform prints: on
    Windows the C runtime writes every line end of a text stream as CR LF,
    the game's as well as raylib's."""
    line = b"Loading Curve: Grow.curve" + eol
    check(out.count(line) == 1, "the output holds %d lines %r: %r" % (out.count(line), line, out[-2000:]))
    if eol != b"\n":
        bare = out.replace(eol, b"").count(b"\n")
        check(bare == 0, "%d line(s) of the output end otherwise than with %r: %r" % (bare, eol, out[-2000:]))
    raylib_prefixes = (b"INFO: ", b"WARNING: ", b"ERROR: ", b"DEBUG: ", b"TRACE: ", b"FATAL: ")
    game_text = line if present else line + b"Error loading file!"
    # Apart from the game's own text, the output is raylib's log and nothing else.
    rest = out.replace(game_text, b"", 1)
    stray = [l for l in rest.split(eol) if l and not l.startswith(raylib_prefixes)]
    check(not stray, "the output holds text that is neither the game's nor raylib's log: %r" % stray[:5])
    if present:
        check(b"Error loading file!" not in out, "the output reports an error loading the shipped curve")
    else:
        err = line + b"Error loading file!"
        at = out.find(err)
        check(at >= 0, "the output does not hold %r: %r" % (err, out[-2000:]))
        after = out[at + len(err):]
        check(after == b"" or after.startswith(raylib_prefixes),
              "\"Error loading file!\" is followed by %r, expected raylib's next log line or the end" % after[:40])
        check(out.count(b"Error loading file!") == 1, "the error is reported more than once")
    # The curve is read after the window opens and before the hen's
    # sprites: the line comes before raylib's log of the first sheet.
    sheet = out.find(b"chicken_idle.png")
    if sheet >= 0:
        check(out.find(b"Loading Curve: ") < sheet, "the curve is loaded after the hen's sprites")


# The curve file cases: what the game finds as "Grow.curve", and whether it
# reads it. A driver opens a game for each case it can set up.
CURVE_CASES = {
    "curve_present": ("the shipped file", True),
    "curve_missing": ("no file", False),
    "curve_directory": ("a folder by that name", False),
}


def curve_case(case):
    """The play of one curve case: the game goes on whatever the curve (the
    hen is drawn and walks), and prints the texts curve_text_check wants."""

    def play(ctx):
        what, present = CURVE_CASES[case]
        with ctx.curve_game(case) as game:
            game.focus()
            img, sc = game.clean_hen(timeout=5.0)
            walk = game.hold(RIGHT, 0.3)
            img1, sc1 = game.clean_hen(timeout=5.0, newer_than=walk.released_by)
            check(sc1.hen.cx > sc.hen.cx, "with %s as Grow.curve the hen did not walk: %r -> %r" %
                  (what, sc.hen, sc1.hen))
            game.save(img1, case.replace("_", "-"))
            finish(game, "with %s as Grow.curve, Escape ended the game" % what)
            out = game.output()
            eol = game.line_end
        curve_text_check(out, present, eol)

    play.__doc__ = "With %s as Grow.curve, the game plays and prints what it should." % CURVE_CASES[case][0]
    return play


# ----------------------------------------------------------------------------
# Escape


def escape(ctx):
    """Escape closes the window and the game exits with code 0, also while
    a key is held and coins are falling."""
    with ctx.game("exit") as game:
        game.focus()
        game.key_down(RIGHT)
        # Right held and seen, and a coin on the screen (one spawns per 101
        # frames on average: none in 2000 has a chance of e^-20).
        img = game.screenshot(newer_than=game.now())
        first_frame = game.frame_count()
        while not [b for b in game.scene(img).boxes if b.coin > 0]:
            check(game.frame_count() - first_frame < 2000, "no coin appeared within 2000 frames")
            time.sleep(0.1)
            img = game.screenshot()
        code = game.quit(release=False)
        check(code == 0, "Escape ended the game with exit code %s" % signal_name(code))
        # The view goes away once the game has ended (an X server drops a
        # client's windows when it handles the closed connection, which may
        # come a moment after the process ended).
        check(game.window_closed(10.0), "the window is still there 10 s after the game exited")


# ----------------------------------------------------------------------------
# The bot: plays the game from the screen alone


# Frames allowed for each coin to come and be caught (45 s at 60 fps).
COIN_WAIT_FRAMES = 2700


def catch_line(scale):
    """The y of a coin's centre when it first touches the hen's hit box: the
    box's top is at 590 - 16 x scale and a coin touches it once its centre is
    16 px above."""
    return HEN_FEET_Y - 16 * scale - 16


class Bot:
    """Walks the hen under falling coins by reading screenshots and holding
    the arrow keys in short, measured pulses (at most the session's
    walk_pulse seconds: a page's screenshot takes longer than a window's, so
    the bot walks further between looks there), then watches the hen grow.

    On a busy machine a key's release can arrive a second or more late, and
    the hen walks on meanwhile; the game does not stop it at the window's
    edges. So when the hen is not in a look, and the last pulse's measured
    length could have carried it out of the window, the bot walks it back to
    the middle before it gives up on seeing it."""

    def __init__(self, game, wild_growth=False):
        self.game = game
        # With a curve that eases far past its anchors, the hen may fill the
        # window or leave it while it grows: then a look without a hen is
        # no failure, and it is taken for the growth having begun.
        self.wild_growth = wild_growth
        self.recent = []  # the last screenshots, for the growth sequence
        self.caught = 0
        self.play = None
        self.landing = []  # (time, x, fall line) of coins seen dropping onto the hen
        self.t_ref = None  # time origin of the fall lines
        self.last_x = None  # the hen's x in the last look that showed it
        self.last_pulse = None  # (+1 right or -1 left, its hold)

    def note_landing(self, img, sc):
        """Remember each coin seen right above the hen, about to land on it
        (within reach of its hit box), to tell later whether a growth could
        have come from more than one coin."""
        hen = sc.hen
        scale = max(1.0, hen.height / float(max(idle_heights(self.game.sprites))))
        now = (img.shown_after + img.taken_at) / 2.0
        if self.t_ref is None:
            self.t_ref = now
        for c in sc.coins:
            if abs(c.cx - hen.cx) < 8 * scale + 16 + 8 and hen.y0 - 120 < c.cy < HEN_FEET_Y:
                # A coin's y less 200 px/s times the time is the same in every
                # look: with its x it tells one coin from another.
                self.landing.append((now, c.cx, c.cy - FALL_SPEED * (now - self.t_ref)))

    def coins_landing_since(self, since):
        """How many different coins were seen landing since `since`."""
        seen = []
        for t, x, y0 in self.landing:
            if t >= since and not any(abs(x - ox) <= 4 and abs(y0 - oy) <= 40 for ox, oy in seen):
                seen.append((x, y0))
        return len(seen)

    def look_once(self):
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

    def look(self):
        for attempt in range(3):
            try:
                img, sc = self.look_once()
            except Fail:
                if attempt == 2 or not self.walk_back():
                    raise
                continue
            if sc.hen is not None:
                self.last_x = sc.hen.cx
            return img, sc

    def walk_back(self):
        """If the last pulse may have taken the hen out of the window, walk
        it back to the middle (by the pulse's measured game time); returns
        whether it did."""
        if self.last_x is None or self.last_pulse is None:
            return False
        sign, hold = self.last_pulse
        lo, hi = hold.game_time(self.game.frames)
        farthest = self.last_x + sign * WALK_SPEED * hi
        if 16 < farthest < WINDOW_SIZE[0] - 16:
            return False
        where = self.last_x + sign * WALK_SPEED * (lo + hi) / 2
        log("the hen is out of sight after %s (%.3f..%.3f s of game time from x %.0f): walking it back from about "
            "x %.0f" % (hold.describe(self.game.frames), lo, hi, self.last_x, where))
        back = -1 if where > 500 else 1
        hold = self.game.hold(RIGHT if back > 0 else LEFT, abs(where - 500) / WALK_SPEED)
        self.last_x, self.last_pulse = where, (back, hold)
        return True

    def pick(self, sc, scale):
        """The coin to go for: the lowest one the hen can still get under before
        it reaches the hen's hit box (catch_line), and that no other coin
        follows closely (two coins caught within one growth would make one
        jump of two sizes, which this play cannot tell from a wrong growth)."""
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
        takes at 160 px/s, at most walk_pulse, so the next look comes soon."""
        # Keep the hen inside the window, whatever the coin's x.
        x_goal = min(max(x_goal, 24.0), 976.0)
        err = x_goal - x_now
        if abs(err) <= 5:
            return False
        sign = 1 if err > 0 else -1
        hold = self.game.hold(RIGHT if sign > 0 else LEFT, min(abs(err) / WALK_SPEED, self.game.walk_pulse))
        self.last_pulse = (sign, hold)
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
        deadline = self.game.frame_count() + COIN_WAIT_FRAMES
        catch_y = catch_line(scale)
        # Grown once taller than any idle frame at this scale: the frames
        # differ by a row or two, which at a large scale is more pixels.
        grown_above = max(height_before, max(idle_heights(self.game.sprites)) * scale) + 8
        while self.game.frame_count() < deadline:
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
        """Screenshots until `until` (the session's clock), dodging coins;
        returns them."""
        frames = []
        while self.game.now() < until:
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


def clean_hen_after(game, n, when, wild, what=""):
    """A clear view of the hen newer than `when`; a NoClearView fails the
    play, except after a wild growth: a hen grown by many coins at once is
    wide, and coins in front of it can hide it for seconds, so then it is
    another game."""
    try:
        return game.clean_hen(timeout=5.0, newer_than=when)
    except NoClearView as e:
        if wild:
            raise Retry("%safter coin %d: %s" % (what, n, e))
        raise Fail("%safter coin %d: %s" % (what, n, e))
    except HarnessError as e:
        raise Fail("%safter coin %d: %s" % (what, n, e))


def bot(ctx, curve=None):
    """A bot catches two coins; after each the hen settles, 0.75 s of game
    time after the catch, at the next size: 32 px tall, then 96 (scale 3),
    then 160 (scale 5), feet still on y 590, and stays so. With `curve` as
    Grow.curve (OVERFLOWING_CURVE), each growth also catches every coin in
    the window while the hen is giant, so the hen settles at least one size
    up, at 32 px times an odd scale, on its feet line, and still catches the
    next coin."""
    wild = curve is not None
    name = "bot-overflow" if wild else "bot"
    with ctx.game(name, replace={"Grow.curve": curve} if wild else None) as game:
        game.focus()
        player = Bot(game, wild_growth=wild)
        # The hen at its start, 32 px tall (calm_hen holds it to that).
        _, sc = calm_hen(game)
        height = sc.hen.height
        current = 1
        for n in (1, 2):
            scale = current + 2
            grown, lead = player.collect(height, current)
            # The coin was collected in a frame whose clock stood before
            # grown.taken_at, and the growth lasts 0.75 s of game time from
            # there: every frame after `settled` shows the hen at its new size.
            settled = grown.taken_at + GROWTH_SECONDS
            frames = list(lead) + player.settle(settled)
            img, sc = clean_hen_after(game, n, settled, wild)
            log("after coin %d: %r, %.2f s after the first look that showed it growing" %
                (n, sc.hen, img.taken_at - grown.taken_at))
            frames.append(img)
            for k, f in enumerate(frames):
                game.save(f, "grow%d-%02d" % (n, k))
            if game.artifacts and not wild:
                # Where the hen ended up and when each frame was taken, for
                # tools/make_docs_shots.sh.
                with open(os.path.join(game.artifacts, "%s-grow%d-hen.txt" % (name, n)), "w") as f:
                    f.write("%d %d %d %d\n" % (sc.hen.x0, sc.hen.y0, sc.hen.x1, sc.hen.y1))
                with open(os.path.join(game.artifacts, "%s-grow%d-times.txt" % (name, n)), "w") as f:
                    f.write("".join("%.3f\n" % (fr.taken_at - frames[0].taken_at) for fr in frames))
            if wild:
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
            landed = player.coins_landing_since(grown.taken_at - 2.5)
            if not ok:
                # Another coin may have landed during the growth or after it
                # and be growing the hen further. Once that growth is over
                # too, the hen is at the size of more coins; a hen that
                # settled at a wrong size stays at it.
                _, again = clean_hen_after(game, n, img.taken_at + GROWTH_SECONDS, wild)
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
            _, later = clean_hen_after(game, n, img.taken_at + 0.5, wild, "half a second ")
            floor = min(idle_heights(game.sprites)) * scale - 4
            check(later.hen.height >= floor, "the hen shrank after growing: %r -> %r" % (sc.hen, later.hen))
            height = sc.hen.height
            current = scale
        finish(game)


def bot_overflow(ctx):
    bot(ctx, OVERFLOWING_CURVE)


bot_overflow.__doc__ = "The bot, with a Grow.curve whose first half overflows single precision (see bot)."

# Every play, by the name its tests carry. A driver runs those its platform
# can set up (no exit code in a browser, no other Grow.curve in a built page).
PLAYS = {
    "window": window,
    "hen_start": hen_start,
    "hen_walk": hen_walk,
    "hen_punch": hen_punch,
    "coins": coins,
    "exit": escape,
    "bot": bot,
    "bot_overflow": bot_overflow,
}
PLAYS.update({case: curve_case(case) for case in CURVE_CASES})
