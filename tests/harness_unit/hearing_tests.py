"""The sound plays' ears on made-up recordings: finding the game's chime and
swish (harness.sounds.hear) in tracks put together here from the shipped
files, alone, overlapping, cut off, among sounds of no file, come through
with gaps or with parts lost (and two recorded so under Wine), and the
judgement of what was heard against the windows where a play expects or
allows each sound (harness.sounds.judge). A fault here would pass a game
that swishes where it must not, or fail one that chimes where it must, on
the desktop and under Wine at once.

    /usr/bin/python3 -m pytest tests/harness_unit/hearing_tests.py
"""

import os
import unittest

import numpy

from harness.checks import Fail
from harness.sounds import QUIET, Window, hear, judge, read_wav, silent

ASSETS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "assets")
RATE = 44100
# What the game's mixing makes of a sound played at full volume into the
# tests' mono sink: half of each of its two channels, each at 1/sqrt(2).
GAIN = 0.69


def shipped():
    return {name: read_wav(os.path.join(ASSETS, name + ".wav"))[1] for name in ("chime", "swish")}


SOUNDS = shipped()
CHIME, SWISH = SOUNDS["chime"], SOUNDS["swish"]


def track(*parts, seconds=1.0):
    """A recording of `seconds` of silence with each (frames, start, gain)
    of `parts` mixed in, cut off at the end, rounded to 16 bits as the
    recorder's are."""
    out = numpy.zeros(int(seconds * RATE))
    for frames, start, gain in parts:
        end = min(len(out), start + len(frames))
        out[start:end] += gain * frames[:end - start]
    return (numpy.round(numpy.clip(out, -1.0, 1.0) * 32768) / 32768).astype(numpy.float32)


def tone(hz, seconds, level=0.3):
    return level * numpy.sin(2 * numpy.pi * hz * numpy.arange(int(seconds * RATE)) / RATE)


def heard(t):
    return [(h.name, h.start, round(h.gain, 2)) for h in hear(t, SOUNDS, RATE).heard]


class Hear(unittest.TestCase):
    """What hear() finds in each made-up track: the sounds by name, their
    first frames exactly and their gains, and whether anything is left that
    no file explains."""

    def test_tracks(self):
        # A swish played as a punch starts in every frame of a held Space
        # (raylib starts the one sound again each time: only its first
        # 735 frames sound, a frame at 60 Hz).
        restarted = [(SWISH[:735], 2000 + 735 * k, GAIN) for k in range(20)]
        cases = [
            ("silence", track(), [], False),
            ("one swish", track((SWISH, 5000, GAIN)), [("swish", 5000, GAIN)], False),
            ("one chime, louder", track((CHIME, 123, 1.0)), [("chime", 123, 1.0)], False),
            # A coin falls on the hen 10 ms before a held punch starts again.
            ("a chime and a swish 10 ms apart", track((CHIME, 1000, GAIN), (SWISH, 1441, GAIN)),
             [("chime", 1000, GAIN), ("swish", 1441, GAIN)], False),
            ("a swish and a chime at once", track((SWISH, 3000, GAIN), (CHIME, 3000, GAIN)),
             [("chime", 3000, GAIN), ("swish", 3000, GAIN)], False),
            # Two coins in one frame: two voices of the chime, which add up.
            ("two chimes in one frame", track((CHIME, 1000, GAIN), (CHIME, 1000, GAIN)),
             [("chime", 1000, 2 * GAIN)], False),
            ("two chimes 50 ms apart", track((CHIME, 1000, GAIN), (CHIME, 3205, GAIN)),
             [("chime", 1000, GAIN), ("chime", 3205, GAIN)], False),
            ("chimes 0.3 s apart", track((CHIME, 100, GAIN), (CHIME, 100 + 13230, GAIN)),
             [("chime", 100, GAIN), ("chime", 13330, GAIN)], False),
            ("a swish cut off by the end", track((SWISH, 40000, GAIN)), [("swish", 40000, GAIN)], False),
            ("a swish begun before the track", track((SWISH[3000:], 0, GAIN)), [("swish", -3000, GAIN)], False),
            ("a tone", track((tone(988, 0.1), 2000, 1.0)), [], True),
            ("a chime and a tone after it", track((CHIME, 2000, GAIN), (tone(440, 0.1), 20000, 1.0)),
             [("chime", 2000, GAIN)], True),
            ("a chime over noise", track((CHIME, 2000, GAIN),
                                        (numpy.random.RandomState(1).standard_normal(RATE) * 0.01, 0, 1.0)),
             [("chime", 2000, GAIN)], True),
            ("a swish started again every frame", track(*restarted), [], True),
            ("a click", track((numpy.array([0.5, -0.5]), 9000, 1.0)), [], True),
        ]
        for name, t, want, unknown in cases:
            with self.subTest(name):
                hearing = hear(t, SOUNDS, RATE)
                got = [(h.name, h.start, round(h.gain, 2)) for h in hearing.heard]
                self.assertEqual(got, want, hearing.describe())
                self.assertEqual(bool(hearing.unknown), unknown, hearing.describe())

    def test_no_sound_is_taken_for_another(self):
        """Each file matches itself alone: the chime is never heard in a
        swish, nor the swish in a chime, at any gain."""
        for name, other in (("chime", "swish"), ("swish", "chime")):
            for gain in (0.05, GAIN, 1.0):
                with self.subTest(sound=name, gain=gain):
                    got = heard(track((SOUNDS[name], 4000, gain)))
                    self.assertEqual([n for n, _, _ in got], [name])

    def test_silent(self):
        t = track((SWISH, 10000, GAIN))
        self.assertIsNone(silent(t, 0, 10000))
        self.assertIsNone(silent(t, 10000 + len(SWISH), len(t)))
        self.assertGreater(silent(t, 9000, 13000), QUIET)
        # One quiet frame of noise under the threshold is still silence.
        self.assertIsNone(silent(track((numpy.full(100, QUIET / 2), 500, 1.0)), 0, 2000))


