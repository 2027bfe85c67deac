"""The plays' judgement on made-up readings: the punch clocks of the desktop
and of the page (which looks a screenshot may show, given the clock readings
around a tap and the screenshot), and the check of the curve texts in the
game's output. A fault here would pass a wrong game or fail a right one on
every platform at once."""

import types
import unittest

from harness.game_page import Hold, PagePunchClock
from harness.game_session import KeyHold, PunchClock
from harness.plays import curve_text_check
from harness.runner import Fail


def shot(**times):
    return types.SimpleNamespace(**times)


class DesktopPunchClock(unittest.TestCase):
    """Space sent between 10.000 and 10.010; the second frame presented after
    that came at 10.030, so the punch began at a poll in (10.000, 10.031)."""

    def clock(self, released=(10.060, 10.070)):
        game = types.SimpleNamespace(wait_frames=lambda since: 10.030)
        return PunchClock(game, KeyHold("space", (10.000, 10.010), released))

    def test_looks_allowed(self):
        punch = [("punch", i) for i in range(8)]
        cases = [
            # (shown_after, taken_at) of a screenshot, and what it may show
            ((9.990, 10.020), {"idle", punch[0]}),              # the press may not have been seen yet
            ((10.250, 10.270), {punch[2]}),                     # 0.219..0.275 s into the punch
            ((10.180, 10.320), {punch[1], punch[2], punch[3]}),
            ((10.700, 10.900), {punch[6], punch[7], "idle"}),   # across the end
            ((10.840, 10.900), {"idle"}),                       # after the 0.8 s
        ]
        clock = self.clock()
        for (shown_after, taken_at), want in cases:
            with self.subTest(shown_after=shown_after, taken_at=taken_at):
                self.assertEqual(clock.allowed(shot(shown_after=shown_after, taken_at=taken_at)), want)

    def test_over_and_late(self):
        clock = self.clock()
        self.assertAlmostEqual(clock.over, 10.031 + 0.8)
        self.assertFalse(clock.late)
        # Let go 0.8 s after the press was sent: Space may have been seen at
        # the punch's end, which starts another.
        self.assertTrue(self.clock(released=(10.795, 10.805)).late)


class Frames:
    """Frames 1..n of a page, each 10 ms long and 1/60 s apart from 1.0 s."""

    def __init__(self, n):
        self.starts = [1.0 + k / 60.0 for k in range(n)]
        self.ends = [s + 0.010 for s in self.starts]

    def start(self, n):
        return self.starts[n - 1]

    def end(self, n):
        return self.ends[n - 1]

    def first_after(self, t):
        return next((k + 1 for k, s in enumerate(self.starts) if s > t), None)

    def last_before(self, t):
        return sum(1 for s in self.starts if s < t)


class PagePunchClockTest(unittest.TestCase):
    """Space received between frames 10 and 11 and let go after frame 13."""

    def setUp(self):
        self.frames = Frames(200)
        self.clock = PagePunchClock(self.frames, Hold("Space", self.frames.end(10) + 0.001,
                                                      self.frames.end(13) + 0.001))

    def test_begins_in_the_first_frame_that_saw_space(self):
        self.assertEqual(self.clock.begun, 11)
        self.assertAlmostEqual(self.clock.over, self.frames.start(11) + 0.8)
        self.assertFalse(self.clock.late)

    def test_looks_allowed(self):
        # Frame k > 11 draws punch frame trunc(10 x (E(k-1) - E(10))): at 60
        # frames a second, 6 frames to a punch frame, and the punch's 0.8 s
        # are over 48 frames after it began.
        cases = [
            ((11, 11), {("punch", 0)}),
            ((10, 11), {"idle", ("punch", 0)}),
            ((23, 23), {("punch", 1), ("punch", 2)}),  # 12 frames on: 0.19..0.21 s
            ((30, 31), {("punch", 3)}),
            ((59, 59), {("punch", 7), "idle"}),        # the last frame of the punch, or the first after
            ((61, 70), {"idle"}),
        ]
        for (first, last), want in cases:
            with self.subTest(first=first, last=last):
                self.assertEqual(self.clock.allowed(shot(first=first, last=last)), want)


LOADED = b"INFO: Initializing raylib\nLoading Curve: Grow.curve\nINFO: FILEIO: [chicken_idle.png] File loaded\n"
MISSING = b"INFO: Initializing raylib\nLoading Curve: Grow.curve\nError loading file!INFO: FILEIO: [chicken_idle.png]\n"


class CurveTexts(unittest.TestCase):
    CASES = [
        # (output, curve present, line end, passes)
        (LOADED, True, b"\n", True),
        (MISSING, False, b"\n", True),
        (b"INFO: a\nLoading Curve: Grow.curve\nError loading file!", False, b"\n", True),
        (LOADED.replace(b"\n", b"\r\n"), True, b"\r\n", True),
        (MISSING.replace(b"\n", b"\r\n"), False, b"\r\n", True),
        # The error ended with a line end of the game's own.
        (MISSING.replace(b"file!INFO", b"file!\nINFO"), False, b"\n", False),
        # No curve line, or two of them.
        (b"INFO: only raylib\n", True, b"\n", False),
        (LOADED + b"Loading Curve: Grow.curve\n", True, b"\n", False),
        # An error although the file was there; none although it was not.
        (MISSING, True, b"\n", False),
        (LOADED, False, b"\n", False),
        # Text that is neither the game's nor raylib's log.
        (LOADED + b"hello\n", True, b"\n", False),
        # A bare line end on Windows.
        (LOADED.replace(b"\n", b"\r\n", 1), True, b"\r\n", False),
        # The curve read after the hen's sheets.
        (b"INFO: FILEIO: [chicken_idle.png] File loaded\nLoading Curve: Grow.curve\n", True, b"\n", False),
    ]

    def test_cases(self):
        for out, present, eol, passes in self.CASES:
            with self.subTest(out=out, present=present, eol=eol):
                if passes:
                    curve_text_check(out, present, eol)
                else:
                    with self.assertRaises(Fail):
                        curve_text_check(out, present, eol)


if __name__ == "__main__":
    unittest.main()
