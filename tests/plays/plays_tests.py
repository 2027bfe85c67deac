"""The play behaviours of the game, each written once and run on every
platform: the window and its first frames, the hen's start, the walk and the
turn, the punch, the falling coins, the curve texts, Escape, and the bots.

A play is a test function of `ctx`, the platform's context, whose
game(name) opens a game in a `with` block; tests/conftest.py runs it once on
each platform (desktop, wine, browser, and where its marks add them the
touch screens and the fast displays; harness/platforms.py lists them). The
game is the platform's own session (GameSession for the desktop and for
Windows under Wine, GamePage for the browser), and every session offers the
same calls:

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
or one that grew it) raises Retry, and conftest runs it again in a new game.
The helpers the plays share are harness/plays.py.
"""

import os
import time

import pytest

from harness.checks import Fail, Retry, check
from harness.facts import (BACKGROUND, FALL_SPEED, GROWTH_SECONDS, HEN_FEET_Y, HEN_START_X, WALK_SPEED, WINDOW_SIZE,
                           WINDOW_TITLE)
from harness.log import log
from harness.looks import PUNCH_EDGE, drawn_looks, look_distance, mask_of
from harness.plays import (COIN_DRAWN_Y, CURVE_CASES, LEFT, OVERFLOWING_CURVE, PUNCH, RIGHT, WILD_SCALE_LIMIT, Bot, calm_hen,
                           check_coin_track, check_distance, check_facing_left, clean_hen_after, curve_text_check,
                           expect_height, finish, hen_x, idle_heights, wild_scale, x_tolerance)
from harness.processes import signal_name
from harness.scene import Box, not_drawn_reason, overlaps

# A page has no exit code, and its files are built into it.
NO_EXIT = pytest.mark.not_on("browser", reason="a page cannot end its game: there is no exit code to read")
NO_OTHER_FILES = pytest.mark.not_on("browser", reason="a page's files are built into it: it cannot be given others")
# The fast displays the walk is also played on, and the touch screens.
TOUCH = ("touch-sideways", "touch-upright")
FAST_DISPLAYS = ("browser-60hz", "browser-120hz", "browser-144hz")
# The page played with a gamepad: walking on its d-pad or its stick, punching with its button.
PADS = ("pad-dpad", "pad-stick")


# ----------------------------------------------------------------------------
# The window and the hen at its start


def test_window(ctx):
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


def test_hen_start(ctx):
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


@pytest.mark.also_on(*TOUCH, *FAST_DISPLAYS, *PADS)
def test_hen_walk(ctx):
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


@pytest.mark.also_on(*TOUCH, "pad-dpad")
def test_hen_punch(ctx):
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
# ----------------------------------------------------------------------------
# Coins


def test_coins(ctx):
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


def curve_play(ctx, case):
    """The play of one curve case (CURVE_CASES): the game goes on whatever
    the curve (the hen is drawn and walks), and prints the texts
    curve_text_check wants."""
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


def test_curve_present(ctx):
    """With the shipped Grow.curve, the game plays and prints what it should."""
    curve_play(ctx, "curve_present")


def test_curve_missing(ctx):
    """With no Grow.curve (the page built without one), the game plays and
    prints what it should."""
    curve_play(ctx, "curve_missing")


@NO_OTHER_FILES
def test_curve_directory(ctx):
    """With a folder as Grow.curve, the game plays and prints what it should."""
    curve_play(ctx, "curve_directory")


# ----------------------------------------------------------------------------
# Escape

@NO_EXIT
def test_exit(ctx):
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


# The bot waits up to 45 s of game time for each coin, and a page may run slowly.
BOT_TIMEOUT = pytest.mark.timeout(480)


@BOT_TIMEOUT
def test_bot(ctx):
    """A bot catches two coins and the hen grows to each size (see bot)."""
    bot(ctx)


@BOT_TIMEOUT
@NO_OTHER_FILES
def test_bot_overflow(ctx):
    """The bot, with a Grow.curve whose first half overflows single precision (see bot)."""
    bot(ctx, OVERFLOWING_CURVE)
