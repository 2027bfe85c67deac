"""The real game with one damaged sprite sheet in its working directory.

    /usr/bin/python3 -m pytest --build build tests/bad_sprites [-k coin]

For each sheet (one test each, so they run side by side), each damage in
turn: the sheet is missing, empty, cut to its first half, or not a PNG at
all; the other assets are intact. A sheet that cannot be read leaves an empty texture that draws
nothing, so in every case:
  - the window appears and the game keeps presenting frames (the hen, or the
    spot where it would be, moves while Right is held);
  - each intact sprite still draws where and when it should, and the damaged
    one draws nothing;
  - Escape ends the game with exit code 0.
"""

import os
import time

import pytest

from harness.log import log
from harness.frame_counter import MS
from harness.facts import HEN_START_X, PUNCH_SECONDS, WALK_SPEED
from harness.game_session import GameSession, KeyHold
from harness.errors import HarnessError
from harness.processes import signal_name

SHEETS = ("chicken_idle.png", "chicken_run.png", "chicken_punch.png", "coin.png")

# How each damage turns the real file into the one the game finds.
DAMAGES = {
    "missing": None,
    "empty": lambda data: b"",
    "truncated": lambda data: data[:len(data) // 2],
    "not_png": lambda data: b"This is a text file, not a picture.\n" * 20 + bytes(range(256)),
}

# A coin spawns in one frame of 101 on average. In this many frames one has
# spawned but with a chance of about e^-9; it is then in view for the 2.6 s
# of game time it takes to fall onto the hen's feet line (or 3 s to leave the
# window), and the looks come far more often than that.
COIN_FRAMES = 900
COIN_IN_VIEW = 2.6
# With the coin sheet damaged, coins must still spawn, fall and be thrown away
# without harm: stay this many frames (a spawn is all but certain; chance of
# none about e^-5, 8 s at 60 fps) and watch that nothing coin-coloured ever
# appears.
COIN_BROKEN_FRAMES = 480
# The walk is looked at twice, this much game time apart at least.
WALK_LOOKS_APART = 0.35


class CaseFailure(Exception):
    pass


class Case:
    """One run of the game with `sheet` damaged by `damage`."""

    def __init__(self, binary, assets, sheet, damage, artifacts):
        self.binary = binary
        self.assets = assets
        self.sheet = sheet
        self.damage = damage
        self.artifacts = artifacts
        self.name = "%s-%s" % (sheet[:-4], damage)
        self.intact = {s: s != sheet for s in SHEETS}
        self.coin_seen = False
        self.shots = 0

    def expect(self, condition, what, img=None, scene=None):
        if not condition:
            if img is not None:
                path = self.game.save(img, "fail")
                if path:
                    log("saved %s" % path)
            raise CaseFailure("%s: %s (scene %r)" % (self.name, what, scene))

    def look(self, label, newer_than=None):
        """A screenshot and its scene, also watched for coins; newer_than as
        for GameSession.screenshot."""
        self.expect(self.game.alive(), "the game died before '%s'" % label)
        img = self.game.screenshot(newer_than=newer_than)
        scene = self.game.scene(img)
        self.shots += 1
        coins = [b for b in scene.boxes if b.coin > 0]
        if coins:
            self.coin_seen = True
            self.expect(self.intact["coin.png"], "a coin drew although coin.png is damaged (%s)" % label,
                        img, scene)
        return img, scene

    def hen_drawn(self, scene):
        """Whether the hen appears at all: a group with hen colours, or, if
        the sheets share every colour with the coin, a group on the feet line."""
        if self.game.sprites.hen_only:
            return any(b.hen > 0 for b in scene.boxes)
        return scene.hen is not None

    def expect_hen(self, img, scene, state_sheet, label):
        """The hen must be drawn in this look exactly when `state_sheet` is
        intact."""
        drawn = self.hen_drawn(scene)
        if self.intact[state_sheet]:
            self.expect(drawn, "no hen drawn while %s (%s is intact)" % (label, state_sheet), img, scene)
        else:
            self.expect(not drawn, "a hen drew while %s although %s is damaged" % (label, state_sheet), img,
                        scene)

    def check_hen(self, state_sheet, label, newer_than=None):
        """Look once and judge the hen by `state_sheet`. Returns the image
        and the scene."""
        img, scene = self.look(label, newer_than)
        self.expect_hen(img, scene, state_sheet, label)
        return img, scene

    def run(self):
        replace = {}
        omit = ()
        if self.damage == "missing":
            omit = (self.sheet,)
        else:
            with open(os.path.join(self.assets, self.sheet), "rb") as f:
                replace[self.sheet] = DAMAGES[self.damage](f.read())
        started = time.monotonic()
        # GameSession returns once the game has drawn its first frame.
        with GameSession(self.binary, self.assets, omit=omit, replace=replace, artifacts=self.artifacts,
                         name=self.name) as game:
            self.game = game
            game.focus()

            # Standing at the start.
            _, start = self.check_hen("chicken_idle.png", "standing at the start")
            if self.intact["chicken_idle.png"]:
                self.expect(abs(start.hen.cx - HEN_START_X) < 12, "the hen does not start at x 333",
                            None, start)

            # Walking right: the run sheet draws and moves, frame after frame.
            # Each look shows a frame that has seen Right held.
            pressed = game.key_down("Right")
            shot, first = self.check_hen("chicken_run.png", "walking right", newer_than=pressed[1])
            _, second = self.check_hen("chicken_run.png", "still walking right",
                                       newer_than=shot.taken_at + WALK_LOOKS_APART)
            released = game.key_up("Right")
            walk = KeyHold("Right", pressed, released)
            if self.intact["chicken_run.png"]:
                # 160 px/s for at least WALK_LOOKS_APART: 56 px.
                self.expect(second.hen.cx - first.hen.cx > 20, "the walking hen did not move between two looks",
                            None, second)

            # Standing again, further right: even with an invisible walk the
            # game went on updating and drawing frames meanwhile, and the hen
            # walked as far as the time the game saw Right held allows.
            _, moved = self.check_hen("chicken_idle.png", "standing after the walk", newer_than=released[1])
            if self.intact["chicken_idle.png"]:
                shortest, longest = walk.game_time(game.frames)
                # Two positions of the standing hen, each to a pixel.
                low = WALK_SPEED * shortest - 2
                high = WALK_SPEED * longest + 2
                dx = moved.hen.cx - start.hen.cx
                self.expect(low <= dx <= high, "the hen walked %.1f px right, expected %.1f..%.1f (%.3f..%.3f s of "
                            "game time at 160 px/s)" % (dx, low, high, shortest, longest), None, moved)

            # A punch: a tap, a look inside its 0.8 s, then standing. The punch
            # starts in the first frame that saw Space, after the press was
            # sent and before the second frame presented after it arrived; a
            # look whose grab ended within 0.8 s of the press shows it.
            for attempt in range(3):
                tap = game.tap("space")
                begun_by = game.wait_frames(tap.pressed[1]) + MS
                img, scene = self.look("punching", newer_than=begun_by)
                if img.taken_at < tap.pressed[0] + PUNCH_SECONDS:
                    break
                log("look came %.2f s after the press; punching again" % (img.taken_at - tap.pressed[0]))
                game.wait_frames(begun_by + PUNCH_SECONDS)
            else:
                raise CaseFailure("%s: could not look at a punch within %.1f s of the press" %
                                  (self.name, PUNCH_SECONDS))
            self.expect_hen(img, scene, "chicken_punch.png", "punching")
            self.check_hen("chicken_idle.png", "standing after the punch",
                           newer_than=begun_by + PUNCH_SECONDS)

            # Coins: drawn if their sheet is intact, invisible (and harmless) if
            # not. Counted in frames from the game's first, as the game spawns
            # them per frame; each look waits for fresh frames, so a game that
            # stops presenting fails instead of keeping the loop going.
            if self.intact["coin.png"]:
                while not self.coin_seen:
                    counted = game.frames.after(0.0, COIN_FRAMES)
                    self.expect(counted is None or time.monotonic() < counted + COIN_IN_VIEW,
                                "no coin drew within %d frames" % COIN_FRAMES)
                    time.sleep(0.1)
                    self.look("waiting for a coin", newer_than=time.monotonic())
            else:
                while game.frames.events < COIN_BROKEN_FRAMES:
                    time.sleep(0.2)
                    self.look("coins falling unseen", newer_than=time.monotonic())

            code = game.quit()
            self.expect(code == 0, "Escape ended the game with exit code %s" % signal_name(code))
        log("%s: passed (%d looks, %.1f s)" % (self.name, self.shots, time.monotonic() - started))


# Four cases of a few seconds each; a hen sheet's case waits at most 15 s for a coin,
# the coin sheet's cases stay 8 s each.
@pytest.mark.timeout(120)
@pytest.mark.parametrize("sheet", SHEETS, ids=[sheet[:-4] for sheet in SHEETS])
def test_damaged_sheet(e2e_build, sheet):
    """Every damage of `sheet` in turn, each in a game of its own; all four
    are run, whichever fail."""
    failures = []
    for damage in DAMAGES:
        try:
            Case(e2e_build.game, e2e_build.game_dir, sheet, damage, e2e_build.artifacts).run()
        except (CaseFailure, HarnessError) as error:
            log("FAILED %s" % error)
            failures.append(str(error))
    assert not failures, "%d of %d cases failed:\n%s" % (len(failures), len(DAMAGES), "\n".join(failures))
