"""The browser's own tests beside the plays (tests/plays/, which run on the
page too): the browser driver on a stand-in page whose frames are known, and
the game's frame rate on displays faster than 60 Hz. Each serves its page
on 127.0.0.1 and opens it in a headless Chromium of its own (game_page.py).

    /usr/bin/python3 -m pytest tests/browser --build build/web

Timing: every check about time compares what the pixels show with bounds on
the game time that passed, worked out from the page's own clock readings of
its animation frames and of the key events it received (game_page.py says
how), never from how long the test slept; the tests pass on a busy or a
2-core machine, where the page may run far below 60 frames per second.
"""

import os
import time

import pytest

from harness import browser, game_page
from harness.checks import check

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


pytestmark = pytest.mark.platforms("browser")


# The driver on the stand-in page as it comes, and on a 120 Hz display where
# the page runs a game frame in every other refresh.
@pytest.mark.parametrize("display_hz, every", [(None, 1), (120, 2)], ids=["as-served", "120hz-every-2nd"])
def test_driver(ctx, display_hz, every):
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
# The game on displays faster than 60 Hz (the walk on them is a play's:
# tests/plays/, platforms browser-60hz, -120hz and -144hz)

# How long the page's frame rate is watched (page seconds), and how far from
# 60 a second (or from the refreshes' own rate, where that is lower) it may be.
RATE_SECONDS = 3.0
RATE_SLACK = 3.0
# The time between two game frames, and how early a refresh may come and still
# run the frame due next (src/web/frame_pacer.h).
GAME_FRAME = 1 / 60.0
EARLY = 0.004


@pytest.mark.parametrize("hz", [60, 120, 144], ids=["60hz", "120hz", "144hz"])
def test_frame_rate(ctx, hz):
    """On a display of `hz` refreshes a second (the page's animation frames
    driven at that rate), watched for RATE_SECONDS by the page's own clock: the game runs 60
    frames a second, or one in every refresh where they come fewer than
    that; whatever the machine's load does to the refreshes, no refresh
    lets the game rest once a frame time has passed since the last game
    frame, and no stretch runs more than 60 game frames a second."""
    with ctx.game("display-%dhz" % hz, display_hz=hz) as game:
        check_frame_rate(game, hz)


def check_frame_rate(game, hz):
    """The frame rate of test_frame_rate, on `game`'s page."""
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
