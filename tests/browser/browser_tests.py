#!/usr/bin/python3
"""The play tests in the browser: each serves the game's WebAssembly page on
127.0.0.1, opens it in a headless Chromium of its own (driven by
chromium-driver through Selenium), presses real keys and judges the canvas's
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

from harness import browser, game_page, plays
from harness.facts import WALK_SPEED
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


def test_driver(ctx):
    """On the stand-in page (stand_in/index.html), which writes each frame's
    number into its pixels, walks by raylib's frame time and reads keys by
    keyCode: the first frame, which draws, is found as the first drawn one;
    every screenshot shows a frame within its [first, last]; each key
    reaches the page with the key, code and keyCode of a real keyboard; and
    the walk lies within the bounds Hold.game_time gives."""
    with ctx.game("driver", page_dir=STAND_IN, expect_hen=False) as game:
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


# Every play a page can set up: it has no exit code, and its Grow.curve is
# the one built into it (the page built without one is the missing case).
PAGE_PLAYS = ("hen_start", "hen_walk", "hen_punch", "coins", "curve_present", "curve_missing", "bot")
# The plays a player on a touch screen plays through the page's touch pad.
TOUCH_PLAYS = ("hen_walk", "hen_punch")


def by_touch(play):
    """The play on a touch screen: every key it presses is a touch held on
    the page's button for that key."""
    def touch_play(ctx):
        return play(TouchContext(ctx.args))
    touch_play.__doc__ = "By touch: " + (play.__doc__ or "")
    return touch_play


TESTS = dict({"canvas": plays.PLAYS["window"], "driver": test_driver},
             **{name: plays.PLAYS[name] for name in PAGE_PLAYS},
             **{"touch_" + name: by_touch(plays.PLAYS[name]) for name in TOUCH_PLAYS})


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
    """Pages on a touch screen, its viewport tall enough for the touch pad's
    band under a canvas shown at 1000 x 600, as the plays judge it."""

    def game(self, name, page_dir=None, replace=None, **kw):
        return super().game("touch-" + name, page_dir=page_dir, replace=replace, touch=True,
                            viewport=TOUCH_VIEWPORT, **kw)


# The touch pad's band is 80 px high.
TOUCH_VIEWPORT = (1000, 680)


def main(argv=None):
    return page_driver(__doc__, TESTS, Context, argv, no_curve_page=True)


if __name__ == "__main__":
    sys.exit(main())
