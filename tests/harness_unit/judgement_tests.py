"""The plays' judgement on made-up readings: the punch clocks of the desktop
and of the page (which looks a screenshot may show, given the clock readings
around a tap and the screenshot), the page's record of its game frames among
its animation frames, the hen's first look (a wrong size that no coin can
have caused fails, one a coin may have caused is tried again), and the check
of the curve texts in the game's output. A fault here would pass a wrong game or fail a right one on
every platform at once."""

import types
import unittest

from harness import game_page
from harness.game_page import Hold, PagePunchClock
from harness.game_session import KeyHold, PunchClock
from harness.facts import COIN_REACHES_HEN
from harness.plays import calm_hen, curve_text_check
from harness.checks import Fail, Retry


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


class PagePunchClockReadAlikeTest(unittest.TestCase):
    """Space received in the 0.1 ms in which frame 11 began and ended: frame
    11 or frame 12 began the punch, and a look may show either's punch."""

    def test_looks_allowed_of_either_beginning(self):
        frames = Frames(200)
        frames.ends[10] = frames.starts[10]
        pressed = frames.start(11)
        frames.first_after = lambda t: next((k + 1 for k, (a, b) in enumerate(zip(frames.starts, frames.ends))
                                             if a > t or (a == t and b > t)), None)
        clock = PagePunchClock(frames, Hold("Space", pressed, frames.end(14) + 0.001))
        self.assertEqual((clock.may_begin, clock.begun), (11, 12))
        self.assertEqual(clock.allowed(shot(first=11, last=11)), {"idle", ("punch", 0)})
        # Frame 60 is the last of a punch begun in frame 12, and after one begun in 11.
        self.assertEqual(clock.allowed(shot(first=60, last=60)), {("punch", 7), "idle"})
        self.assertEqual(clock.allowed(shot(first=62, last=70)), {"idle"})


class PageFramesTest(unittest.TestCase):
    """Which frames saw a key on the page's coarsened clock: frames 1..4
    starting at 1.0, 1.1, 1.2 and 1.3 s, each 5 ms long. A frame that reads
    an event's time as its own start came after the event (no event comes
    during a callback), unless it also ended then."""

    def frames(self, ends=None):
        frames = game_page.Frames(page=None)
        frames.starts = [1.0, 1.1, 1.2, 1.3]
        frames.ends = ends or [s + 0.005 for s in frames.starts]
        return frames

    def test_first_after_and_last_before(self):
        cases = [
            # (event time, first frame after it, last frame before it)
            (1.05, 2, 1),
            (1.1, 2, 1),      # read alike with frame 2's start: frame 2 came after it
            (1.3, 4, 3),
            (1.35, None, 4),
            (0.9, 1, 0),
        ]
        frames = self.frames()
        for t, after, before in cases:
            with self.subTest(t=t):
                self.assertEqual(frames.first_after(t), after)
                self.assertEqual(frames.last_before(t), before)

    def test_a_frame_that_ended_at_the_events_time_came_before_it(self):
        frames = self.frames(ends=[1.005, 1.1, 1.205, 1.305])
        self.assertEqual(frames.first_after(1.1), 3)

    def test_a_press_read_alike_with_a_frames_start_is_seen_by_that_frame(self):
        # Pressed as frame 2 began and let go as frame 4 began: frames 2 and 3
        # saw it held, and moved the hen by E(2) - E(0), frame 0 being none:
        # from frame 1's start on. With frames 0.1 s apart, that is 0.2 s.
        frames = self.frames()
        hold = Hold("ArrowRight", 1.1, 1.3)
        self.assertEqual(hold.frames_seen(frames), (2, 3))
        frames.starts.insert(0, 0.9)
        frames.ends.insert(0, 0.905)
        # One frame earlier, so the hold's first frame has two before it.
        self.assertEqual(hold.frames_seen(frames), (3, 4))
        lo, hi = hold.game_time(frames)
        self.assertAlmostEqual(lo, frames.start(3) - frames.end(1))
        self.assertAlmostEqual(hi, frames.end(3) - frames.start(1))

    def test_a_frame_read_alike_from_start_to_end_may_be_on_either_side(self):
        # Frames 2 and 4 ran within one reading of the clock, the one the press
        # and the release read: either may have come before its event or
        # after it. Frame 3 surely saw the key held; frames 2..4 may have.
        frames = self.frames(ends=[1.005, 1.1, 1.205, 1.3])
        frames.starts.insert(0, 0.9)
        frames.ends.insert(0, 0.905)
        hold = Hold("ArrowLeft", 1.1, 1.3)
        self.assertEqual(hold.frames_seen(frames), (4, 4))
        self.assertEqual(hold.frames_maybe_seen(frames), (3, 5))
        lo, hi = hold.game_time(frames)
        # The fewest frames move it from E(2) to E(3), the most from E(1) to E(4).
        self.assertAlmostEqual(lo, frames.start(3) - frames.end(2))
        self.assertAlmostEqual(hi, frames.end(4) - frames.start(1))
        # A frame that reads the release's time as its start and ends later
        # surely came after it: no more frames may have seen the key.
        frames.ends[4] = 1.305
        self.assertEqual(hold.frames_maybe_seen(frames), (3, 4))