def gap(frames, at, length, fill=None):
    """`frames` with `length` frames of silence (or of `fill`) put in at
    frame `at`: as a player that fell behind there plays them."""
    middle = numpy.zeros(length) if fill is None else fill[:length]
    return numpy.concatenate((frames[:at], middle, frames[at:]))


def lose(frames, at, length):
    """`frames` without `length` of them from frame `at`: as a player that
    skipped ahead there plays them."""
    return numpy.concatenate((frames[:at], frames[at + length:]))


RECORDINGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recordings")


class InStretches(unittest.TestCase):
    """A sound whose player fell behind (Wine's, on a machine too busy for
    it) comes through with gaps of silence in it, or with some of it lost:
    it is still heard, where it began, with the frames it came through
    longer or shorter; what is not the sound in its gaps, or the same sound
    started again before it ended, is still something else."""

    def test_tracks(self):
        noise = numpy.random.RandomState(3).standard_normal(5000) * 0.1
        cases = [
            ("a swish with a gap of 30 ms", [(gap(SWISH, 1540, 1323), 5000, GAIN)], [("swish", 5000, 1323)], False),
            ("with one of 1 frame", [(gap(SWISH, 1300, 1), 5000, GAIN)], [("swish", 5000, 1)], False),
            ("with two gaps", [(gap(gap(SWISH, 1540, 1323), 5000, 500), 5000, GAIN)], [("swish", 5000, 1823)],
             False),
            ("with a gap of 100 ms, early in it", [(gap(SWISH, 1000, 4410), 5000, GAIN)], [("swish", 5000, 4410)],
             False),
            ("with 10 ms lost", [(lose(SWISH, 3000, 441), 5000, GAIN)], [("swish", 5000, -441)], False),
            # A tone matches itself a period off too.
            ("a chime with a gap of 20 ms", [(gap(CHIME, 4000, 882), 5000, GAIN)], [("chime", 5000, 882)], False),
            ("with one of 200 ms", [(gap(CHIME, 3000, 8820), 5000, GAIN)], [("chime", 5000, 8820)], False),
            ("with 10 ms lost", [(lose(CHIME, 3000, 441), 5000, GAIN)], [("chime", 5000, -441)], False),
            ("a swish with a gap, and a chime", [(gap(SWISH, 1540, 1323), 5000, GAIN), (CHIME, 5500, GAIN)],
             [("swish", 5000, 1323), ("chime", 5500, 0)], False),
            ("a swish with noise in its gap", [(gap(SWISH, 1540, 1323, noise), 5000, GAIN)], [("swish", 5000, 1323)],
             True),
            # PlaySound of a sound that still plays starts it again.
            ("a swish started again after 34 ms", [(SWISH[:1500], 5000, GAIN), (SWISH, 6500, GAIN)],
             [("swish", 6500, 0)], True),
            ("after 91 ms", [(SWISH[:4000], 5000, GAIN), (SWISH, 9000, GAIN)],
             [("swish", 5000, 0), ("swish", 9000, 0)], True),
        ]
        for name, parts, want, unknown in cases:
            with self.subTest(name):
                hearing = hear(track(*parts), SOUNDS, RATE)
                self.assertEqual([(h.name, h.start, h.shift) for h in hearing.heard], want, hearing.describe())
                self.assertEqual(bool(hearing.unknown), unknown, hearing.describe())

    def test_recorded(self):
        """Swishes as Wine played them on two busy cores, each begun at frame
        2205 of its file: one with a gap of 30 ms after its first 35 ms, and
        the small glitches Wine's player leaves at each end of a gap; one
        with a single frame slipped."""
        for name, shift in (("swish-with-a-gap", 1315), ("swish-with-a-slip", 1)):
            with self.subTest(name):
                rate, frames = read_wav(os.path.join(RECORDINGS, name + ".wav"))
                hearing = hear(frames, SOUNDS, rate)
                self.assertEqual([(h.name, h.start, h.shift) for h in hearing.heard], [("swish", 2205, shift)],
                                 hearing.describe())
                self.assertFalse(hearing.unknown, hearing.describe())


