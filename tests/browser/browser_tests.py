#!/usr/bin/python3
"""End-to-end tests of the game's WebAssembly page in headless Chromium: each
serves the page on 127.0.0.1, opens it in a browser of its own (driven by
chromium-driver through Selenium), presses real keys (Input.dispatchKeyEvent)
and judges the canvas's pixels and the console.

    browser_tests.py NAME --page DIR [--no-curve-page DIR] [--assets DIR] [--artifacts DIR]

NAME is one of the keys of TESTS (or "list"); DIR holds index.html and its
.js, .wasm and .data. The no-curve page is the same game built without
Grow.curve (default: DIR/no-curve). Exit code 0 means pass.

Timing: every check about time compares what the pixels show with bounds on
the game time that passed, worked out from the page's own clock readings of
its animation frames and of the key events it received (game_page.py says
how), never from how long the test slept; the tests pass on a busy or a
2-core machine, where the page may run far below 60 frames per second.

Should a falling coin get in the way of a measurement of the hen, the test
starts over with a fresh page (up to --attempts times), as the desktop tests
do: a coin can reach the hen about 2.6 s after it spawns.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

from harness import browser
import e2e_tests as e2e
from harness import game_page
from harness.runner import (Fail, Retry, attempts_argument, check, known_test, run_attempts,
                           run_driver)
from harness.facts import (BACKGROUND, FALL_SPEED, GROWTH_SECONDS, HEN_FEET_Y, HEN_START_X, PUNCH_SECONDS,
                        WALK_SPEED, WINDOW_SIZE, WINDOW_TITLE)
from harness.scene import Box, not_drawn_reason, overlaps

STAND_IN = os.path.join(HERE, "stand_in")
# Slack on page-clock bounds: performance.now() is coarsened to 0.1 ms, and
# the game sums float frame times.
CLOCK_SLACK = 0.0002


# ----------------------------------------------------------------------------
# The canvas


def test_canvas(ctx):
    """The page is titled "Vorrindel"; its canvas is 1000 x 600, shown at
    that size; every frame is cleared to the background (227, 220, 194),
    which is all there is wherever no coin can be (the rows above y 24 and 4
    columns at each side) and most of the rest."""
    with ctx.page("canvas") as game:
        title = game.tab.evaluate("document.title")
        check(title == WINDOW_TITLE, "the page is titled %r" % title)
        info = game.canvas_info()
        check((info["width"], info["height"]) == WINDOW_SIZE,
              "the canvas's drawing buffer is %dx%d, expected 1000x600" % (info["width"], info["height"]))
        check((info["w"], info["h"]) == WINDOW_SIZE and info["dpr"] == 1,
              "the canvas is shown at %gx%g CSS px (device pixel ratio %g), expected 1000x600 at 1" %
              (info["w"], info["h"], info["dpr"]))
        # Several looks, a second of game time apart, so coins have come.
        img = None
        for look in range(3):
            img = game.screenshot(newer_than=img.taken_at + 1.0 if img else None)
            check((img.width, img.height) == WINDOW_SIZE, "the screenshot is %dx%d" % (img.width, img.height))
            reason = not_drawn_reason(img)
            check(reason is None, "look %d: %s" % (look, reason))
            share = img.count_colour(BACKGROUND) / float(img.width * img.height)
            check(share > 0.9, "look %d: only %.1f%% of the canvas is background" % (look, 100 * share))
        game.save(img, "canvas")


def test_hen_start(ctx):
    """The hen stands at x 333 with its feet on y 590, at scale 1."""
    with ctx.page("hen-start") as game:
        img, sc = e2e.calm_hen(game)
        hen = sc.hen
        ok, want = e2e.expect_height(game.sprites, 1, hen)
        check(ok, "the hen is %d px tall, expected %s (32 x scale 1): %r" % (hen.height, want, hen))
        check(abs(hen.y1 - HEN_FEET_Y) <= 1, "the hen's feet are at y %d, expected 590: %r" % (hen.y1, hen))
        x = e2e.hen_x(game.sprites, hen)
        # 3 px: the idle frames' content may shift by a pixel or two.
        check(abs(x - HEN_START_X) <= 3, "the hen stands at x %.1f, expected 333: %r" % (x, hen))
        game.save(img, "hen-start")


# ----------------------------------------------------------------------------
# Walking and punching


def test_hen_walk(ctx):
    """Holding Right moves the hen right at 160 px/s of game time; holding
    Left moves it back at the same speed and turns it to face left (its
    sprite mirrored)."""
    with ctx.page("hen-walk") as game:
        img0, sc0 = e2e.calm_hen(game)
        x0 = e2e.hen_x(game.sprites, sc0.hen)
        right_mask = e2e.mask_of(img0, sc0.hen)
        # Two positions, each measured to x_tolerance.
        tolerance = 2 * e2e.x_tolerance(game.sprites)

        walk = game.hold("ArrowRight", 1.0)
        img1, sc1 = e2e.calm_hen(game, newer_than=walk.released)
        x1 = e2e.hen_x(game.sprites, sc1.hen)
        game.save(img1, "after-right")
        e2e.check_distance("holding Right moved the hen", x1 - x0, WALK_SPEED, walk.game_time(game.frames),
                           tolerance, "%r, frames %r: %r -> %r" % (walk, walk.frames_seen(game.frames), sc0.hen,
                                                                   sc1.hen))

        walk = game.hold("ArrowLeft", 0.5)
        img2, sc2 = e2e.calm_hen(game, newer_than=walk.released)
        x2 = e2e.hen_x(game.sprites, sc2.hen, facing_right=False)
        game.save(img2, "after-left")
        e2e.check_distance("holding Left moved the hen back", x1 - x2, WALK_SPEED, walk.game_time(game.frames),
                           tolerance, "%r, frames %r: %r -> %r" % (walk, walk.frames_seen(game.frames), sc1.hen,
                                                                   sc2.hen))
        e2e.check_facing_left(right_mask, img2, sc2.hen)


PUNCH_RATE = 10.0  # punch frames per second of game time
PUNCH_FRAMES = 8  # drawn before the hen stands again
PUNCH_ATTEMPTS = 10


def punch_looks(frames, punch_frame, img):
    """What a screenshot may show of a punch that frame `punch_frame` (the
    first that saw Space) began: a set of ("punch", i) and "idle".

    Frame F = punch_frame draws punch frame 0; frame k > F draws punch frame
    trunc(10 x (E(k-1) - E(F-1))) while that is below 8, and the standing hen
    from then on; E(j) lies in frame j's callback. Before F the hen stands."""
    allowed = set()
    for k in range(img.first, img.last + 1):
        if k < punch_frame:
            allowed.add("idle")
        elif k == punch_frame:
            allowed.add(("punch", 0))
        else:
            lo = frames.start(k - 1) - frames.end(punch_frame - 1) - CLOCK_SLACK
            hi = frames.end(k - 1) - frames.start(punch_frame - 1) + CLOCK_SLACK
            for i in range(max(0, int(PUNCH_RATE * lo)), int(PUNCH_RATE * hi) + 1):
                allowed.add(("punch", i) if i < PUNCH_FRAMES else "idle")
    return allowed