class PageGameFramesTest(unittest.TestCase):
    """The page's record as TIMING_SCRIPT keeps it, (start, end, ran) in ms
    for each animation frame: six refreshes of 120 Hz, every other one
    running a game frame, fetched in two parts."""

    RECORD = [1000.0, 1002.0, 1, 1008.3, 1008.4, 0, 1016.7, 1018.0, 1,
              1025.0, 1025.1, 0, 1033.3, 1035.0, 1, 1041.7, 1041.8, 0]

    def test_game_frames_are_the_frames_that_ran_the_game(self):
        asked = []

        def evaluate(expression):
            # The page answers with the first three refreshes, then the rest.
            asked.append(expression)
            part = self.RECORD[:9] if len(asked) == 1 else self.RECORD[9:]
            return {"f": part, "k": [], "d": None}

        frames = game_page.Frames(types.SimpleNamespace(tab=types.SimpleNamespace(evaluate=evaluate)))
        self.assertEqual(frames.refresh(), 2)
        self.assertEqual(frames.refresh(), 3)
        # The second fetch asks for what came after the three refreshes.
        self.assertIn("frames.slice(9)", asked[1])
        self.assertEqual(frames.refreshes(), 6)
        self.assertEqual(frames.starts, [t / 1000.0 for t in (1000.0, 1016.7, 1033.3)])
        self.assertEqual(frames.ends, [t / 1000.0 for t in (1002.0, 1018.0, 1035.0)])
        self.assertEqual(frames.games_by, [0, 1, 1, 2, 2, 3, 3])
        self.assertEqual(frames.refresh_starts, [t / 1000.0 for t in self.RECORD[0::3]])
        # A key pressed between the first two game frames is first seen by
        # game frame 2, whatever refresh let the game rest in between.
        self.assertEqual(frames.first_after(1.005), 2)


class CalmHenTest(unittest.TestCase):
    """The hen's first look in a play: its height at scale 1 is 32 px (the
    made-up sheet's idle frames are all 32 px tall of content)."""

    def game(self, height, taken_at, touching_looks=0):
        def hen(h):
            return types.SimpleNamespace(height=h)

        def clean_hen(timeout, newer_than, looks):
            looks.extend(types.SimpleNamespace(hen=hen(40), hen_clean=False) for _ in range(touching_looks))
            looks.append(types.SimpleNamespace(hen=hen(height), hen_clean=True))
            return shot(taken_at=taken_at), looks[-1]

        sprites = types.SimpleNamespace(heights=lambda state: [32])
        return types.SimpleNamespace(clean_hen=clean_hen, sprites=sprites, launched_at=100.0)

    def test_cases(self):
        early, late = 100.0 + COIN_REACHES_HEN - 0.5, 100.0 + COIN_REACHES_HEN + 0.5
        cases = [
            # (height, taken_at, looks with a coin touching the hen, outcome)
            (32, early, 0, None),
            (32, late, 2, None),
            (64, early, 0, Fail),   # no coin can have grown it yet: drawn at the wrong size
            (20, early, 0, Fail),
            (64, early, 1, Retry),  # a coin was seen on it
            (64, late, 0, Retry),   # a coin may have fallen onto it unseen
        ]
        for height, taken_at, touching, outcome in cases:
            with self.subTest(height=height, taken_at=taken_at, touching=touching):
                game = self.game(height, taken_at, touching)
                if outcome is None:
                    self.assertEqual(calm_hen(game)[1].hen.height, height)
                else:
                    with self.assertRaises(outcome) as caught:
                        calm_hen(game)
                    self.assertIn("%d px tall" % height, str(caught.exception))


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

