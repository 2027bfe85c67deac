"""Drive the real Vorrindel game under Xvfb: real key events, real pixels.

The X server is Xvfb; the session talks to it over a connection of its own
(x_display.py, python3-xlib): XTEST for keys and the mouse, the window tree
for the window, its pixels for screenshots, read into an Image with Pillow
(image.py). A Windows build of the game runs under Wine
(GameSession(..., launcher=WineLauncher(...)); see wine_launcher.py for what
differs there).

Typical use:

    with GameSession(binary, assets_dir) as game:   # waits for the first drawn frame
        game.focus()
        shot = game.screenshot()
        scene = game.scene(shot)
        walk = game.hold("right", 1.0)
        after = game.screenshot(newer_than=walk.released[1])
        code = game.quit()          # Escape, then wait for the exit code

Every wait is bounded and fails with a HarnessError that says what it waited
for; GameSession.__exit__ kills the game and the X server on every path.

Time. The game moves everything by the real length of the previous frame
and reads the keys once a frame, at the end of it; the machine may be busy,
so frames, input events and screenshots can all take long. A test therefore never
judges by the time it slept, only by times it measured:
  - every key event is sent between two clock readings (key_down, key_up);
  - every frame the game presents is timed by the X server (frame_counter);
  - a screenshot shows the game as its clock stood at some time in
    (img.shown_after, img.taken_at];
  - screenshot(newer_than=t) waits for two frames presented after t first,
    so the one it shows has seen everything sent before t;
  - KeyHold.game_time bounds the game time during which a key was seen held.

VORRINDEL_E2E_KEEP. Each session runs in a temporary folder of its own,
$TMPDIR/vorrindel-e2e-XXXXXXXX (/tmp by default), which holds the game's
working directory (work/, the assets it was given, unless the test gave a
folder of its own), its standard output and error (stdout, stderr), under
Wine, the exit code report_exit.exe wrote down (exit-code), and for a game
with sound its sound server's folder (pulse/: the server's script and log,
the recording as raw 16-bit frames at 44.1 kHz, one channel). stop()
removes the folder unless this environment variable is set (to anything,
even empty): then the folder stays, and stdout() and stderr() go on
reading its files. Set it to read all that a game printed, or the files it
was started with, after a test failed (a failure prints only the last 4000
bytes of each output). The tests never remove a kept folder; delete it by
hand. Under Wine the variable also keeps each session's copy of the Wine
prefix (see wine_launcher.py).
"""

import os
import shutil
import subprocess
import tempfile
import time

from .log import log
from .frame_counter import MS, FrameCounter
from .facts import ASSET_NAMES, BACKGROUND, PUNCH_FRAMES, PUNCH_RATE, PUNCH_SECONDS, WINDOW_SIZE, WINDOW_TITLE
from .errors import HarnessError
from .processes import die_with_parent, end_process
from .pulse import PulseServer, Recording, no_sound_env
from .watched_game import WatchedGame
from .x_display import XDisplay
from .x_server import Xvfb, send_close_request

# A launcher says how a session starts the game's process and how it ends it
# and whatever it started: NativeLauncher here, and wine_launcher.WineLauncher
# for a Windows build under Wine.


class NativeLauncher:
    """Starts the game's executable itself."""

    # How the game's and raylib's lines end on the standard output.
    line_end = b"\n"
    # Bounds (s) on the waits for the window to appear and for the game to
    # end after Escape.
    window_timeout = 30.0
    exit_timeout = 10.0

    def prepare(self, tmp):
        """Make what the game needs to start, in the session's folder `tmp`."""

    def command(self, binary):
        return [binary]

    def env(self, env):
        return env

    def drawn_window(self, session):
        """The X window the game presents its frames into: its own."""
        return session.window

    def exit_code(self, proc):
        """The exit code of the game's process, which has ended."""
        return proc.returncode

    def end(self, proc):
        """Stop the game if it still runs, and everything it started; called
        before the X server stops."""
        end_process(proc, "game")


