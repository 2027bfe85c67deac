"""A gamepad on the page going away in play: whatever it held is let go at
once. The walk and the punch with a pad are the shared plays'
(tests/plays/, platforms pad-dpad and pad-stick); the help line's words to a
pad's player are page_tests.py's.

    /usr/bin/python3 -m pytest tests/browser/pad_tests.py --build build/web
"""

import time

import pytest

from harness.checks import check
from harness.facts import WALK_SPEED
from harness.game_page import Hold
from harness.plays import RIGHT, calm_hen, check_distance, finish, hen_x, x_tolerance

pytestmark = pytest.mark.platforms("pad-dpad", "pad-stick")


def test_pad_unplugged_mid_walk(ctx):
    """A pad unplugged while it walks the hen holds nothing from then on:
    the hen has walked for as long as the pad was there and stands where it
    stopped; plugged back in, the pad walks it again."""
    with ctx.game("unplugged") as game:
        img0, sc0 = calm_hen(game)
        x0 = hen_x(game.sprites, sc0.hen)
        tolerance = 2 * x_tolerance(game.sprites)

        # Unplugged with its control still held: the page lets go of it at the announcement.
        pressed = game.key_down(RIGHT)
        time.sleep(0.6)
        game.wait_frames(pressed, 1)
        gone = game.unplug_pad()
        walk = Hold("the pad's right", pressed, gone)
        img1, sc1 = calm_hen(game, newer_than=gone)
        x1 = hen_x(game.sprites, sc1.hen)
        game.frames.refresh()
        check_distance("the pad moved the hen until it was unplugged", x1 - x0, WALK_SPEED,
                       walk.game_time(game.frames), tolerance, "%s: %r -> %r" % (walk.describe(game.frames),
                                                                                sc0.hen, sc1.hen))

        # Half a second on, nothing has moved it.
        img2, sc2 = calm_hen(game, newer_than=img1.taken_at + 0.5)
        x2 = hen_x(game.sprites, sc2.hen)
        check(abs(x2 - x1) <= tolerance, "the hen went on from x %.1f to %.1f with the pad unplugged" % (x1, x2))

        # Plugged back in, the pad walks the hen again.
        game.plug_pad()
        walk = game.hold(RIGHT, 0.4)
        img3, sc3 = calm_hen(game, newer_than=walk.released_by)
        x3 = hen_x(game.sprites, sc3.hen)
        check(x3 - x2 > WALK_SPEED * 0.2, "the pad plugged back in walked the hen from x %.1f to %.1f only (%s)" %
              (x2, x3, walk.describe(game.frames)))
        finish(game)
