"""Sound for the desktop and Wine sessions: a private PulseAudio server per
test, a recording of everything played into it, and the environment that
keeps every other game away from any sound server and sound card.

The server (PulseServer) runs entirely inside a folder of the test's own:
its home, runtime folder, script and socket, one null sink (SINK, RATE
frames a second of one 16-bit channel, the game's chime and swish's own
format, so nothing is resampled; without rewinds, so nothing it has mixed
is ever taken back and mixed again) and the native protocol on that
folder's socket, with anonymous access. A game started with env() plays
into it.

The recording (Recording) is parec of the sink's monitor into a raw file,
so the file grows by the frames the sink plays, as it plays them. A null
sink plays only while some stream plays into it, so a keep-alive stream of
zeros plays for as long as the recording runs: the file then grows at RATE
frames a second from its first frame to its last, silence included.

Anchoring. Where in the file a moment of the test falls is not known from
the start of the recording (parec's first frame comes an unknown while
after it is started), only from the file's length, read every SAMPLE_EVERY
s and, by the session, around each key it sends and after each screenshot
(Recording.sample). The readings bound the length at any time t from both
sides:
  held_by(t)      frames the file held by t, at least: a sound the game
                  starts after t lies past them, since frames in the file
                  were played before the file held them;
  held_at_most(t) frames the file held at t, at most (None before a sample
                  after t): a sound played by t, and recorded by the time
                  the file is read again, lies before them.
A sound the game starts in a frame presented by t is played within the
audio path's latency after t, so it lies before held_at_most(t + latency).

Stopping. parec, stopped, loses what it had not yet written, and the
server what it had not yet sent: stop() first plays an end mark (a burst of
fixed noise) through a player of its own and waits until the mark is in the
file, which proves everything played before it is, then stops parec, and
the track ends where the mark begins.

No sound. Every other game gets no_sound_env(): PULSE_SERVER at a socket
of the session's folder where nothing listens, a client configuration that
never spawns a server, and an ALSA configuration with no device, so a game
finds no server and no card, on any machine, and never plays aloud on a
developer's speakers nor starts a user's daemon.
"""

import os
import signal
import subprocess
import threading
import time
import wave

import numpy
import scipy.signal

from .errors import HarnessError
from .log import log
from .processes import die_with_parent, end_process, run_tool

# The sink's format: the game's sounds' own.
RATE = 44100
CHANNELS = 1
FRAME_BYTES = 2 * CHANNELS
SINK = "vorrindel"
# What parec and the keep-alive ask of the server (ms): small, so the file
# follows the sink closely.
LATENCY_MS = 20
# The buffer the game's stream asks of the server (ms), through libpulse's
# PULSE_LATENCY_MSEC, which wins over what the program asks. miniaudio asks
# for about 30 ms (three 10 ms periods): on a machine whose every core is
# busy, the game's mixing thread can wait longer than that for a core, and
# the server then plays silence in the middle of a sound and the rest of it
# later, a sound in pieces no file matches. A player's sound server
# stretches its buffers so when its clients fall behind; this server is
# given room for it from the start. It delays every sound by as much, well
# inside the plays' AUDIO_LATENCY.
GAME_LATENCY_MS = 100
# The harness's own streams, told from the game's by their client names.
KEEP_ALIVE_CLIENT = "vorrindel-keep-alive"
MARK_CLIENT = "vorrindel-end-mark"
# How often the recording's length is read besides (s), so that any moment
# has readings close on both sides, on an idle machine.
SAMPLE_EVERY = 0.01
# The end mark: 0.1 s of noise from a fixed seed at -12 dBFS, found by its
# first half (what a sound of the game's still ringing adds to it does not
# hide it).
MARK_SECONDS = 0.1
MARK_SEED = 20240611
# The longest path of a Unix socket (sun_path, less its final zero byte).
SOCKET_PATH_MAX = 107

CLIENT_CONF = "autospawn = no\n"


def end_mark():
    """The end mark's frames, in -1..1."""
    rng = numpy.random.RandomState(MARK_SEED)
    return numpy.clip(rng.standard_normal(int(MARK_SECONDS * RATE)) * 0.25, -1.0, 1.0)