def prepare_workdir(assets_dir, dest, omit=(), replace=None):
    """Fill `dest` with the game's assets from `assets_dir`, leaving out the
    names in `omit` and writing `replace[name]` (bytes) instead of the file
    for the names given there."""
    replace = replace or {}
    os.makedirs(dest, exist_ok=True)
    for name in ASSET_NAMES:
        if name in omit:
            continue
        target = os.path.join(dest, name)
        if name in replace:
            with open(target, "wb") as f:
                f.write(replace[name])
        elif os.path.exists(os.path.join(assets_dir, name)):
            shutil.copyfile(os.path.join(assets_dir, name), target)
    for name, data in replace.items():
        if name not in ASSET_NAMES:
            with open(os.path.join(dest, name), "wb") as f:
                f.write(data)
    return dest


# The keys the plays press, by their keysyms' names (x_display.py).
KEY_NAMES = {"right": "Right", "left": "Left", "punch": "space", "mute": "m"}


class KeyHold:
    """A key held down and let go: `pressed` and `released` are the
    (before, after) clock readings around the calls that sent the press and
    the release (GameSession.key_down, key_up)."""

    def __init__(self, key, pressed, released):
        self.key = key
        self.pressed = pressed
        self.released = released

    def game_time(self, frames):
        """(shortest, longest) game time during which the game saw the key
        down: the sum of the frame times of the frames that saw it, so a walk
        moves the hen WALK_SPEED times that far.

        Frame j moves by the time from the poll before frame j - 1 to the
        poll before frame j, so the frames that saw the key down together
        move by the time from the last poll before the press arrived to the
        last poll before the release arrived. Each of those polls comes after
        the second-to-last present before its event was sent (frame_counter)
        and before the event arrived, which was within its clock readings."""
        (p0, p1), (r0, r1) = self.pressed, self.released
        before_press, before_release = frames.before(p0, 2), frames.before(r0, 2)
        if before_press is None or before_release is None:
            raise HarnessError("no frames were counted before %s was pressed and released" % self.key)
        shortest = (r0 - p1) - (r1 - before_release)
        longest = (r1 - p0) + (p1 - before_press)
        return shortest, longest

    def __repr__(self):
        return "KeyHold(%s, pressed %.3f..%.3f, released %.3f..%.3f)" % ((self.key,) + self.pressed + self.released)

    @property
    def released_by(self):
        """A time after which the release had reached the game."""
        return self.released[1]

    def describe(self, frames):
        return repr(self)


