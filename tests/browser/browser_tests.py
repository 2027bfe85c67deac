#!/usr/bin/python3
"""The play tests in the browser: each serves the game's WebAssembly page on
127.0.0.1, opens it in a headless Chromium of its own (driven over one
DevTools connection), presses real keys and judges the canvas's
pixels and the console. The plays themselves are harness/plays.py, shared
with the desktop; this driver opens the page for them (game_page.py) and
adds a test of the driver itself.

    PYTHONPATH=tests:tools/web:tools/sprites \
    browser_tests.py NAME --page DIR [--no-curve-page DIR] [--assets DIR] [--artifacts DIR]

NAME is one of the keys of TESTS (or "list"); DIR holds index.html and its
.js, .wasm and .data. The no-curve page is the same game built without
Grow.curve (default: DIR/no-curve). Exit code 0 means pass.

Timing: every check about time compares what the pixels show with bounds on
the game time that passed, worked out from the page's own clock readings of
its animation frames and of the key events it received (game_page.py says
how), never from how long the test slept; the tests pass on a busy or a
2-core machine, where the page may run far below 60 frames per second.
"""

import contextlib
import os
import sys
import time

from harness import browser, game_page, plays
from harness.page_driver import page_driver
from harness.runner import check

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "stand_in")
# Slack on page-clock bounds: performance.now() is coarsened to 0.1 ms, and
# the game sums float frame times.
CLOCK_SLACK = 0.0002


# ----------------------------------------------------------------------------
# The driver itself, on a page whose frames are known


def frame_number(img):
    """The frame number the stand-in page writes into its last row."""
    return sum((img.pixel(100 + bit, 599)[2] > 128) << bit for bit in range(24))


def test_driver(ctx, display_hz=None, every=1):
    """On the stand-in page (stand_in/index.html), which writes each frame's
    number into its pixels, walks by raylib's frame time and reads keys by
    keyCode: the first frame, which draws, is found as the first drawn one;
    every screenshot shows a frame within its [first, last]; each key
    reaches the page with the key, code and keyCode of a real keyboard; and
    the walk lies within the bounds Hold.game_time gives. With display_hz
    and every, the page's animation frames come display_hz times a second
    and it runs a game frame in every every-th, as the game does on a fast
    display."""
    name = "driver-%dhz" % display_hz if display_hz else "driver"
    with ctx.game(name, page_dir=STAND_IN, page="index.html?every=%d" % every, expect_hen=False,
                  display_hz=display_hz) as game:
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

        x0, speed = game.tab.evaluate("[standIn.x, standIn.speed]")
        walk = game.hold("ArrowRight", 0.5)
        game.wait_frames(walk.released, 2)
        x1 = game.tab.evaluate("standIn.x")
        lo, hi = walk.game_time(game.frames)
        moved = x1 - x0
        game.log("the stand-in walked %.3f px over %.4f..%.4f s (frames %r)" % (moved, lo, hi,
                                                                                walk.frames_seen(game.frames)))
        check(speed * (lo - CLOCK_SLACK) <= moved <= speed * (hi + CLOCK_SLACK),
              "the stand-in walked %.3f px, outside %g px/s x %.4f..%.4f s" % (moved, speed, lo, hi))
        if every > 1:
            refreshes, games = game.frames.refreshes(), game.frames.count()
            check(abs(refreshes / every - games) <= 1, "%d game frames in %d animation frames, expected one in %d" %
                  (games, refreshes, every))


# ----------------------------------------------------------------------------
# The game on displays faster than 60 Hz

# How long the page's frame rate is watched (page seconds), and how far from
# 60 a second (or from the refreshes' own rate, where that is lower) it may be.
RATE_SECONDS = 3.0
RATE_SLACK = 3.0
# The time between two game frames, and how early a refresh may come and still
# run the frame due next (src/web/frame_pacer.h).
GAME_FRAME = 1 / 60.0
EARLY = 0.004


def check_frame_rate(game, hz):
    """Watched for RATE_SECONDS by the page's own clock: the game runs 60
    frames a second, or one in every refresh where they come fewer than
    that; whatever the machine's load does to the refreshes, no refresh
    lets the game rest once a frame time has passed since the last game
    frame, and no stretch runs more than 60 game frames a second."""
    frames = game.frames
    frames.refresh()
    a0 = frames.refreshes()
    deadline = time.monotonic() + RATE_SECONDS + game_page.STALL
    while frames.refresh_starts[-1] - frames.refresh_starts[a0 - 1] < RATE_SECONDS:
        check(time.monotonic() < deadline, "at %d Hz the page ran refreshes for only %.2f s of its clock in %.0f s" %
              (hz, frames.refresh_starts[-1] - frames.refresh_starts[a0 - 1], RATE_SECONDS + game_page.STALL))
        time.sleep(0.05)
        frames.refresh()
    a1 = frames.refreshes()
    seconds = frames.refresh_starts[a1 - 1] - frames.refresh_starts[a0 - 1]
    g0, g1 = frames.games_by[a0], frames.games_by[a1]
    reached, rate = (a1 - a0) / seconds, (g1 - g0) / seconds
    want = min(60.0, reached)
    game.log("driven at %d Hz: %.1f refreshes a second, %.1f game frames a second" % (hz, reached, rate))
    check(abs(rate - want) <= RATE_SLACK, "at %d Hz (%.1f refreshes a second reached) the game ran %.1f frames a "
          "second, expected %.1f +- %.0f" % (hz, reached, rate, want, RATE_SLACK))
    for a in range(a0 + 1, a1 + 1):
        g = frames.games_by[a]
        if g == frames.games_by[a - 1] and g >= 1:
            # A refresh that let the game rest: the next game frame was due
            # later than it came (the clock is coarsened to 0.1 ms).
            check(frames.refresh_starts[a - 1] < frames.end(g) + GAME_FRAME + CLOCK_SLACK,
                  "at %d Hz the refresh at %.4f let the game rest %.1f ms after game frame %d ended" %
                  (hz, frames.refresh_starts[a - 1], 1000 * (frames.refresh_starts[a - 1] - frames.end(g)), g))
    # Game frame j runs no earlier than EARLY before it is due, and it is due
    # (j - i - 1) frame times after game frame i ran at the earliest.
    check((g1 - g0 - 2) * GAME_FRAME < frames.end(g1) - frames.start(g0 + 1) + EARLY + CLOCK_SLACK,
          "at %d Hz %d game frames ran within %.4f s, more than 60 a second" %
          (hz, g1 - g0 - 1, frames.end(g1) - frames.start(g0 + 1)))