def test_hen_punch(ctx):
    """A tap of Space plays the punch once: its 64-px frames, drawn around
    the hen's feet, each at the time 10 frames per second of game time puts
    it, for 0.8 s; the hen does not move, then stands again."""
    with ctx.page("hen-punch") as game:
        img0, sc0 = e2e.calm_hen(game)
        idle = sc0.hen
        looks = e2e.drawn_looks(game.sprites)
        idle_canvases = [c for s, _, c in looks if s == "idle"]
        check(idle_canvases and any(s == "punch" for s, _, _ in looks), "the shipped hen sheets cannot be read")
        # Punch frames drawn exactly like a standing frame cannot be told
        # from one: a look proves a punch only where none of those can show.
        distinct = {("punch", i) for s, i, c in looks if s == "punch" and c not in idle_canvases}
        check(("punch", 0) in distinct, "the first punch frame is drawn like a standing one; no punch can be seen")
        square = Box(HEN_START_X - e2e.PUNCH_EDGE // 2, HEN_FEET_Y - e2e.PUNCH_EDGE,
                     HEN_START_X + e2e.PUNCH_EDGE // 2, HEN_FEET_Y, 0, 0, 0)
        judged = {"inside": 0, "after": 0}
        punching = []
        # Where the strike frames reach out of the standing hen's box, one
        # look at a strike is wanted too.
        strike = max(b[2] - b[0] for b in game.sprites.frame_boxes["punch"]) > idle.width + 4
        for attempt in range(1, PUNCH_ATTEMPTS + 1):
            tap = game.tap("Space", 0.05)
            begun, _ = tap.frames_seen(game.frames)
            if tap.released - tap.pressed >= PUNCH_SECONDS - 0.1:
                # The page got the release late (a busy machine): Space may
                # have been seen held past the punch's end, which starts
                # another. Let both run out and punch again.
                game.log("punch %d: Space was held %.2f s; punching again" % (attempt, tap.released - tap.pressed))
                game.wait_frames(tap.released + 2 * PUNCH_SECONDS, timeout=30.0)
                continue
            over = game.frames.start(begun) + PUNCH_SECONDS
            shots = []
            # Screenshots as fast as they come through the punch and 0.6 s
            # of standing after it; judged afterwards.
            while not shots or shots[-1].shown_after < over + 0.6:
                shots.append(game.screenshot())
            for img in shots:
                allowed = punch_looks(game.frames, begun, img)
                t = "punch %d, frames %d..%d (the punch began in frame %d)" % (attempt, img.first, img.last, begun)
                sc = game.scene(img)
                if any(overlaps(c, square) for c in sc.coins):
                    continue  # a coin in front of the hen: not a view of it
                if sc.hen is not None and sc.hen.height > e2e.PUNCH_EDGE + 4:
                    raise Retry("%s: the hen is %d px tall: a coin grew it" % (t, sc.hen.height))
                dist = [(e2e.look_distance(img, canvas, HEN_START_X), state, index) for state, index, canvas in looks]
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
                if allowed == {"idle"} and img.first > begun:
                    judged["after"] += 1
            game.log("punch %d: %d screenshots; %d certainly inside the punch, %d after it so far" %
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
            check(widest[1].width > idle.width + 4, "in %d punches the strike never showed: the punching hen was at "
                  "most %d px wide, standing %d" % (attempt, widest[1].width, idle.width))


# ----------------------------------------------------------------------------
# Coins


# A coin spawns with its centre at y 40 and leaves only by falling out of
# the window or onto the hen, whose hit box's top is at y 574 (scale 1): a
# coin whose centre is above this line is on the canvas and must be drawn.
COIN_DRAWN_Y = 540


def test_coins(ctx):
    """Coins appear near the top, within x 20..980, drawn 32 px tall, fall
    at 200 px/s of game time, and stay drawn as they fall (followed down to
    y 540, before any can reach the hen)."""
    with ctx.page("coins") as game:
        # One coin spawns per 101 frames on average; in 2000 frames none
        # spawns with a chance of e^-20.
        first_frame = game.frames.count()
        track = None
        img = None
        while True:
            img = game.screenshot(newer_than=img.taken_at if img else None)
            sc = game.scene(img)
            coins = [c for c in sc.coins if c.width <= 34 and c.height <= 34]
            if track is None:
                check(img.first - first_frame < 2000, "no coin appeared near the top within 2000 frames")
                fresh = [c for c in coins if c.cy < 170]
                if fresh:
                    track = [(img, fresh[0])]
                    game.log("coin seen at %r, frames %d..%d" % (fresh[0], img.first, img.last))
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
                game.log("only %d look(s) at the coin before it passed y %d; following another" %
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
        e2e.check_coin_track(game.sprites, track, lambda img: "frames %d..%d" % (img.first, img.last))


# ----------------------------------------------------------------------------
# The console


def curve_check(game, present):
    """The game's own lines in the console, which raylib's log shares (each
    printed line is one console message). With the curve: one message
    "Loading Curve: Grow.curve" and no error. Without it: that message, then
    "Error loading file!" in the next; the game prints it without a line end,
    so it may share its message with the next line printed."""
    line = "Loading Curve: Grow.curve"
    # The curve is read before the hen's sheets, so by the first drawn frame
    # its texts have been printed; a line printed without a line end comes
    # out with the next one, the first sheet's log.
    entries = [e for e in game.tab.console if e["kind"] == "console"]
    texts = [e["text"] for e in entries]
    check(texts.count(line) == 1, "the console holds %d messages %r: %r" % (texts.count(line), line, texts[-40:]))
    at = texts.index(line)
    errors = [i for i, t in enumerate(texts) if "Error loading file!" in t]
    if present:
        check(not errors, "the console reports an error loading the shipped curve: %r" % [texts[i] for i in errors])
    else:
        check(errors == [at + 1], "expected \"Error loading file!\" in the message right after %r, found it in %r: %r" %
              (line, [texts[i] for i in errors], texts[at:at + 4]))
        check(texts[at + 1].startswith("Error loading file!"), "the error message starts with %r" % texts[at + 1][:40])
    thrown = [e["text"] for e in game.tab.console if e["kind"] == "exception"]
    check(not thrown, "the page threw: %r" % thrown)


def test_curve(ctx, present):
    """The page's console shows "Loading Curve: Grow.curve"; the page built
    without Grow.curve shows "Error loading file!" after it, and the game
    goes on: the hen is drawn and walks."""
    name = "curve-present" if present else "curve-missing"
    page = ctx.args.page if present else ctx.no_curve_page()
    with ctx.page(name, page_dir=page) as game:
        curve_check(game, present)
        img, sc = e2e.calm_hen(game)
        walk = game.hold("ArrowRight", 0.3)
        img1, sc1 = e2e.calm_hen(game, newer_than=walk.released)
        check(sc1.hen.cx > sc.hen.cx, "the hen did not walk: %r -> %r" % (sc.hen, sc1.hen))
        game.save(img1, name)


# ----------------------------------------------------------------------------
# The bot


class PageBot(e2e.Bot):
    """The desktop tests' bot, on the page's clock. A screenshot of the page
    takes about 0.1 s (more on a busy machine: Chromium draws a fresh frame
    for it), so the bot walks in pulses of up to PULSE seconds to get under
    a coin in time, and looks less often on the way.

    On a busy machine the page can get a key's release a second or more
    late, and the hen walks on meanwhile; the game does not stop it at the
    window's edges. So when the hen is not in a look, and the last pulse's
    measured length could have carried it out of the window, the bot walks
    it back to the middle before it gives up on seeing it."""

    PULSE = 0.4

    def __init__(self, game):
        super().__init__(game)
        self.last_x = None  # the hen's x in the last look that showed it
        self.last_pulse = None  # (+1 right or -1 left, its Hold)

    def step_towards(self, x_now, x_goal):
        x_goal = min(max(x_goal, 24.0), 976.0)
        err = x_goal - x_now
        if abs(err) <= 5:
            return False
        sign = 1 if err > 0 else -1
        hold = self.game.hold("ArrowRight" if sign > 0 else "ArrowLeft", min(abs(err) / WALK_SPEED, self.PULSE))
        self.last_pulse = (sign, hold)
        return True

    def look(self):
        for attempt in range(3):
            try:
                img, sc = super().look()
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
        self.game.log("the hen is out of sight after %r (%.3f..%.3f s of game time from x %.0f): walking it back "
                      "from about x %.0f" % (hold, lo, hi, self.last_x, where))
        back = -1 if where > 500 else 1
        hold = self.game.hold("ArrowRight" if back > 0 else "ArrowLeft", abs(where - 500) / WALK_SPEED)
        self.last_x, self.last_pulse = where, (back, hold)
        return True

    def settle(self, until):
        frames = []
        while self.game.now() < until:
            img, sc = self.look()
            frames.append(img)
            self.dodge(sc)
        return frames


def test_bot(ctx):
    """A bot walks the hen under a falling coin; 0.75 s of game time after
    the catch the hen has settled at 96 px tall (scale 3), feet still on
    y 590, and stays so."""
    with ctx.page("bot") as game:
        bot = PageBot(game)
        _, sc = e2e.calm_hen(game)
        ok, want = e2e.expect_height(game.sprites, 1, sc.hen)
        check(ok, "the hen starts %d px tall, expected %s" % (sc.hen.height, want))
        grown, lead = bot.collect(sc.hen.height, 1)
        # The coin was collected in a frame whose clock stood before
        # grown.taken_at; the growth takes 0.75 s of game time from there.
        settled = grown.taken_at + GROWTH_SECONDS
        frames = list(lead) + bot.settle(settled)
        img, sc = game.clean_hen(timeout=5.0, newer_than=settled)
        frames.append(img)
        for k, f in enumerate(frames):
            game.save(f, "grow-%02d" % k)
        game.log("after the coin: %r, frames %d..%d" % (sc.hen, img.first, img.last))
        ok, want = e2e.expect_height(game.sprites, 3, sc.hen, tolerance=4)
        if not ok:
            # A second coin may have landed during the growth: once that
            # growth is over too, the hen is at the size of more coins.
            _, again = game.clean_hen(timeout=5.0, newer_than=img.taken_at + GROWTH_SECONDS)
            for more in (5, 7, 9):
                if e2e.expect_height(game.sprites, more, again.hen, tolerance=4)[0]:
                    raise Retry("the hen is %d px tall, then %d, the size of scale %d: two coins landed" %
                                (sc.hen.height, again.hen.height, more))
        check(ok, "once the coin's growth was over the hen is %d px tall, expected %s (32 x scale 3): %r" %
              (sc.hen.height, want, sc.hen))
        check(abs(sc.hen.y1 - HEN_FEET_Y) <= 1, "the grown hen's feet left y 590: %r" % sc.hen)
        _, later = game.clean_hen(timeout=5.0, newer_than=img.taken_at + 0.5)
        floor = min(e2e.idle_heights(game.sprites)) * 3 - 4
        check(later.hen.height >= floor, "the hen shrank after growing: %r -> %r" % (sc.hen, later.hen))


# ----------------------------------------------------------------------------
# The driver itself, on a page whose frames are known


def frame_number(img):
    """The frame number the stand-in page writes into its last row."""
    return sum((img.pixel(100 + bit, 599)[2] > 128) << bit for bit in range(24))


def test_driver(ctx):
    """On the stand-in page (stand_in/index.html), which writes each frame's
    number into its pixels, walks by raylib's frame time and reads keys by
    keyCode: the first frame, which draws, is found as the first drawn one;
    every screenshot shows a frame within its [first, last]; each key
    reaches the page with the key, code and keyCode of a real keyboard; and
    the walk lies within the bounds Hold.game_time gives."""
    with ctx.page("driver", page_dir=STAND_IN, expect_hen=False) as game:
        drawn = game.frames.first_drawn
        check(drawn is not None and drawn[1] == 1 and drawn[0] == game.frames.end(1),
              "the first drawn frame is %r, expected frame 1, ending at %.4f" % (drawn, game.frames.end(1)))
        seen = []
        for _ in range(12):
            img = game.screenshot()
            n = frame_number(img)
            seen.append((img.first, n, img.last))
            check(img.first <= n <= img.last, "a screenshot shows frame %d, outside its frames %d..%d" %
                  (n, img.first, img.last))
        game.log("screenshots (first, shown, last): %r" % seen)

        for name, fields in sorted(browser.KEYS.items()):
            known = len(game.frames.keys)
            game.key_down(name)
            game.key_up(name)
            got = [k for k in game.frames.keys[known:]]
            want = [[kind, None, fields["windowsVirtualKeyCode"], fields["key"], fields["code"], False]
                    for kind in ("keydown", "keyup")]
            check([k[:1] + [None] + k[2:] for k in got] == want, "%s reached the page as %r, expected %r" %
                  (name, got, want))

        x0 = game.tab.evaluate("standIn.x")
        walk = game.hold("ArrowRight", 0.5)
        game.wait_frames(walk.released, 2)
        x1 = game.tab.evaluate("standIn.x")
        lo, hi = walk.game_time(game.frames)
        moved = x1 - x0
        game.log("the stand-in walked %.3f px over %.4f..%.4f s (frames %r)" % (moved, lo, hi,
                                                                                walk.frames_seen(game.frames)))
        check(WALK_SPEED * (lo - CLOCK_SLACK) <= moved <= WALK_SPEED * (hi + CLOCK_SLACK),
              "the stand-in walked %.3f px, outside 160 px/s x %.4f..%.4f s" % (moved, lo, hi))


TESTS = {
    "canvas": test_canvas,
    "hen_start": test_hen_start,
    "hen_walk": test_hen_walk,
    "hen_punch": test_hen_punch,
    "coins": test_coins,
    "curve_present": lambda ctx: test_curve(ctx, True),
    "curve_missing": lambda ctx: test_curve(ctx, False),
    "bot": test_bot,
    "driver": test_driver,
}


class Context:
    def __init__(self, args):
        self.args = args

    def no_curve_page(self):
        return self.args.no_curve_page or os.path.join(self.args.page, "no-curve")

    def page(self, name, page_dir=None, **kw):
        return game_page.GamePage(page_dir or self.args.page, self.args.assets, artifacts=self.args.artifacts,
                                  name=name, **kw)


def no_chromium(args):
    if browser.find_chromium() is None:
        return "cannot run: no Chromium (set CHROMIUM or install Debian's chromium)"
    if browser.find_chromedriver() is None:
        return "cannot run: no chromium-driver (set CHROMEDRIVER or install Debian's chromium-driver)"
    return None


def run_test(args):
    return run_attempts(args.name, TESTS[args.name], Context(args), args.attempts, errors=(browser.BrowserError,),
                        time_limit=args.time_limit)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("name")
    ap.add_argument("--page", required=True, help="the folder of the game's index.html")
    ap.add_argument("--no-curve-page", default=None, help="the page built without Grow.curve (PAGE/no-curve)")
    ap.add_argument("--assets", default=os.path.join(os.path.dirname(os.path.dirname(HERE)), "assets"),
                    help="the shipped assets, for the sprites' colours")
    ap.add_argument("--artifacts", default=None)
    attempts_argument(ap)
    ap.add_argument("--time-limit", type=float, default=240.0,
                    help="seconds after which the test gives up, cleaning up (below CTest's timeout)")
    return run_driver(ap, run_test, checks=lambda args, parser: known_test(args.name, TESTS), missing=no_chromium,
                      sigterm=True, argv=argv)


if __name__ == "__main__":
    sys.exit(main())