class GameSession(WatchedGame):
    """One run of the game on its own Xvfb, in its own working directory.

    binary: path of the built `vorrindel`. assets_dir: where the shipped
    assets are (used for the working directory and for sprite colours).
    omit / replace: see prepare_workdir. workdir: use this prepared folder
    instead (then omit/replace are ignored). artifacts: a folder for
    screenshots (save()). name: prefix of the saved files. launcher: how
    the game is started and ended (NativeLauncher when None; WineLauncher
    runs a Windows build under Wine).

    The game's other programs run in a session too (the curve editor):
    title is the exact window title to wait for, args the command-line
    arguments after the program, and first_frame(img) says why a screenshot
    is not yet a frame the program drew (None once it is one), instead of
    the game's own check that the hen stands at its start.

    sound: with it, the game plays into a sound server of the session's
    own, which records all it plays from before the game starts
    (`recording`, a pulse.Recording: every key sent and screenshot taken
    samples the recording's length; recording.stop() ends it and returns
    the track). Without it the game finds no sound server and no sound
    card (pulse.no_sound_env), as on a machine without sound.

    The game's stdout and stderr go to files (never a pipe that could fill
    up); read them with stdout() / stderr().

    start() returns only once the window shows a frame the game drew (see
    not_drawn_reason) and the frame counter `frames` has timed two presents,
    so no test can look at the window before the game has drawn in it.
    scene(), clean_hen() and save() are WatchedGame's, shared with the
    browser page."""

    def __init__(self, binary, assets_dir, omit=(), replace=None, workdir=None, artifacts=None, name="game",
                 window_timeout=None, frame_timeout=30.0, launcher=None, title=WINDOW_TITLE, args=(),
                 first_frame=None, sound=False):
        super().__init__(assets_dir, artifacts, name)
        self.binary = os.path.abspath(binary)
        self.launcher = launcher if launcher is not None else NativeLauncher()
        if window_timeout is None:
            window_timeout = self.launcher.window_timeout
        self.omit = omit
        self.replace = replace
        self.given_workdir = workdir
        self.window_timeout = window_timeout
        self.frame_timeout = frame_timeout
        self.window_title = title
        self.args = list(args)
        self.first_frame = first_frame
        self.frames = None
        self.xvfb = None
        self._xd = None
        self.proc = None
        self.tmp = None
        self.workdir = None
        self.window = None
        self.origin = (0, 0)
        self.size = None
        self.held = set()
        self.returncode = None
        self.sound = sound
        self.pulse = None
        self.recording = None

    # -- lifetime --

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-")
        if self.given_workdir:
            self.workdir = self.given_workdir
        else:
            self.workdir = prepare_workdir(self.assets_dir, os.path.join(self.tmp, "work"), self.omit, self.replace)
        self.launcher.prepare(self.tmp)
        self.xvfb = Xvfb().start()
        if self.sound:
            # Kept before they start, so that stop() ends what a failed start left.
            self.pulse = PulseServer(os.path.join(self.tmp, "pulse"))
            self.pulse.start()
            self.recording = Recording(self.pulse, os.path.join(self.tmp, "pulse", "recording.raw"))
            self.recording.start()
            env = self.pulse.game_env(self.launcher.env(self.xvfb.env))
        else:
            env = no_sound_env(self.launcher.env(self.xvfb.env), self.tmp)
        self._out = open(os.path.join(self.tmp, "stdout"), "wb")
        self._err = open(os.path.join(self.tmp, "stderr"), "wb")
        self.launched_at = time.monotonic()
        self.proc = subprocess.Popen(self.launcher.command(self.binary) + self.args, cwd=self.workdir,
                                     env=env, stdin=subprocess.DEVNULL, stdout=self._out,
                                     stderr=self._err, preexec_fn=die_with_parent)
        log("game started (pid %d) in %s" % (self.proc.pid, self.workdir))
        self.window = self.find_window(self.window_timeout)
        self.geometry()
        self.frames = FrameCounter(self.xvfb.display, self.launcher.drawn_window(self)).start()
        self.wait_first_frame(self.frame_timeout)
        return self

    def wait_first_frame(self, timeout):
        """Screenshots until one is a frame the game drew and two presents
        were timed; returns that screenshot. The window is mapped before the
        game's first frame reaches it."""
        sprites = self.sprites if self.shipped("chicken_idle.png") else None
        def not_yet():
            if not self.alive():
                self.returncode = self.exit_code()
                raise HarnessError("the game exited (code %s) before its first frame" % self.returncode)
            return "%d frame(s) presented" % self.frames.events if self.frames.events < 2 else None

        img = self.first_drawn(sprites, time.monotonic(), timeout, "window", not_yet, self.first_frame)
        log("first frame shown (%d presented)" % self.frames.events)
        return img

    def shipped(self, name):
        """Whether the working directory holds the shipped file `name`."""
        try:
            with open(os.path.join(self.workdir, name), "rb") as a, open(os.path.join(self.assets_dir, name), "rb") as b:
                return a.read() == b.read()
        except OSError:
            return False

    def stop(self):
        """Release held keys, end the game if it still runs and whatever it
        started, stop Xvfb and remove the temporary folder. Safe to call more
        than once."""
        try:
            if self.proc is not None and self.proc.poll() is None and self.xvfb is not None:
                # A signal that ends a test (SIGTERM, the time limit's
                # SIGALRM) may have cut a request on the connection short:
                # the keys are let go over a fresh one.
                self._close_xd()
                for key in list(self.held):
                    try:
                        self.key_up(key)
                    except HarnessError:
                        pass
        finally:
            try:
                if self.proc is not None:
                    if self.proc.poll() is None:
                        log("game still running at teardown; killing it")
                    self.launcher.end(self.proc)
                    if self.returncode is None:
                        self.returncode = self.exit_code()
            finally:
                self._stop_x()

    def _stop_x(self):
        """The rest of stop(), once the game and what it started are gone."""
        try:
            if self.recording is not None:
                self.recording.end()
            if self.pulse is not None:
                self.pulse.stop()
            for f in (getattr(self, "_out", None), getattr(self, "_err", None)):
                if f:
                    f.close()
            self._close_xd()
            if self.frames is not None:
                self.frames.stop()
            if self.xvfb is not None:
                self.xvfb.stop()
        finally:
            # VORRINDEL_E2E_KEEP keeps the folder (see the module's doc).
            if self.tmp and os.environ.get("VORRINDEL_E2E_KEEP") is None:
                # Keep the game's output readable after stop().
                self._stdout_cache = self._read("stdout")
                self._stderr_cache = self._read("stderr")
                shutil.rmtree(self.tmp, ignore_errors=True)
                self.tmp = None

    def _read(self, which):
        cache = getattr(self, "_%s_cache" % which, None)
        if cache is not None:
            return cache
        if not self.tmp:
            return b""
        try:
            with open(os.path.join(self.tmp, which), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def stdout(self):
        """Everything the game wrote to stdout so far (bytes)."""
        return self._read("stdout")

    def stderr(self):
        return self._read("stderr")

    def dump_output(self, limit=4000):
        """Print the tail of the game's output; used when a test fails."""
        for which in ("stdout", "stderr"):
            data = self._read(which)
            if data:
                log("game %s (last %d bytes):\n%s" % (which, limit, data[-limit:].decode(errors="replace")))
        if self.proc is not None and self.proc.poll() is not None:
            log("game exit code: %s" % self.exit_code())

    def on_failure(self):
        """What tells a failed session's cause: the game's output."""
        self.dump_output()

    # -- X helpers --

    @property
    def xd(self):
        """The session's connection to its X server (an XDisplay), opened
        when first needed."""
        if self._xd is None:
            self._xd = XDisplay(self.xvfb.display)
        return self._xd

    def _close_xd(self):
        if self._xd is not None:
            self._xd.close()
            self._xd = None

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def exit_code(self):
        """The game's exit code once it ended (negative: the signal that
        killed it), else None."""
        return None if self.proc.poll() is None else self.launcher.exit_code(self.proc)

    def find_window(self, timeout=30.0):
        """Wait for the window titled exactly as the session was told
        ("Vorrindel", the game's, unless told otherwise) to be mapped and
        return its id."""
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                self.returncode = self.exit_code()
                raise HarnessError("the game exited (code %s) before its window appeared" % self.returncode)
            ids = self.xd.windows_titled(self.window_title, viewable_only=True)
            if ids:
                window = ids[0]
                log("window %d found" % window)
                return window
            if time.monotonic() > deadline:
                raise HarnessError("no visible window titled %r within %.0f s" % (self.window_title, timeout))
            time.sleep(0.1)

    def window_name(self):
        return self.xd.window_name(self.window).strip()

    def geometry(self):
        """The window's absolute position and size, as dict(x, y, width,
        height); remembers them."""
        info = self.xd.geometry(self.window)
        self.origin = (info["x"], info["y"])
        self.size = (info["width"], info["height"])
        return info

    def focus(self):
        """Give the game's window the keyboard focus (there is no window
        manager, so nobody else does); waits until the server confirms."""
        self.xd.focus(self.window, timeout=10.0)

    def key_down(self, key):
        """Press and keep holding a key: a play's key name (KEY_NAMES) or a
        keysym's (Right, Left, space, Escape), or a chord ("ctrl+s"). XTEST
        events go to the focused window. Returns the clock readings (before,
        after) around the call: the game's X connection has the event from
        some time in between on (the call's closing round trip)."""
        key = KEY_NAMES.get(key, key)
        self.sample_sound()
        t0 = time.monotonic()
        self.xd.key(key, down=True)
        self.held.add(key)
        t1 = time.monotonic()
        self.sample_sound()
        return t0, t1

    def key_up(self, key):
        key = KEY_NAMES.get(key, key)
        self.sample_sound()
        t0 = time.monotonic()
        self.xd.key(key, down=False)
        self.held.discard(key)
        t1 = time.monotonic()
        self.sample_sound()
        return t0, t1

    def sample_sound(self):
        """Sample the recording's length, when the session records one
        that still runs: around every key event and after every
        screenshot, so that the times a play judges by have lengths read
        close on either side of them."""
        if self.recording is not None and self.recording.track is None:
            self.recording.sample()

    def mouse_move(self, x, y):
        """Move the pointer to (x, y) of the window (no window manager moves
        it, so its origin from geometry() holds). Returns the clock readings
        around the call, as key_down does: the call returns once the server
        has the pointer there."""
        t0 = time.monotonic()
        self.xd.move_pointer(self.origin[0] + int(x), self.origin[1] + int(y))
        return t0, time.monotonic()

    def mouse_down(self, button=1):
        """Press a mouse button where the pointer is; clock readings as key_down's."""
        t0 = time.monotonic()
        self.xd.button(button, down=True)
        return t0, time.monotonic()

    def mouse_up(self, button=1):
        t0 = time.monotonic()
        self.xd.button(button, down=False)
        return t0, time.monotonic()

    def request_close(self):
        """Ask the window to close, as its close button does (there is no
        window manager to draw one); clock readings as key_down's."""
        t0 = time.monotonic()
        send_close_request(self.xvfb.display, self.window)
        return t0, time.monotonic()

    def release_all(self):
        for key in list(self.held):
            self.key_up(key)

    def hold(self, key, seconds):
        """Hold a key for `seconds`, and at least until a frame has seen it
        down (a press and a release that land between two polls are never
        seen by IsKeyDown); returns a KeyHold."""
        key = KEY_NAMES.get(key, key)
        pressed = self.key_down(key)
        try:
            time.sleep(max(0.0, seconds))
            self.wait_frames(pressed[1])
        finally:
            released = self.key_up(key)
        return KeyHold(key, pressed, released)

    def tap(self, key, seconds=0.1):
        """Press and release a key, held `seconds` and until a frame saw it."""
        return self.hold(key, seconds)

    def wait_frames(self, since, count=2, timeout=15.0):
        """Wait until the game has presented `count` frames after `since` (a
        time.monotonic() reading); returns the time of the last of them. The
        second of two such frames was updated from a poll after `since`."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.frames.wait(since, count, min(0.5, max(0.0, deadline - time.monotonic())))
            if found is not None:
                return found
            if not self.alive():
                raise HarnessError("the game exited (code %s) while waiting for a frame" % self.exit_code())
            if time.monotonic() >= deadline:
                raise HarnessError("the game presented fewer than %d frames in %.0f s" % (count, timeout))

    # -- pixels --

    def screenshot(self, root=False, newer_than=None):
        """Grab the game window (or the whole screen with root=True) as an
        Image. The frame it shows was updated from a poll at some time in
        (img.shown_after, img.taken_at]: after the second-to-last frame
        presented before the grab began (frame_counter), and before the grab
        returned. With newer_than, first wait until two frames were presented
        after that time, so shown_after is later than it."""
        if newer_than is not None:
            self.wait_frames(newer_than)
        started = time.monotonic()
        img = self.xd.image(None if root else self.window)
        img.taken_at = time.monotonic()
        img.started_at = started
        self.sample_sound()
        if self.frames is not None:
            # A millisecond off for the server's timestamps' resolution.
            img.shown_after = self.frames.before(started - MS, 2)
        return img

    # -- ending --

    def wait_exit(self, timeout=None):
        """Wait for the game to end; returns its exit code."""
        if timeout is None:
            timeout = self.launcher.exit_timeout
        try:
            self.proc.wait(timeout=timeout)
            self.returncode = self.exit_code()
        except subprocess.TimeoutExpired:
            raise HarnessError("the game did not exit within %.0f s" % timeout)
        return self.returncode

    def quit(self, timeout=None, release=True):
        """Press Escape (raylib's exit key) and return the exit code; first
        let go of the held keys unless `release` is False. raylib closes on
        the press event itself, however short, so this waits for no frame
        (the game may present none after it)."""
        if release:
            self.release_all()
        self.focus()
        self.key_down("Escape")
        time.sleep(0.05)
        self.key_up("Escape")
        return self.wait_exit(timeout)

    # -- what the plays ask of every platform (see plays.py) --

    # The longest step the bot walks between two looks (s).
    walk_pulse = 0.15

    def frame_count(self):
        return self.frames.events

    def now(self):
        return time.monotonic()

    def title(self):
        return self.window_name()

    def view_checks(self):
        """The window is 1000 x 600, and the screen shows what the window
        draws where the window is."""
        geo = self.geometry()
        root = self.screenshot(root=True)
        inside = root.crop(geo["x"], geo["y"], geo["x"] + geo["width"], geo["y"] + geo["height"])
        return [((geo["width"], geo["height"]) == WINDOW_SIZE,
                 "the window is %dx%d, expected 1000x600" % (geo["width"], geo["height"])),
                (inside.width > 0 and inside.pixel(0, 0) == BACKGROUND,
                 "the window's area on the screen is not the background")]

    def punch_clock(self, tap):
        return PunchClock(self, tap)

    def finish(self):
        """Escape, then the exit code."""
        return self.quit()

    def output(self):
        return self.stdout()

    @property
    def line_end(self):
        return self.launcher.line_end

    def window_closed(self, timeout):
        """Whether the game's window is gone within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while self.xd.windows_titled(self.window_title):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True


class PunchClock:
    """Which punch frames a screenshot may show after a tap of Space.

    The punch begins in the first frame that saw Space, at a poll P after the
    press was sent (tap.pressed[0]) and before the second frame presented
    after it was (begun_by). From there the punch frame a frame draws is
    10 per second of the game time since P, frame 8 being the standing hen
    again; a screenshot's frame was updated from a poll in (shown_after,
    taken_at]. SLACK covers the game's reading of its clock a moment before
    its poll, and the server's millisecond timestamps."""

    SLACK = 0.005

    def __init__(self, game, tap):
        self.begun_after = tap.pressed[0]
        self.begun_by = game.wait_frames(tap.pressed[1]) + MS
        self.over = self.begun_by + PUNCH_SECONDS
        # Let go after the punch could have ended: Space may have started another.
        self.late = tap.released[1] >= self.begun_after + PUNCH_SECONDS
        # By then a punch that a late release started again is over too.
        self.calm = tap.released[1] + 2 * PUNCH_SECONDS

    def allowed(self, img):
        """The looks (("punch", i) or "idle") that img may show."""
        lo = img.shown_after - self.begun_by - self.SLACK
        hi = img.taken_at - self.begun_after + self.SLACK
        allowed = {"idle"} if lo < 0 else set()
        for i in range(max(0, int(PUNCH_RATE * lo)), int(PUNCH_RATE * max(0.0, hi)) + 1):
            allowed.add(("punch", i) if i < PUNCH_FRAMES else "idle")
        return allowed

    def describe(self, img):
        return "%.3f..%.3f s after the press" % (img.shown_after - self.begun_after, img.taken_at - self.begun_after)