def on_display(hz):
    """The test of the page on a display of `hz` refreshes a second (its
    animation frames driven at that rate): the game's frame rate
    (check_frame_rate), then the walk's play at that rate."""
    def display_test(ctx):
        with ctx.game("display-%dhz" % hz, display_hz=hz) as game:
            check_frame_rate(game, hz)
        return plays.PLAYS["hen_walk"](DisplayContext(ctx.args, hz))
    display_test.__doc__ = ("On a %d Hz display the game runs 60 frames a second by the page's own clock, and the "
                            "hen walks at 160 px/s." % hz)
    return display_test


# Every play a page can set up: it has no exit code, and its Grow.curve is
# the one built into it (the page built without one is the missing case).
PAGE_PLAYS = ("hen_start", "hen_walk", "hen_punch", "coins", "curve_present", "curve_missing", "bot")
# The plays a player on a touch screen plays through the page's touch pad.
TOUCH_PLAYS = ("hen_walk", "hen_punch")
# Where the page shows the canvas at 1000 x 600 on a touch screen. Sideways,
# the pad's columns (Left and Right, 56 px each, and Punch, 72 px) and the
# page's 8-px gaps and edges take 224 px beside it and 8 px above and below;
# 2 px more in height, since a height of exactly 600 limits the width to
# 600 x 5 / 3, which Chromium's arithmetic makes a hair under 1000. Upright
# (a screen no wider than high), the canvas goes across the width.
TOUCH_VIEWPORTS = {"sideways": (1224, 618), "upright": (1000, 1000)}


def by_touch(play, held):
    """The play on a touch screen held `held` ("sideways", "upright"):
    every key it presses is a touch held on the page's button for that
    key."""
    def touch_play(ctx):
        return play(TouchContext(ctx.args, held))
    touch_play.__doc__ = "By touch, held %s: %s" % (held, play.__doc__ or "")
    return touch_play


# Refresh rates of common displays the page is tried on.
DISPLAY_RATES = (60, 120, 144)

TESTS = dict({"canvas": plays.PLAYS["window"], "driver": test_driver,
              # The driver on a page that runs a game frame in every other refresh of 120 Hz.
              "driver_120hz": lambda ctx: test_driver(ctx, display_hz=120, every=2)},
             **{name: plays.PLAYS[name] for name in PAGE_PLAYS},
             **{"touch_%s_%s" % (held, name): by_touch(plays.PLAYS[name], held)
                for held in TOUCH_VIEWPORTS for name in TOUCH_PLAYS},
             **{"display_%dhz" % hz: on_display(hz) for hz in DISPLAY_RATES})


class Context:
    def __init__(self, args):
        self.args = args

    def no_curve_page(self):
        return self.args.no_curve_page or os.path.join(self.args.page, "no-curve")

    def game(self, name, page_dir=None, replace=None, **kw):
        # A page's files are built into it: it cannot be given others.
        check(not replace, "a page cannot be given other files (%r)" % sorted(replace or ()))
        return game_page.GamePage(page_dir or self.args.page, self.args.assets, artifacts=self.args.artifacts,
                                  name=name, **kw)

    @contextlib.contextmanager
    def curve_game(self, case):
        """The page with its Grow.curve, or the page built without one."""
        page = self.no_curve_page() if case == "curve_missing" else self.args.page
        with self.game(case.replace("_", "-"), page_dir=page) as game:
            yield game


class TouchContext(Context):
    """Pages on a touch screen held sideways or upright, its viewport the
    size at which the page shows the canvas at 1000 x 600, as the plays
    judge it, with the touch pad beside or under it."""

    def __init__(self, args, held):
        super().__init__(args)
        self.held = held

    def game(self, name, page_dir=None, replace=None, **kw):
        return super().game("touch-%s-%s" % (self.held, name), page_dir=page_dir, replace=replace, touch=True,
                            viewport=TOUCH_VIEWPORTS[self.held], **kw)


class DisplayContext(Context):
    """Pages whose animation frames come `hz` times a second."""

    def __init__(self, args, hz):
        super().__init__(args)
        self.hz = hz

    def game(self, name, page_dir=None, replace=None, **kw):
        return super().game("%s-%dhz" % (name, self.hz), page_dir=page_dir, replace=replace, display_hz=self.hz,
                            **kw)


def main(argv=None):
    return page_driver(__doc__, TESTS, Context, argv, no_curve_page=True)


if __name__ == "__main__":
    sys.exit(main())
