"""Soak: the real game under random held keys, for a minute.

    /usr/bin/python3 -m pytest --build build tests/soak
    VORRINDEL_SOAK_SECONDS=600 VORRINDEL_SOAK_SEED=7 /usr/bin/python3 -m pytest --build build tests/soak

Every few hundred milliseconds the held keys change at random (arrows and
Space, seeded, steered so that the hen stays roughly in the window). Every
second the game's resident memory (VmRSS) is sampled. The run fails if
  - the game dies;
  - it stops presenting frames: no frame for 3 s (timed by the X server
    through the DAMAGE extension, which reports every buffer swap into the
    window);
  - it stops drawing: the window's pixels stay identical over 3 s of the
    game's clock while the whole hen is in view (see STATIC_LIMIT for why
    only then);
  - its memory grows: the largest of the last RSS samples exceeds the first
    sample from t = 10 s on by more than 1 MiB.
It prints the memory curve (min/max/last per 10 s) and a verdict.
"""

import os
import random
import time

import numpy
import psutil
import pytest

from harness.log import log
from harness.facts import BACKGROUND, HEN_FEET_Y, HEN_START_X, WALK_SPEED
from harness.game_session import GameSession
from harness.processes import signal_name

# How long the game is soaked and the seed of its keys; a longer soak by hand through
# the environment.
SECONDS = int(os.environ.get("VORRINDEL_SOAK_SECONDS") or 60)
SEED = int(os.environ.get("VORRINDEL_SOAK_SEED") or 4)

# The held keys change after a random pause in this range (seconds).
CHANGE_MIN, CHANGE_MAX = 0.2, 0.6
# What may be held, with weights: nothing, one arrow, both arrows (Right
# wins), Space alone or with an arrow (Space wins).
CHOICES = (((), 2), (("Right",), 4), (("Left",), 4), (("Right", "Left"), 1), (("space",), 2),
           (("space", "Right"), 1), (("space", "Left"), 1))
# Keep the hen's feet within this x range (the window is 1000 wide).
STEER_LEFT, STEER_RIGHT = 200, 800

# No presented frame for this long (the game presents 60 a second) is a stop.
FRAME_GAP_LIMIT = 3.0
# Identical pixels over this much of the game's clock (from the grab of the
# first such screenshot to the earliest game time the last one can show) is
# a stop of drawing, but only while the
# whole hen is in view. Then the picture cannot rightly stay still for 3 s:
# the keys change at least every 0.6 s, and within 3 s it is all but certain
# (chance of under 1e-4) that one of the choices walks the hen (160 px/s) or
# punches (8 frames at 10 per second); standing, the idle sheet cycles at 3
# frames a second and any coin falls at 200 px/s. Once the hen has collected
# enough coins to outgrow the window (each adds 2 to its scale and there is
# no limit), the window shows a magnified piece of one frame, which may well
# be one flat colour in every frame and hide the coins behind it; a still
# picture is then expected, and only the frame count can tell a stop.
STATIC_LIMIT = 3.0
# The hen counts as wholly in view when the drawn pixels in the rows just
# above its feet span less than this (a 32-pixel frame drawn at scale 12 is
# 384 px wide and tall, well inside the 600-pixel window).
WHOLE_HEN_WIDTH = 300
FEET_ROWS = range(HEN_FEET_Y - 14, HEN_FEET_Y - 1, 3)

# Memory: the baseline is the first sample at or after this time (a busy
# machine may delay a sample past the second it was due); the largest of the
# last LAST_SAMPLES samples may exceed it by at most GROWTH_LIMIT bytes.
BASELINE_AT = 10
LAST_SAMPLES = 10
GROWTH_LIMIT = 1 << 20


def rss_kib(pid):
    """The resident memory of a process (its VmRSS), in KiB."""
    return psutil.Process(pid).memory_info().rss // 1024


def feet_extent(img):
    """Left and right end of the drawn (non-background) pixels in the rows
    just above the hen's feet, or None if there are none."""
    rows = img.array[list(FEET_ROWS)]
    xs = numpy.flatnonzero((rows != numpy.array(BACKGROUND, dtype=numpy.uint8)).any(axis=2).any(axis=0))
    return (int(xs[0]), int(xs[-1]) + 1) if xs.size else None