def write_wav(path, samples, rate=RATE):
    """Write mono samples in -1..1 as a 16-bit WAV file."""
    data = numpy.round(numpy.clip(samples, -1.0, 32767 / 32768.0) * 32768).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data.tobytes())


def client_files(folder):
    """Write the client configuration and ALSA's configuration that every
    game of a session gets into `folder`; returns their paths."""
    conf = os.path.join(folder, "pulse-client.conf")
    with open(conf, "w") as f:
        f.write(CLIENT_CONF)
    # A configuration that defines no device at all: ALSA reports every
    # device it is asked for as unknown.
    alsa = os.path.join(folder, "alsa.conf")
    with open(alsa, "w") as f:
        f.write("# no sound devices\n")
    return conf, alsa


def client_env(env, folder, server):
    """`env` for a program of the session in `folder` that may reach the
    sound server `server` (a socket path) and nothing else: no spawned
    server, no ALSA device, its cookie kept in the folder."""
    conf, alsa = client_files(folder)
    env = dict(env)
    env["PULSE_SERVER"] = "unix:" + server
    env["PULSE_CLIENTCONFIG"] = conf
    env["PULSE_COOKIE"] = os.path.join(folder, "pulse-cookie")
    env["ALSA_CONFIG_PATH"] = alsa
    for name in ("PULSE_SINK", "PULSE_SOURCE", "PULSE_PROP", "PULSE_LATENCY_MSEC"):
        env.pop(name, None)
    return env


def no_sound_env(env, folder):
    """`env` for a game that must find no sound server and no card: the
    server's socket is one in `folder` where nothing listens."""
    return client_env(env, folder, os.path.join(folder, "no-sound-server"))


class PulseServer:
    """A PulseAudio server of a test's own, in `folder` (made if missing):
    start() returns once it answers, stop() ends it."""

    def __init__(self, folder, timeout=20.0):
        self.folder = os.path.abspath(folder)
        self.socket = os.path.join(self.folder, "native")
        self.timeout = timeout
        self.proc = None
        self._log = None

    def script(self):
        return ("load-module module-null-sink sink_name=%s rate=%d channels=%d format=s16le norewinds=1\n"
                "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                "set-default-sink %s\n" % (SINK, RATE, CHANNELS, self.socket, SINK))

    def start(self):
        """Start the server and wait until it answers; stop() ends it
        whether or not this got that far."""
        if len(self.socket) > SOCKET_PATH_MAX:
            raise HarnessError("the sound server's socket path is too long for a Unix socket: %s" % self.socket)
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        script = os.path.join(self.folder, "default.pa")
        with open(script, "w") as f:
            f.write(self.script())
        env = dict(os.environ)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime)
        for name in ("PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        self._log = open(os.path.join(self.folder, "pulseaudio.log"), "wb")
        # As root (CI) it warns that it should not be, and everywhere that
        # it finds no D-Bus: neither matters to a server of one test.
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "-F", script],
            env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        self.wait_ready()
        log("sound server up (pid %d) on %s" % (self.proc.pid, self.socket))
        return self

    def log_tail(self, limit=2000):
        try:
            with open(os.path.join(self.folder, "pulseaudio.log"), "rb") as f:
                return f.read()[-limit:].decode(errors="replace")
        except OSError:
            return ""

    def wait_ready(self):
        """Until the server answers a client on its socket (pactl info)."""
        deadline = time.monotonic() + self.timeout
        while True:
            if self.proc.poll() is not None:
                raise HarnessError("the sound server exited with code %d: %s" % (self.proc.returncode,
                                                                                   self.log_tail()))
            if os.path.exists(self.socket):
                p = run_tool(["pactl", "info"], self.env(dict(os.environ)), self.timeout, check=False)
                if p.returncode == 0 and ("Default Sink: %s" % SINK).encode() in p.stdout:
                    return
            if time.monotonic() > deadline:
                raise HarnessError("the sound server did not answer on %s within %.0f s: %s" %
                                   (self.socket, self.timeout, self.log_tail()))
            time.sleep(0.05)

    def env(self, env):
        """`env` for a program that plays into this server."""
        return client_env(env, self.folder, self.socket)

    def game_env(self, env):
        """`env` for the game, which plays into this server with a buffer
        of GAME_LATENCY_MS."""
        env = self.env(env)
        env["PULSE_LATENCY_MSEC"] = str(GAME_LATENCY_MS)
        return env

    def pactl(self, *args):
        p = run_tool(["pactl"] + list(args), self.env(dict(os.environ)), self.timeout)
        return p.stdout.decode(errors="replace")

    def players(self):
        """The client names of the streams playing into the server now,
        the harness's own (the keep-alive, the end mark) left out."""
        names = []
        for block in self.pactl("list", "sink-inputs").split("\n\n"):
            for line in block.splitlines():
                line = line.strip()
                if line.startswith("application.name = "):
                    name = line.split("=", 1)[1].strip().strip('"')
                    if name not in (KEEP_ALIVE_CLIENT, MARK_CLIENT):
                        names.append(name)
        return names

    def record(self, path):
        """Start recording the sink into `path`; returns the Recording
        (ended if it failed to start)."""
        recording = Recording(self, path)
        try:
            return recording.start()
        except BaseException:
            recording.end()
            raise

    def stop(self):
        end_process(self.proc, "sound server")
        if self._log is not None:
            self._log.close()
            self._log = None


