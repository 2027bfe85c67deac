"""The sound plays' private sound server and its recording (harness.pulse),
on a real PulseAudio with sounds made here: the recording holds a sound
played into the server whole, its last frame too, and never before the
file's length when it was played; the server tells the streams that play
into it from the recording's own; a client of no_sound_env() reaches no
server; and the bounds the file's length readings put on any moment.

    /usr/bin/python3 -m pytest tests/harness_unit/pulse_tests.py
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy

from harness.errors import HarnessError
from harness.needs import need_sound_server
from harness.pulse import RATE, PulseServer, Recording, no_sound_env, write_wav
from harness.sounds import hear

# How long a test waits for a player to show (s): a bound, never a measure.
PLAYER_TIMEOUT = 10.0


def burst(seconds, seed):
    """Noise at -12 dBFS that ends at full level: its last frame is as loud
    as any, so a recording that lost the tail cannot pass for one that kept it."""
    return numpy.random.RandomState(seed).uniform(-0.25, 0.25, int(seconds * RATE))


class Bounds(unittest.TestCase):
    """held_by and held_at_most on made-up readings of the file's length,
    each (before, frames, after)."""

    def test_table(self):
        recording = Recording(None, "/nonexistent")
        recording.samples = [(1.00, 0, 1.01), (1.10, 4410, 1.11), (1.20, 8820, 1.30), (2.00, 44100, 2.02)]
        cases = [
            # (time, held by it at least, held at it at most)
            (0.50, 0, 0),
            (1.01, 0, 4410),       # the first reading ended at 1.01: it may have been taken just then
            (1.105, 0, 8820),      # inside the second reading: neither it bounds
            (1.11, 4410, 8820),
            (1.25, 4410, 44100),   # inside a slow reading
            (1.50, 8820, 44100),
            (2.02, 44100, None),   # nothing was read after it
        ]
        for t, least, most in cases:
            with self.subTest(t=t):
                self.assertEqual(recording.held_by(t), least)
                self.assertEqual(recording.held_at_most(t), most)


class Server(unittest.TestCase):
    """A server of the test's own in a folder of its own, as a sound play's."""

    def setUp(self):
        need_sound_server()
        self.folder = tempfile.mkdtemp(prefix="vorrindel-pulse-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.server = PulseServer(os.path.join(self.folder, "pulse"))
        self.addCleanup(self.server.stop)
        self.server.start()
        self.env = self.server.env(dict(os.environ))

    def record(self):
        recording = self.server.record(os.path.join(self.folder, "pulse", "recording.raw"))
        self.addCleanup(recording.end)
        return recording

    def play(self, frames, name):
        """Play frames through paplay, which returns once the server has
        played them all; returns the clock reading before it started."""
        path = os.path.join(self.folder, name + ".wav")
        write_wav(path, frames)
        before = time.monotonic()
        subprocess.run(["paplay", path], env=self.env, check=True, timeout=30)
        return before

    def test_recording_holds_every_sound_whole(self):
        """Sounds played one after another, the last one just before the
        recording stops: each is in the track exactly, tail and all, and
        begins past the file's length when it was played."""
        recording = self.record()
        sounds = {"a": burst(0.15, 1), "b": burst(0.05, 2), "c": burst(0.2, 3)}
        played = []
        for name in ("a", "b", "a", "c"):
            recording.sample()
            played.append((name, self.play(sounds[name], name + "-" + str(len(played)))))
        track = recording.stop()
        hearing = hear(track, sounds, RATE)
        self.assertEqual([h.name for h in hearing.heard], [name for name, _ in played], hearing.describe())
        self.assertFalse(hearing.unknown, hearing.describe())
        for (name, before), h in zip(played, hearing.heard):
            with self.subTest(sound=name, at=h.start):
                self.assertGreaterEqual(h.start, recording.held_by(before))
                self.assertLessEqual(h.end, len(track))
                # At full volume into the sink, frame for frame.
                numpy.testing.assert_array_equal(numpy.round(track[h.start:h.end] * 32768),
                                                 numpy.round(numpy.clip(sounds[name], -1, 1) * 32768))
        # stop() again gives the same track, and the recorder is gone.
        self.assertIs(recording.stop(), track)
        self.assertIsNotNone(recording.parec.poll())

    def test_players(self):
        """players() names a client that plays into the server, and never
        the recording's keep-alive."""
        recording = self.record()
        self.assertEqual(self.server.players(), [])
        player = subprocess.Popen(["pacat", "--playback", "--client-name=some-game", "--raw", "--format=s16le",
                                   "--rate=%d" % RATE, "--channels=1"], env=self.env, stdin=subprocess.PIPE)
        try:
            deadline = time.monotonic() + PLAYER_TIMEOUT
            while self.server.players() != ["some-game"]:
                self.assertLess(time.monotonic(), deadline, "the player never showed: %r" % self.server.players())
                time.sleep(0.05)
        finally:
            player.stdin.close()
            player.wait(timeout=30)
        recording.stop()

    def test_clients(self):
        """A client of the server's env reaches it; one of no_sound_env's
        reaches none (its server's socket has nobody listening), and
        finds no ALSA device either."""
        self.assertEqual(subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL).returncode, 0)
        nothing = no_sound_env(dict(os.environ), self.folder)
        p = subprocess.run(["pactl", "info"], env=nothing, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertNotEqual(p.returncode, 0, p.stdout)
        self.assertFalse(os.path.exists(nothing["PULSE_SERVER"][len("unix:"):]))
        with open(nothing["PULSE_CLIENTCONFIG"]) as f:
            self.assertIn("autospawn = no", f.read())
        with open(nothing["ALSA_CONFIG_PATH"]) as f:
            self.assertNotIn("pcm", f.read())


class Refused(unittest.TestCase):
    def test_socket_path_too_long(self):
        with self.assertRaises(HarnessError):
            PulseServer("/tmp/" + "x" * 120).start()