class Judge(unittest.TestCase):
    """judge() on tracks with the sounds where a play's windows put them,
    or elsewhere: a missing, late, doubled, stray or unknown sound fails."""

    def hearing(self, *parts):
        return hear(track(*parts, seconds=2.0), SOUNDS, RATE)

    def test_cases(self):
        punch = Window("swish", 10000, 12000, "the tap")
        second = Window("swish", 40000, 42000, "the second tap")
        coins = Window("chime", 60000, float("inf"), "coins")
        cases = [
            ("the swish in its window", [(SWISH, 11000, GAIN)], [punch], [], True),
            ("at the window's first frame", [(SWISH, 10000, GAIN)], [punch], [], True),
            ("at its last", [(SWISH, 12000, GAIN)], [punch], [], True),
            ("two taps, two swishes", [(SWISH, 11000, GAIN), (SWISH, 41000, GAIN)], [punch, second], [], True),
            ("a chime where coins may fall", [(SWISH, 11000, GAIN), (CHIME, 70000, GAIN)], [punch], [coins], True),
            ("no swish", [], [punch], [], False),
            ("the swish before its key", [(SWISH, 9999, GAIN)], [punch], [], False),
            ("the swish late", [(SWISH, 12001, GAIN)], [punch], [], False),
            ("a chime for the swish", [(CHIME, 11000, GAIN)], [punch], [], False),
            ("two swishes for one tap", [(SWISH, 10500, GAIN), (SWISH, 11500, GAIN)], [punch], [], False),
            ("a swish where there should be none", [(SWISH, 11000, GAIN), (SWISH, 30000, GAIN)], [punch], [],
             False),
            ("a swish where only chimes may be", [(SWISH, 11000, GAIN), (SWISH, 70000, GAIN)], [punch], [coins],
             False),
            ("a chime before coins can fall", [(SWISH, 11000, GAIN), (CHIME, 50000, GAIN)], [punch], [coins],
             False),
            ("an unknown sound", [(SWISH, 11000, GAIN), (tone(440, 0.05), 50000, 1.0)], [punch], [], False),
            ("a sound in silence", [(CHIME, 5000, GAIN)], [], [], False),
        ]
        for name, parts, expected, allowed, passes in cases:
            with self.subTest(name):
                hearing = self.hearing(*parts)
                if passes:
                    found = judge(hearing, expected, allowed)
                    self.assertEqual([h.start for h in found], [start for _, start, _ in parts][:len(expected)])
                else:
                    with self.assertRaises(Fail):
                        judge(hearing, expected, allowed)

    def test_one_sound_for_two_windows(self):
        """Windows that overlap are each owed a sound of their own."""
        hearing = self.hearing((SWISH, 11000, GAIN))
        with self.assertRaises(Fail):
            judge(hearing, [Window("swish", 10000, 12000, "one"), Window("swish", 10500, 13000, "two")])