class Recording:
    """parec of the server's sink into a raw file (16-bit frames at RATE),
    with the keep-alive that makes the sink play all along; see the
    module's doc for how the file's length anchors times and how stop()
    makes sure nothing is lost."""

    def __init__(self, server, path, timeout=20.0):
        self.server = server
        self.path = os.path.abspath(path)
        self.timeout = timeout
        self.keep_alive = None
        self.parec = None
        # (before, frames, after): the file held `frames` frames at some
        # time between the clock readings before and after.
        self.samples = []
        self.track = None
        self._files = []
        self._sampling = threading.Event()
        self._sampler = None

    def _open(self, name, mode="wb"):
        """A file of the recording's folder, closed by stop()."""
        f = open(os.path.join(os.path.dirname(self.path), name), mode)
        self._files.append(f)
        return f

    def start(self):
        """Start the keep-alive and parec, and wait until the file grows;
        end() stops them whether or not this got that far."""
        env = self.server.env(dict(os.environ))
        fmt = ["--format=s16le", "--rate=%d" % RATE, "--channels=%d" % CHANNELS, "--raw",
               "--latency-msec=%d" % LATENCY_MS]
        zeros = open("/dev/zero", "rb")
        self._files.append(zeros)
        self.keep_alive = subprocess.Popen(
            ["pacat", "--playback", "--client-name=" + KEEP_ALIVE_CLIENT, "--device=" + SINK] + fmt,
            env=env, stdin=zeros, stdout=subprocess.DEVNULL, stderr=self._open("keep-alive.log"),
            preexec_fn=die_with_parent)
        self.parec = subprocess.Popen(
            ["parec", "--client-name=vorrindel-recorder", "--device=" + SINK + ".monitor"] + fmt,
            env=env, stdin=subprocess.DEVNULL, stdout=self._open(os.path.basename(self.path)),
            stderr=self._open("parec.log"), preexec_fn=die_with_parent)
        # Recording once the file grows.
        deadline = time.monotonic() + self.timeout
        while self.sample() == 0:
            self._check_alive("before the recording began")
            if time.monotonic() > deadline:
                raise HarnessError("the recording %s did not grow within %.0f s" % (self.path, self.timeout))
            time.sleep(0.01)
        self._sampling.set()
        self._sampler = threading.Thread(target=self._sample_all_along, name="recording-length", daemon=True)
        self._sampler.start()
        log("recording the sound server into %s" % self.path)
        return self

    def _sample_all_along(self):
        while self._sampling.is_set():
            try:
                self.sample()
            except OSError:
                return
            time.sleep(SAMPLE_EVERY)

    def _check_alive(self, when):
        for proc, name in ((self.keep_alive, "keep-alive"), (self.parec, "parec")):
            if proc.poll() is not None:
                raise HarnessError("the recording's %s exited with code %d %s: %s" %
                                   (name, proc.returncode, when, self._log_of(name)))

    def _log_of(self, name):
        try:
            with open(os.path.join(os.path.dirname(self.path), name + ".log"), "rb") as f:
                return f.read()[-1000:].decode(errors="replace").strip()
        except OSError:
            return ""

    # -- the file's length --

    def frames(self):
        """The frames the file holds now."""
        return os.path.getsize(self.path) // FRAME_BYTES

    def sample(self):
        """Read the file's length, between two clock readings; returns it
        in frames. (The list grows by whole entries, so the thread that
        samples all along and the test's never see each other's halves.)"""
        before = time.monotonic()
        n = self.frames()
        self.samples.append((before, n, time.monotonic()))
        return n

    def sample_after(self, t):
        """Wait until the clock passes `t`, then sample; returns the frames."""
        left = t - time.monotonic()
        if left > 0:
            time.sleep(left)
        return self.sample()

    def held_by(self, t):
        """Frames the file certainly held by the time `t`: the longest
        length read wholly before it (0 without one)."""
        return max([n for before, n, after in list(self.samples) if after <= t] or [0])

    def held_at_most(self, t):
        """Frames the file held at the time `t` at most: the shortest
        length read wholly after it; None when none was."""
        later = [n for before, n, after in list(self.samples) if before >= t]
        return min(later) if later else None

    def seconds(self, frames):
        return frames / float(RATE)

    # -- the end --

    def stop(self, timeout=None):
        """Play the end mark, wait until the file holds it, stop parec and
        the keep-alive; returns the track (numpy float32 frames in -1..1)
        up to where the mark begins. Safe to call again: returns it again."""
        if self.track is not None:
            return self.track
        timeout = self.timeout if timeout is None else timeout
        self._check_alive("before the end of the recording")
        start = self.sample()
        folder = os.path.dirname(self.path)
        mark_path = os.path.join(folder, "end-mark.wav")
        mark = end_mark()
        write_wav(mark_path, mark)
        # paplay returns once the server has played all of it (a drain).
        run_tool(["paplay", "--client-name=" + MARK_CLIENT, "--device=" + SINK, mark_path],
                 self.server.env(dict(os.environ)), timeout)
        deadline = time.monotonic() + timeout
        while True:
            at = find_mark(self._read(), mark, start)
            if at is not None:
                break
            self._check_alive("while the end mark was awaited")
            if time.monotonic() > deadline:
                raise HarnessError("the end mark played into the sound server is not in the recording %s "
                                   "%.0f s later" % (self.path, timeout))
            time.sleep(0.02)
        self.end()
        self.track = self._read()[:at]
        log("recording stopped: %.2f s of sound, the end mark at %.3f s" % (len(self.track) / float(RATE),
                                                                           at / float(RATE)))
        return self.track

    def _read(self):
        with open(self.path, "rb") as f:
            data = f.read()
        data = data[:len(data) - len(data) % FRAME_BYTES]
        return numpy.frombuffer(data, dtype="<i2").astype(numpy.float32) / 32768.0

    def end(self):
        """Stop parec (SIGINT, as Ctrl-C) and the keep-alive, whatever
        became of the recording; safe to call more than once."""
        self._sampling.clear()
        if self._sampler is not None:
            self._sampler.join()
            self._sampler = None
        for proc, name in ((self.parec, "parec"), (self.keep_alive, "keep-alive")):
            if proc is not None and proc.poll() is None:
                proc.send_signal(signal.SIGINT)
                try:
                    proc.wait(timeout=5.0)
                except subprocess.TimeoutExpired:
                    end_process(proc, name)
        for f in self._files:
            f.close()
        self._files = []


def find_mark(track, mark, start):
    """The frame at or after `start` where the end mark's first half begins
    in `track`, or None while it is not all there: the best normalised
    correlation with it, taken when above 0.9."""
    half = mark[:len(mark) // 2]
    part = track[start:]
    if len(part) < len(half):
        return None
    corr = scipy.signal.correlate(part, half, mode="valid", method="fft")
    # The track's energy under each placement of the half.
    power = numpy.concatenate(([0.0], numpy.cumsum(part.astype(numpy.float64) ** 2)))
    window = power[len(half):] - power[:-len(half)]
    norm = numpy.sqrt(numpy.maximum(window, 1e-12) * float(numpy.dot(half, half)))
    score = corr / norm
    best = int(numpy.argmax(score))
    return start + best if score[best] > 0.9 else None