class Soak:
    """One soak of the game `binary` with `assets` for `seconds`, its keys
    drawn from `seed`; screenshots of a failure go to `artifacts`."""

    def __init__(self, binary, assets, artifacts, seconds, seed):
        self.binary, self.assets, self.artifacts = binary, assets, artifacts
        self.seconds, self.seed = seconds, seed
        self.rng = random.Random(seed)
        self.samples = []  # (seconds since start, RSS KiB)
        self.hen_x = float(HEN_START_X)
        self.failures = []
        self.static_allowed = 0.0  # seconds of still picture with the hen outgrown
        self.hen_seen = (self.hen_x, self.hen_x)  # range of the hen's x while wholly in view
        self.widest = 0  # widest drawing seen above the feet line: how far the hen grew
        self.started = None
        self.frame_times = []  # when each frame was presented

    def fail(self, text):
        log("FAIL: " + text)
        self.failures.append(text)

    def choose_keys(self):
        keys = self.rng.choices([c for c, _ in CHOICES], weights=[w for _, w in CHOICES])[0]
        # Steer: an arrow that would take the hen further out is turned round.
        if self.hen_x > STEER_RIGHT and "Right" in keys:
            keys = tuple("Left" if k == "Right" else k for k in keys if k != "Left")
        elif self.hen_x < STEER_LEFT and "Left" in keys and "Right" not in keys:
            keys = tuple("Right" if k == "Left" else k for k in keys)
        return set(keys)

    def run(self):
        """Soaks the game; returns the failures (none when it passed)."""
        with GameSession(self.binary, self.assets, artifacts=self.artifacts, name="soak") as game:
            game.focus()
            self.drive(game, game.frames, self.seconds)
            self.frame_times = list(game.frames.times)
            if game.alive():
                code = game.quit()
                if code != 0:
                    self.fail("Escape ended the game with exit code %s" % signal_name(code))
        return self.report()

    def drive(self, game, counter, seconds):
        start = self.started = time.monotonic()
        next_change = start
        next_sample = start + 1.0
        next_look = start
        held = set()
        moved_at = start
        last_shown = None
        changed_at = start
        while True:
            now = time.monotonic()
            elapsed = now - start
            if elapsed >= seconds:
                break
            if not game.alive():
                self.fail("the game died after %.1f s (exit code %s)" %
                          (elapsed, signal_name(game.proc.returncode)))
                game.dump_output()
                return

            # Dead reckoning of the hen between looks (a punch does not move it).
            if "space" not in held:
                if "Right" in held:
                    self.hen_x += WALK_SPEED * (now - moved_at)
                elif "Left" in held:
                    self.hen_x -= WALK_SPEED * (now - moved_at)
            moved_at = now

            if now >= next_change:
                wanted = self.choose_keys()
                for key in sorted(held - wanted):
                    game.key_up(key)
                for key in sorted(wanted - held):
                    game.key_down(key)
                held = wanted
                next_change = now + self.rng.uniform(CHANGE_MIN, CHANGE_MAX)

            if now >= next_look:
                next_look = now + 0.25
                img = game.screenshot()
                extent = feet_extent(img)
                whole_hen = extent is not None and extent[1] - extent[0] < WHOLE_HEN_WIDTH
                if extent is not None:
                    self.widest = max(self.widest, extent[1] - extent[0])
                if whole_hen:
                    self.hen_x = (extent[0] + extent[1]) / 2.0
                    self.hen_seen = (min(self.hen_seen[0], self.hen_x), max(self.hen_seen[1], self.hen_x))
                if last_shown is None or not numpy.array_equal(img.array, last_shown):
                    last_shown = img.array
                    changed_at = img.taken_at
                elif img.shown_after - changed_at > STATIC_LIMIT:
                    if whole_hen:
                        game.save(img, "static")
                        self.fail("the picture stayed the same for %.1f s of game time at t = %.0f s with the hen in "
                                  "view" % (img.shown_after - changed_at, elapsed))
                        return
                    self.static_allowed += 0.25

            if now - counter.last_at > FRAME_GAP_LIMIT:
                # This process may have been kept off the CPU: count what the
                # server presented up to now before calling it a stop.
                counter.sync()
                gap = now - counter.last_at
                if gap > FRAME_GAP_LIMIT:
                    self.fail("no frame presented for %.1f s at t = %.0f s" % (gap, elapsed))
                    return

            if now >= next_sample:
                self.samples.append((now - start, rss_kib(game.proc.pid)))
                next_sample += 1.0
            time.sleep(0.01)

    def report(self):
        print("memory curve (VmRSS KiB per 10 s: min / max / last; frames presented)")
        for w in range(0, int(self.samples[-1][0]) + 1 if self.samples else 0, 10):
            chunk = [kib for t, kib in self.samples if w <= t < w + 10]
            if not chunk:
                continue
            frames = sum(1 for t in self.frame_times if w <= t - self.started < w + 10)
            print("  t %4d-%4d s: %7d / %7d / %7d  %d frames" % (w, w + 10, min(chunk), max(chunk), chunk[-1], frames))
        baseline = [kib for t, kib in self.samples if t >= BASELINE_AT][:1]
        if baseline and len(self.samples) > BASELINE_AT:
            last = max(kib for _, kib in self.samples[-LAST_SAMPLES:])
            growth = (last - baseline[0]) * 1024
            peak = max(kib for _, kib in self.samples)
            print("RSS at t = %d s: %d KiB; largest of the last %d samples: %d KiB (%+.1f KiB); peak %d KiB" %
                  (BASELINE_AT, baseline[0], LAST_SAMPLES, last, growth / 1024, peak))
            if growth > GROWTH_LIMIT:
                self.fail("resident memory grew by %.1f KiB after t = %d s (limit %d KiB)" %
                          (growth / 1024, BASELINE_AT, GROWTH_LIMIT // 1024))
        elif not self.failures:
            self.fail("too short to judge memory: %d samples" % len(self.samples))
        print("hen seen wholly in view between x %.0f and %.0f; widest drawing above its feet %d px" %
              (self.hen_seen + (self.widest,)))
        if self.static_allowed:
            print("still picture with the hen outgrowing the window: %.1f s (allowed)" % self.static_allowed)
        if self.failures:
            print("verdict: FAIL (%s)" % "; ".join(self.failures))
        else:
            print("verdict: PASS (%d s, seed %d)" % (self.seconds, self.seed))
        return self.failures


# Twice the soak's length: starting and ending the game take seconds, more on a busy machine.
@pytest.mark.timeout(2 * SECONDS)
def test_soak(e2e_build):
    """The game keeps running, presenting and drawing frames under random
    held keys, and its memory stays flat."""
    failures = Soak(e2e_build.game, e2e_build.game_dir, e2e_build.artifacts, SECONDS, SEED).run()
    assert not failures, "; ".join(failures)
