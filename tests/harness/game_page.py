"""Drive the game's WebAssembly page in headless Chromium: real key events,
real pixels, and every time judged on the page's own clock.

    with GamePage(page_dir, assets_dir, artifacts=..., name="walk") as game:
        img = game.screenshot()                 # after the first drawn frame
        walk = game.hold("ArrowRight", 1.0)
        after = game.screenshot(newer_than=walk.released)
        lo, hi = walk.game_time(game.frames)    # seconds of game time it walked

Time. A script added before the page's own (TIMING_SCRIPT) wraps
window.requestAnimationFrame and records performance.now() when each
animation-frame callback starts and when it returns, and listens (capturing,
on window, ahead of GLFW's listeners) to every keydown and keyup the page
receives. All times here are those readings, in seconds of the page's clock
(performance.now() / 1000, counted from the navigation); the game reads the
same clock (raylib's GetTime is glfwGetTime, which is performance.now()).

Game frames. The page runs a game frame only in the animation frames where
one is due, 60 a second (every one on a 60 Hz display, every other one on
120 Hz), and says how many it has run (Module.gameFrames), so the script
marks each animation frame that ran one. "Frame" below means a game frame,
numbered from 1 among those; an animation frame that let the game rest reads
no clock and draws nothing, and the canvas keeps showing the last game
frame.

How the game uses that clock, per frame k (one animation-frame callback
that ran emscripten's main loop and the game): BeginDrawing and
EndDrawing each read the clock; the frame time GetFrameTime() returns in
frame k is E(k-1) - E(k-2), E(j) being frame j's last reading, in
EndDrawing. E(j) lies within frame j's callback: s(j) <= E(j) <= e(j). Key
events come between callbacks (JavaScript runs one task at a time), so frame
k sees a key as it stood when its callback started. It follows that
  - the frames that saw a key held are those starting between its keydown
    and its keyup, F..L, and they moved the hen by 160 px/s times
    E(L-1) - E(F-2), which lies in [s(L-1) - e(F-2), e(L-1) - s(F-2)]
    (Hold.game_time); a frame that ran within the one reading of the clock
    that a keydown or keyup reads (a game frame often takes under its
    0.1 ms) may have come on either side of it, so the longest of those
    times counts it in, the shortest out;
  - what frame k draws stands as the game's clock stood at E(k-1): a coin
    falls 200 px/s times the difference of those between two frames.

Screenshots are Page.captureScreenshot (over the page's DevTools
connection, see browser.py) clipped to the canvas's bounding rectangle. Chromium answers one
by forcing a new animation frame of the page and copying it, so what it
shows is the game frame drawn last by an animation frame after the last one
counted before the request (a0) and no later than the last one counted
after the answer (a1). With G(a) the game frames among the first a
animation frames, that is frame k with G(a0 + 1) <= k <= G(a1) = n1, whose
clock stood in [s(k0 - 1), e(n1 - 1)] = [img.shown_after, img.taken_at]
for k0 = G(a0 + 1); where every animation frame runs the game, k0 is n0 + 1
(n0 = G(a0), the frames counted before the request). Where a timer drives
the animation frames (DISPLAY_SCRIPT), they are not the browser's own, and
the new frame a screenshot forces may be drawn before the next of them:
there k0 is G(a0). The driver tests (browser_tests.py driver, and
driver_120hz on a timer-driven page) check that claim
against a page that writes each frame's number into its pixels. Measured on
this machine over 200 screenshots each idle, with every core busy and on
two cores, the frame shown was always at least n0 + 2, and at most n1: one
in 4 to 12 was frame n1 itself, so the upper bound has no frame to spare.
A screenshot takes about 0.1 s (Chromium draws a new frame for it), so one
spans some 5 frames at 60 per second.

Keys go in with Input.dispatchKeyEvent; the page's own record of an event
is what a key_down or key_up waits for, not the browser's answer, which on
a busy machine has come up to 10 s after the page's listeners ran (the key
events go out without waiting for it: Tab.send_key).

With a pad (stand_in_pad.py), the plays' keys go to a stand-in gamepad
instead: its d-pad or its left stick, and its bottom face button. The game
reads a pad in EndDrawing, at the end of a frame, and acts on it in the
next frame's update; a change is taken as made at the end of the game
frame whose poll first read it (the page's own record of the calls), so
that, as for a key, the frames that started after it are those that acted
on it, and every time above holds as it stands.
"""

import bisect
import json
import os
import time

from serve_page import PageServer

from . import browser
from .errors import HarnessError
from .facts import PUNCH_FRAMES, PUNCH_RATE, PUNCH_SECONDS, WINDOW_SIZE
from .image import image_from_png
from .stand_in_pad import BOTTOM_FACE, DPAD_LEFT, DPAD_RIGHT, SCRIPT as PAD_SCRIPT, STICK_X, STICK_Y, StandInPad
from .watched_game import WatchedGame

# Runs in every document before its own scripts. performance.now and
# requestAnimationFrame are taken before the page can replace them.
TIMING_SCRIPT = r"""
(() => {
  if (window.__vorrindelTiming) return;
  const now = performance.now.bind(performance);
  const rec = {frames: [], games: 0, keys: [], firstDrawn: null, contexts: []};
  Object.defineProperty(window, "__vorrindelTiming", {value: rec});
  // The game frames the page has run, as it counts them (Module.gameFrames);
  // null on a page that keeps no count, which runs one in every animation frame.
  function gameFrames() {
    const m = window.Module;
    return m && typeof m.gameFrames === "number" ? m.gameFrames : null;
  }
  // WebGL contexts the page makes, to tell its first drawn frame.
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    const ctx = getContext.call(this, type, ...rest);
    if (ctx && /webgl/.test(String(type)) && !rec.contexts.includes(ctx)) rec.contexts.push(ctx);
    return ctx;
  };
  // Whether a context's drawing buffer holds anything but its initial black:
  // one pixel near its top left, read right after the frame drew it.
  function drawn() {
    for (const gl of rec.contexts) {
      const fb = gl.getParameter(gl.FRAMEBUFFER_BINDING);
      const pack = gl.PIXEL_PACK_BUFFER_BINDING !== undefined ? gl.getParameter(gl.PIXEL_PACK_BUFFER_BINDING) : null;
      if (fb) gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      if (pack) gl.bindBuffer(gl.PIXEL_PACK_BUFFER, null);
      const px = new Uint8Array(4);
      gl.readPixels(2, gl.drawingBufferHeight - 3, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      if (fb) gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      if (pack) gl.bindBuffer(gl.PIXEL_PACK_BUFFER, pack);
      if (px[0] || px[1] || px[2]) return true;
    }
    return false;
  }
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return raf.call(window, function (stamp) {
      const start = now();
      const before = gameFrames();
      try {
        return callback(stamp);
      } finally {
        const end = now();
        const after = gameFrames();
        const ran = after === null || after !== before ? 1 : 0;
        rec.games += ran;
        rec.frames.push(start, end, ran);
        if (ran && rec.firstDrawn === null && rec.contexts.length && drawn())
          rec.firstDrawn = {time: end, frame: rec.games};
      }
    });
  };
  for (const type of ["keydown", "keyup"])
    window.addEventListener(type, e => rec.keys.push([type, now(), e.keyCode, e.key, e.code, e.repeat]), true);
})();
"""

# Runs before TIMING_SCRIPT, which then wraps it: the page's animation frames
# come PERIOD ms apart, as on a display of that refresh rate, in place of the
# headless browser's own 60 a second. Timer-driven (a headless browser has no
# display to follow), so the rate reached falls short by a few per cent and
# jitters by a millisecond: judge by the frames recorded, never by the rate
# asked for. A frame that ran long is followed at the next tick due after it,
# as a display's next refresh would be.
DISPLAY_SCRIPT = r"""
(() => {
  const period = PERIOD;
  const now = performance.now.bind(performance);
  const timer = window.setTimeout.bind(window);
  let waiting = new Map(), ids = 0, due = null;
  function tick() {
    const callbacks = waiting;
    waiting = new Map();
    const stamp = now();
    for (const callback of callbacks.values()) {
      try { callback(stamp); } catch (e) { timer(() => { throw e; }); }
    }
    const t = now();
    due += period * Math.max(1, Math.ceil((t - due) / period));
    timer(tick, due - t);
  }
  window.requestAnimationFrame = function (callback) {
    waiting.set(++ids, callback);
    if (due === null) {
      due = now() + period;
      timer(tick, period);
    }
    return ids;
  };
  window.cancelAnimationFrame = function (id) { waiting.delete(id); };
})();
"""


def display_script(hz):
    """DISPLAY_SCRIPT for a display of `hz` refreshes a second."""
    return DISPLAY_SCRIPT.replace("PERIOD", repr(1000.0 / hz))


# Seconds a wait for the page (a frame, a key event) may take before it
# fails. Far more than it ever takes on a quiet machine: pinned to two of
# this machine's 16 cores, where every browser's SwiftShader keeps 16 worker
# threads spinning, a page has gone 15 s without a frame and a screenshot
# has taken 18 s.
STALL = 60.0

# The page's canvas: the one the game draws on.
CANVAS = "document.getElementById('canvas') || document.querySelector('canvas')"


# The keys the plays press, as a keyboard's events name them.
KEY_NAMES = {"right": "ArrowRight", "left": "ArrowLeft", "punch": "Space"}
# The page's touch-pad buttons (their element ids) that press those keys.
PAD_BUTTONS = {"ArrowRight": "right", "ArrowLeft": "left", "Space": "punch"}
# How far a stand-in stick leans to walk: well past the game's half-way dead zone, not all the
# way, and a little up, as a thumb pushes; and where it rests, a little off centre.
STICK_WALK = (0.8, 0.3)
STICK_REST = (0.05, -0.04)

# The viewport the plays see the page in, in CSS pixels: the canvas fills
# its width at 1000 x 600, one CSS pixel per pixel of its drawing buffer,
# with the page's 40-px band under it.
PLAY_VIEWPORT = (1000, 640)


class PageError(HarnessError):
    """A bounded wait on the page ran out, or the page is not as expected."""


class Frames:
    """The game frames the page has run, as recorded by TIMING_SCRIPT:
    starts[i], ends[i] are game frame i + 1's callback start and return (page
    seconds). Frames are numbered from 1, as counts: frame n is the n-th.
    games_by[a] is how many game frames the first a animation frames ran
    (animation frames that let the game rest count in it, in
    refresh_starts and in refreshes() only)."""

    def __init__(self, page):
        self.page = page
        self.starts = []
        self.ends = []
        self.games_by = [0]
        self.refresh_starts = []  # every animation frame's callback start
        self.keys = []  # (type, time, keyCode, key, code, repeat)
        self.first_drawn = None

    def refresh(self):
        """Fetch what the page recorded since the last refresh; returns the
        frame count."""
        got = self.page.tab.evaluate(
            "(() => { const r = window.__vorrindelTiming; if (!r) return null;"
            " return {f: r.frames.slice(%d), k: r.keys.slice(%d), d: r.firstDrawn}; })()" %
            (3 * self.refreshes(), len(self.keys)))
        if got is None:
            raise PageError("the page has no frame recorder (TIMING_SCRIPT did not run)")
        f = got["f"]
        for start, end, ran in zip(f[0::3], f[1::3], f[2::3]):
            self.refresh_starts.append(start / 1000.0)
            if ran:
                self.starts.append(start / 1000.0)
                self.ends.append(end / 1000.0)
            self.games_by.append(len(self.starts))
        self.keys.extend([k[0], k[1] / 1000.0] + k[2:] for k in got["k"])
        if got["d"] is not None:
            self.first_drawn = (got["d"]["time"] / 1000.0, got["d"]["frame"])
        return len(self.starts)

    @property
    def events(self):
        """How many frames the page has run so far (asks the page)."""
        return self.refresh()

    def count(self):
        return len(self.starts)

    def refreshes(self):
        """How many animation frames the page has run (as of the last
        refresh), game frames or not."""
        return len(self.games_by) - 1

    def start(self, n):
        """Frame n's callback start (n from 1)."""
        return self.starts[n - 1]

    def end(self, n):
        return self.ends[n - 1]

    def first_after(self, t):
        """The number of the first frame whose callback surely started after
        t, or None if none has yet (as of the last refresh).

        The clock is coarsened to 0.1 ms, so an event and the next frame's
        start can read alike, as a touch handled right before the frame's
        callbacks does. A frame that reads the time of an event as its start
        and ended later came after the event, since no event comes during a
        callback; only one that also ended then (a callback under 0.1 ms, as
        a game frame often is) may have come on either side of it. Here it
        is taken to have come before; Hold.frames_maybe_seen lets it be
        either."""
        i = bisect.bisect_left(self.starts, t)
        while i < len(self.starts) and self.starts[i] == t and self.ends[i] <= t:
            i += 1
        return i + 1 if i < len(self.starts) else None

    def last_before(self, t):
        """The number of the last frame whose callback surely started before
        t (0 if none): one that reads t as its start came after the event, or
        may have (see first_after)."""
        return bisect.bisect_left(self.starts, t)

    def intervals(self):
        return [b - a for a, b in zip(self.starts, self.starts[1:])]


class Hold:
    """A key held from its keydown to its keyup as the page received them
    (page seconds). `pressed` and `released` are those times."""

    def __init__(self, key, pressed, released):
        self.key = key
        self.pressed = pressed
        self.released = released

    def frames_seen(self, frames):
        """(F, L): the first and last frame that surely saw the key down."""
        first = frames.first_after(self.pressed)
        last = frames.last_before(self.released)
        if first is None or last < first:
            raise PageError("no frame saw %s held (pressed %.4f, released %.4f)" %
                            (self.key, self.pressed, self.released))
        return first, last

    def frames_maybe_seen(self, frames):
        """(F', L'): the first and last frame that may have seen the key
        down: frames_seen's, and a frame before F or after L that read the
        clock alike with the press or the release from its start to its end
        and so may have come on either side of it (see Frames.first_after)."""
        first = frames.last_before(self.pressed) + 1
        after = frames.first_after(self.released)
        return first, (after - 1 if after is not None else frames.count())

    def game_time(self, frames):
        """(shortest, longest) game time the key was seen held: the frames
        F..L that saw it move by E(L-1) - E(F-2) of frame time (see the
        module's doc); the shortest over the frames that surely saw it, the
        longest over all that may have."""
        first, last = self.frames_seen(frames)
        early, late = self.frames_maybe_seen(frames)
        if early < 3:
            raise PageError("%s was pressed before the page's third frame" % self.key)
        return (frames.start(last - 1) - frames.end(first - 2), frames.end(late - 1) - frames.start(early - 2))

    def __repr__(self):
        return "Hold(%s, %.4f..%.4f)" % (self.key, self.pressed, self.released)

    @property
    def released_by(self):
        """The page time the release was received at: every frame that
        started after it saw the key up."""
        return self.released

    def describe(self, frames):
        """The hold and the frames that saw it."""
        try:
            return "%r, frames %r" % (self, self.frames_seen(frames))
        except PageError:
            return "%r, seen by no frame" % self


class GamePage(WatchedGame):
    """The page in `page_dir` (its index.html), served on 127.0.0.1 and shown
    in a headless Chromium of its own, started once the page has drawn its
    first frame (see wait_first_frame).

    assets_dir: the game's shipped assets, for the sprites' colours and
    frames. artifacts: where save() and a failure's screenshot and log go;
    name: their prefix. first_frame_timeout: seconds allowed to the first
    drawn frame. init_scripts: scripts of the test's own, run in every
    document before the page's scripts (and before TIMING_SCRIPT, so that
    an animation frame of theirs is none of the record's). scene(),
    clean_hen() and save() are WatchedGame's, shared with the desktop
    session."""

    # Seconds between clean_hen's looks (a screenshot of the page takes
    # about 0.1 s itself).
    look_pause = 0.02
    # The page's clock counts from the navigation, before the game's script
    # has even loaded.
    launched_at = 0.0

    def __init__(self, page_dir, assets_dir, artifacts=None, name="page", first_frame_timeout=60.0,
                 window=(1200, 800), page="index.html", expect_hen=True, viewport=PLAY_VIEWPORT, scale=1.0,
                 touch=False, browser_args=(), display_hz=None, init_scripts=(), pad=None):
        super().__init__(assets_dir, artifacts, name)
        self.page_dir = os.path.abspath(page_dir)
        self.first_frame_timeout = first_frame_timeout
        self.window = window
        self.page = page
        self.expect_hen = expect_hen
        # The viewport (CSS pixels) and its device pixels per CSS pixel; with
        # touch, a touch screen (the plays' keys then go in through the
        # page's touch pad). Not a phone's browser ("mobile"), whose zoom
        # the clipped, scaled screenshots do not follow: with the page's
        # viewport of the device's width it lays the page out the same.
        self.viewport = viewport
        self.scale = scale
        self.touch = touch
        self.browser_args = tuple(browser_args)
        # With display_hz, the page's animation frames come that many times a
        # second (DISPLAY_SCRIPT) instead of the browser's 60.
        self.display_hz = display_hz
        self.init_scripts = tuple(init_scripts)
        # With pad ("dpad" or "stick"), a stand-in gamepad, connected once the game runs: the
        # plays' keys then go to its d-pad or its left stick, and its bottom face button.
        self.pad = pad
        self.stand_in_pad = None
        self.touches = {}  # key -> (touch id, x, y) of each touch held on a pad button
        self._touch_ids = 0
        self.server = None
        self.browser = None
        self.tab = None
        self.frames = None
        self.clip = None
        self.capture_scale = 1.0
        self.held = set()
        self.last_image = None
        self.notes = []
        self._clock = None  # (monotonic, page) of one reading, for now()

    # -- lifetime --

    def start(self):
        # The page's file, without the query its address may add.
        path = os.path.join(self.page_dir, self.page.split("?")[0])
        if not os.path.exists(path):
            raise PageError("no page at %s" % path)
        # Kept before they start, so that stop() ends whatever part started.
        self.server = PageServer(self.page_dir)
        self.server.start()
        self.browser = browser.Browser(size=self.window, extra_args=self.browser_args)
        self.browser.start()
        self.log("%s (session %d), DevTools on port %d, page served on port %d" %
                 (self.browser.version.get("product"), self.browser.sid, self.browser.port, self.server.port))
        self.tab = self.browser.tab
        if self.display_hz:
            self.tab.add_script_on_new_document(display_script(self.display_hz))
        for script in self.init_scripts:
            self.tab.add_script_on_new_document(script)
        if self.pad:
            self.tab.add_script_on_new_document(PAD_SCRIPT)
        self.tab.add_script_on_new_document(TIMING_SCRIPT)
        self.tab.call("Emulation.setDeviceMetricsOverride", {
            "width": self.viewport[0], "height": self.viewport[1], "deviceScaleFactor": self.scale,
            "mobile": False})
        if self.touch:
            self.tab.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.frames = Frames(self)
        self.tab.navigate(self.server.url + self.page)
        self.wait_first_frame(self.first_frame_timeout)
        if self.pad:
            # A browser reports a pad once a button of it is pressed; raylib counts it from the
            # announcement on.
            self.stand_in_pad = StandInPad(self.tab)
            self.log("stand-in pad connected at %.4f" % self.stand_in_pad.connect())
        return self

    def stop(self):
        """Close the browser (held keys go with it) and stop the server. Safe
        to call more than once."""
        try:
            if self.tab is not None and self.tab.inputs_sent:
                waited, what = self.tab.longest_answer
                self.log("%d input events; the longest wait for an answer: %.1f ms (the %s)" %
                         (self.tab.inputs_sent, 1000 * waited, what))
            if self.browser is not None:
                self.browser.close()
        finally:
            if self.server is not None:
                self.server.stop()

    def log(self, text):
        line = "[browser %7.2f] %s" % (time.monotonic() - _T0, text)
        self.notes.append(line)
        print(line, flush=True)

    def on_failure(self):
        """Save the last screenshot (a fresh one if the page still answers)
        and a log: the test's notes, the page's console, the frame pacing,
        the server's requests, the browser's log entries for the page, the
        DevTools commands still unanswered and Chromium's standard error."""
        if not self.artifacts:
            return
        os.makedirs(self.artifacts, exist_ok=True)
        img = None
        if self.tab is not None and self.clip is not None:
            try:
                img = image_from_png(self.tab.capture(self.clip, timeout=10.0, scale=self.capture_scale))
            except Exception:  # the page or the browser may be the trouble
                img = None
        img = img or self.last_image
        if img is not None:
            self.save(img, "failed")
        parts = ["== test\n" + "\n".join(self.notes)]
        if self.tab is not None:
            parts.append("== console\n" + self.tab.console_text(timeout=10.0))
        if self.frames is not None and self.frames.starts:
            iv = sorted(self.frames.intervals()) or [0.0]
            parts.append("== frames\n%d frames over %.2f s; intervals median %.1f ms, max %.1f ms; keys %r" %
                         (len(self.frames.starts), self.frames.starts[-1] - self.frames.starts[0],
                          1000 * iv[len(iv) // 2], 1000 * iv[-1], self.frames.keys))
            # The frames around each key event: what judged the holds.
            for event in self.frames.keys:
                n = self.frames.first_after(event[1]) or self.frames.count() + 1
                near = range(max(1, n - 4), min(self.frames.count(), n + 3) + 1)
                parts[-1] += "\n%s %d at %.4f: %s" % (event[0], event[2], event[1], ", ".join(
                    "%d %.4f..%.4f" % (k, self.frames.start(k), self.frames.end(k)) for k in near))
        if self.stand_in_pad is not None:
            try:
                parts.append("== stand-in pad\nevents %r\nsamples %r" %
                             (self.stand_in_pad.events(), self.tab.evaluate("window.__vorrindelPad.rec.samples")))
            except Exception:  # the page may be the trouble
                pass
        if self.server is not None:
            parts.append("== requests\n" + "\n".join("%s %s %s" % r for r in self.server.requests))
        if self.tab is not None:
            parts.append("== browser log (but the console)\n" + self.tab.log_text())
            devtools = self.tab.devtools
            parts.append("== DevTools\n%s\nunanswered: %s" % (
                "the connection broke: %s" % devtools.broken if devtools.broken else "the connection is open",
                ", ".join("%s (%.1f s)" % w for w in devtools.unanswered()) or "none"))
        if self.browser is not None:
            parts.append("== chromium\n" + self.browser.log_tail(20000))
        path = os.path.join(self.artifacts, "%s-failed.log" % self.name)
        with open(path, "w") as f:
            f.write("\n\n".join(parts) + "\n")
        print("failure artifacts in %s" % self.artifacts, flush=True)

    # -- readiness --

    def canvas_info(self):
        """The canvas's drawing-buffer size, its bounding rectangle in
        document coordinates and the viewport's size."""
        return self.tab.evaluate(
            "(() => { const c = %s; if (!c) return null; const r = c.getBoundingClientRect();"
            " return {width: c.width, height: c.height, x: r.left + scrollX, y: r.top + scrollY,"
            " w: r.width, h: r.height, vw: innerWidth, vh: innerHeight, dpr: devicePixelRatio}; })()" % CANVAS)

    def wait_first_frame(self, timeout):
        """Screenshots of the canvas until one shows a frame the game drew
        (scene.not_drawn_reason: the background wherever no coin can be,
        and the hen at its start) and at least two frames were recorded;
        returns that screenshot. Until its first frame the canvas shows the
        page's black."""
        since = time.monotonic()
        deadline = since + timeout
        info = None
        while info is None:
            info = self.canvas_info()
            if info is None:
                if time.monotonic() > deadline:
                    raise PageError("the page has no canvas after %.0f s" % timeout)
                time.sleep(0.05)
        if info["x"] < 0 or info["y"] < 0 or info["x"] + info["w"] > info["vw"] or info["y"] + info["h"] > info["vh"]:
            raise PageError("the canvas %r does not fit the %dx%d viewport" % (info, info["vw"], info["vh"]))
        self.clip = (info["x"], info["y"], info["w"], info["h"])
        # Screenshots are drawn at the drawing buffer's size, however large
        # the canvas is shown: the game's own pixels, one for one.
        self.capture_scale = info["width"] / float(info["w"] * info["dpr"])
        if not self.exact_view():
            # Shown at a scale and place of fractions of a pixel (a touch
            # screen's band under the canvas in the plays' viewport, say), the
            # canvas's edges blend into the page in a screenshot, whose size
            # Chromium rounds one way or the other by version (999.99 px is
            # 1000 in one, 999 in another): the page's own reading of its
            # canvas tells its first drawn frame instead.
            deadline = since + timeout
            while self.frames.refresh() < 3 or self.frames.first_drawn is None:
                if time.monotonic() > deadline:
                    raise PageError("the page drew no frame within %.0f s (%d frames run)" %
                                    (timeout, self.frames.count()))
                time.sleep(0.05)
            self.log("first frame drawn (%d frames run, first drawn at %s)" %
                     (self.frames.count(), self.frames.first_drawn))
            return None
        sprites = self.sprites if self.expect_hen and self.sprites.hen_only else None
        img = self.first_drawn(sprites, since, timeout, "canvas",
                               lambda: "%d frame(s) run" % self.frames.count() if self.frames.count() < 3 else None)
        self.log("first frame shown (%d frames run, first drawn at %s)" % (self.frames.count(), self.frames.first_drawn))
        return img

    def exact_view(self):
        """Whether screenshots show the drawing buffer pixel for pixel: the
        canvas shown at a whole number of device pixels per pixel of its
        buffer, at whole device pixels of the viewport."""
        x, y, w, _ = self.clip
        scale = w * self.scale / WINDOW_SIZE[0]
        return all(abs(v - round(v)) < 1e-6 for v in (scale, x * self.scale, y * self.scale)) and round(scale) >= 1

    # -- time --

    def now(self):
        """About the page's clock now, for pacing loops only (never for
        judging): a reading's page time moved on by the monotonic clock."""
        if self._clock is None:
            before = time.monotonic()
            t = self.tab.evaluate("performance.now()") / 1000.0
            self._clock = (before, t)
        return self._clock[1] + time.monotonic() - self._clock[0]

    def wait_frames(self, since, count=1, timeout=STALL):
        """Wait until `count` frames have started after `since` (page time)
        and returned; returns the number of the last of them."""
        deadline = time.monotonic() + timeout
        while True:
            self.frames.refresh()
            first = self.frames.first_after(since)
            if first is not None and self.frames.count() >= first + count - 1:
                return first + count - 1
            if time.monotonic() > deadline:
                raise PageError("the page ran fewer than %d frames in %.0f s after %.3f" % (count, timeout, since))
            time.sleep(0.005)

    # -- keys --

    def _key(self, kind, key):
        """Send one key event and wait until the page has received it, by the
        page's own record; returns the page time it was received at. The
        browser's answer to the dispatch is not waited for (it can lag the
        page by seconds on a busy machine, which would stretch a held key);
        a failed one raises from a later key event."""
        if self.pad and key in PAD_BUTTONS:
            return self._pad_key(kind, key)
        known = len(self.frames.keys)
        if self.touch and key in PAD_BUTTONS:
            self._touch_pad(kind, key)
        else:
            self.tab.send_key(kind, key)
        received = self._received(known, "key" + kind, key)
        if received is None:
            raise PageError("the page received no key%s of %s within %.0f s (got %r)" %
                            (kind, key, STALL, self.frames.keys[known:]))
        return received

    def _received(self, known, want, key):
        """The page time of the first `want` event ("keydown", "keyup") of
        `key` in the page's record after its first `known` events, once it is
        there; None if it is not within STALL."""
        code = browser.KEYS[key]["windowsVirtualKeyCode"]
        deadline = time.monotonic() + STALL
        while True:
            self.frames.refresh()
            for event in self.frames.keys[known:]:
                if event[0] == want and event[2] == code:
                    return event[1]
            if time.monotonic() > deadline:
                return None
            time.sleep(0.005)

    def _pad_key(self, kind, key):
        """Press or let go the stand-in pad's control for `key`; returns the
        end of the game frame whose poll first read it (see the module's
        doc), once the page has recorded that frame."""
        held = {k for k in self.held if k in PAD_BUTTONS}
        (held.add if kind == "down" else held.discard)(key)
        version = self.stand_in_pad.set(*self._pad_state(held))
        deadline = time.monotonic() + STALL
        while True:
            read = self.stand_in_pad.sampled(version)
            if read is not None:
                # The first game frame to end at or after the read holds it: a read lies
                # within a game frame, and frames are milliseconds apart.
                self.frames.refresh()
                i = bisect.bisect_left(self.frames.ends, read)
                if i < len(self.frames.ends):
                    return self.frames.ends[i]
            if time.monotonic() > deadline:
                raise PageError("the page did not read the stand-in pad's %s of %s within %.0f s" %
                                (kind, PAD_BUTTONS[key], STALL))
            time.sleep(0.005)

    def _pad_state(self, held):
        """The stand-in pad's buttons and axes for the plays' keys `held`."""
        right, left, punch = (KEY_NAMES[name] in held for name in ("right", "left", "punch"))
        buttons = {BOTTOM_FACE: 1.0 if punch else 0.0}
        axes = {}
        if self.pad == "dpad":
            buttons.update({DPAD_RIGHT: 1.0 if right else 0.0, DPAD_LEFT: 1.0 if left else 0.0})
        else:
            # One way at a time, right first, as the game takes both held.
            x, y = STICK_WALK if right or left else STICK_REST
            axes = {STICK_X: -x if left and not right else x, STICK_Y: y}
        return buttons, axes

    def plug_pad(self):
        """Connect the stand-in pad (again), holding nothing; returns the
        page time of its announcement."""
        self.stand_in_pad.set(*self._pad_state(set()))
        return self.stand_in_pad.connect()

    def unplug_pad(self):
        """Disconnect the stand-in pad, whatever it holds; returns the page
        time after which no frame acts on anything it held."""
        self.held -= set(PAD_BUTTONS)
        return self.stand_in_pad.disconnect()

    def pad_button(self, name):
        """The touch-pad button `name` ("left", "right", "punch") as the page
        lays it out: its centre in viewport CSS pixels, whether it is shown,
        and its accessible name; None if the page has no such button."""
        return self.tab.evaluate(
            "(() => { const b = document.getElementById(%s); if (!b) return null;"
            " const r = b.getBoundingClientRect();"
            " return {x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height,"
            " shown: !b.hidden && r.width > 0 && getComputedStyle(b).display !== 'none',"
            " label: b.getAttribute('aria-label'), tag: b.tagName}; })()" % json.dumps(name))

    def _touch_pad(self, kind, key):
        """A touch put on the pad button that presses `key`, or lifted off it;
        the other touches held stay where they are."""
        if kind == "down":
            button = self.pad_button(PAD_BUTTONS[key])
            if not button or not button.get("shown"):
                raise PageError("the page shows no %s button to touch: %r" % (PAD_BUTTONS[key], button))
            self._touch_ids += 1
            self.touches[key] = (self._touch_ids, button["x"], button["y"])
            self.tab.send_touch("touchStart", list(self.touches.values()), "touch on %s" % PAD_BUTTONS[key])
        else:
            self._lift(key, "lift off %s" % PAD_BUTTONS[key])

    def _lift(self, key, what):
        # Chromium's touchEnd lifts the touches it lists, the others staying;
        # one that lists none lifts the last.
        lifted = self.touches.pop(key, None)
        if lifted is not None:
            self.tab.send_touch("touchEnd", [lifted] if self.touches else [], what)

    def slide_touch(self, key, x, y):
        """Move the touch held for `key` to (x, y) in viewport CSS pixels
        without lifting it; returns the page time of the key's release if
        the page let go of the key for it (within STALL), else None."""
        touch_id = self.touches[key][0]
        self.touches[key] = (touch_id, x, y)
        known = len(self.frames.keys)
        self.tab.send_touch("touchMove", list(self.touches.values()), "slide on %s" % PAD_BUTTONS[key])
        released = self._received(known, "keyup", key)
        if released is not None:
            self.held.discard(key)
        return released

    def lift_touch(self, key):
        """Lift the touch held for `key` (after slide_touch let go of the
        key) and wait for the browser's answer, which comes once the page
        has handled the lift."""
        self._lift(key, "lift for %s" % PAD_BUTTONS[key])
        self.held.discard(key)
        if not self.tab.wait_answers(STALL):
            raise PageError("the browser did not answer the lift of the touch for %s within %.0f s" % (key, STALL))

    def key_down(self, key):
        """Press a key: a play's key name (KEY_NAMES) or one of the keys the
        browser module knows; returns the page time the page received it."""
        key = KEY_NAMES.get(key, key)
        t = self._key("down", key)
        self.held.add(key)
        return t

    def key_up(self, key):
        key = KEY_NAMES.get(key, key)
        t = self._key("up", key)
        self.held.discard(key)
        return t

    def release_all(self):
        for key in list(self.held):
            self.key_up(key)

    def hold(self, key, seconds):
        """Hold a key for about `seconds` of wall time, and at least until a
        frame has seen it down; returns a Hold."""
        key = KEY_NAMES.get(key, key)
        pressed = self.key_down(key)
        try:
            time.sleep(max(0.0, seconds))
            self.wait_frames(pressed, 1)
        finally:
            released = self.key_up(key)
        self.frames.refresh()
        return Hold(key, pressed, released)

    def tap(self, key, seconds=0.1):
        return self.hold(key, seconds)

    # -- pixels --

    def screenshot(self, newer_than=None):
        """The canvas as an Image. img.first / img.last are the numbers of
        the earliest and latest frame it may show; img.shown_after and
        img.taken_at bound the game clock of the frame it shows (see the
        module's doc). With newer_than (page time), first wait for a frame
        that started after it, so the frame shown has seen every key event
        before it and its clock stands past it."""
        if newer_than is not None:
            self.wait_frames(newer_than, 1)
        self.frames.refresh()
        before = self.frames.refreshes()
        png = self.tab.capture(self.clip, scale=self.capture_scale)
        after = self.frames.refresh()
        img = image_from_png(png)
        img.first, img.last = 1, after
        if after == 0:
            # Nothing drawn yet: the canvas shows the page's black.
            img.shown_after = img.taken_at = None
        elif self.frames.refreshes() <= before:
            raise PageError("no animation frame ran while a screenshot was taken (animation frame %d before and "
                            "after): the page has stopped running frames" % before)
        else:
            # The game frame the first animation frame after the request left
            # on the canvas, or a later one; on a page whose animation frames
            # a timer drives, the last one before the request, or a later one
            # (see the module's doc).
            lead = 0 if self.display_hz else 1
            img.first = max(1, self.frames.games_by[before + lead])
            # Frame k shows the game's clock at E(k-1); frame 1 has no
            # frame before it, and a clock past 0.
            img.shown_after = self.frames.start(img.first - 1) if img.first >= 2 else 0.0
            img.taken_at = self.frames.end(after - 1) if after >= 2 else self.frames.end(after)
        img.started_at = img.shown_after
        self.last_image = img
        return img

    # -- what the plays ask of every platform (see plays.py) --

    # The longest step the bot walks between two looks (s): a screenshot of
    # the page takes about 0.1 s, more on a busy machine, so the bot walks
    # further between looks to get under a coin in time.
    walk_pulse = 0.4
    # How the game's lines end in the console's messages, joined (output).
    line_end = b"\n"

    def focus(self):
        """The page has the focus already (focus emulation)."""

    def frame_count(self):
        return self.frames.refresh()

    def title(self):
        return self.tab.evaluate("document.title")

    def view_checks(self):
        """The canvas's drawing buffer is 1000 x 600, shown at that size in
        CSS pixels, one device pixel each."""
        info = self.canvas_info()
        return [((info["width"], info["height"]) == WINDOW_SIZE,
                 "the canvas's drawing buffer is %dx%d, expected 1000x600" % (info["width"], info["height"])),
                ((info["w"], info["h"]) == WINDOW_SIZE and info["dpr"] == 1,
                 "the canvas is shown at %gx%g CSS px (device pixel ratio %g), expected 1000x600 at 1" %
                 (info["w"], info["h"], info["dpr"]))]

    def punch_clock(self, tap):
        return PagePunchClock(self.frames, tap)

    def thrown(self):
        """The texts of the exceptions the page threw so far."""
        return [e["text"] for e in self.tab.console if e["kind"] == "exception"]

    def finish(self):
        """A page cannot end the game: it only must not have thrown. No exit
        code (None)."""
        thrown = self.thrown()
        if thrown:
            raise PageError("the page threw: %r" % thrown)
        return None

    def output(self):
        """What the game printed to its standard output: each line is one
        console.log message, joined with line ends again (a text printed
        without a line end comes out with the next line)."""
        return b"".join(e["text"].encode() + b"\n" for e in self.tab.console
                        if e["kind"] == "console" and e["level"] == "log")


class PagePunchClock:
    """Which punch frames a screenshot may show after a tap of Space, by the
    page's frames: see punch_looks."""

    # Slack on page-clock bounds: performance.now() is coarsened to 0.1 ms,
    # and the game sums float frame times.
    SLACK = 0.0002

    def __init__(self, frames, tap):
        self.frames = frames
        self.begun, _ = tap.frames_seen(frames)
        # The frame before it, where it read the clock alike with the press,
        # may have come after the press and begun the punch itself.
        self.may_begin, _ = tap.frames_maybe_seen(frames)
        self.over = frames.start(self.begun) + PUNCH_SECONDS
        # Let go after the punch could have ended: Space may have started another.
        self.late = tap.released - tap.pressed >= PUNCH_SECONDS - 0.1
        # By then a punch that a late release started again is over too.
        self.calm = tap.released + 2 * PUNCH_SECONDS

    def allowed(self, img):
        """What img may show of the punch that frame `begun` (the first that
        saw Space) began, or `may_begin`: a set of ("punch", i) and "idle".

        Frame F = begun draws punch frame 0; frame k > F draws punch frame
        trunc(10 x (E(k-1) - E(F-1))) while that is below 8, and the
        standing hen from then on; E(j) lies in frame j's callback. Before F
        the hen stands."""
        allowed = set()
        for begun in range(self.may_begin, self.begun + 1):
            allowed |= self.allowed_from(img, begun)
        return allowed

    def allowed_from(self, img, begun):
        """allowed(), for the punch begun in frame `begun`."""
        frames = self.frames
        allowed = set()
        for k in range(img.first, img.last + 1):
            if k < begun:
                allowed.add("idle")
            elif k == begun:
                allowed.add(("punch", 0))
            else:
                lo = frames.start(k - 1) - frames.end(begun - 1) - self.SLACK
                hi = frames.end(k - 1) - frames.start(begun - 1) + self.SLACK
                for i in range(max(0, int(PUNCH_RATE * lo)), int(PUNCH_RATE * hi) + 1):
                    allowed.add(("punch", i) if i < PUNCH_FRAMES else "idle")
        return allowed

    def describe(self, img):
        began = "%d" % self.begun if self.may_begin == self.begun else "%d or %d" % (self.may_begin, self.begun)
        return "frames %d..%d (the punch began in frame %s)" % (img.first, img.last, began)


_T0 = time.monotonic()


def measure_page(page_dir, play_seconds=10.0, warmup_seconds=1.0, play=None, page="index.html",
                 window=(1200, 800), timeout=60.0, browser_args=(), mark=None, display_hz=None):
    """Start Chromium on the page in `page_dir` (served on 127.0.0.1, in a
    browser of its own) and measure it, for benchmarks. Returns a dict:

      first_frame_s    page-clock seconds from the start of the navigation
                       (the document's time origin) to the end of the first
                       animation frame after which the page's WebGL canvas
                       holds a non-black pixel near its top left, read back
                       right after that frame; None if none did within
                       `timeout` (then every other figure is None too)
      first_frame_n    that frame's number among the game frames (1 = the
                       page's first)
      mark_s           with `mark`, the startTime of the page's first
                       performance mark of that name, in the same seconds
                       (None if the page set none by the end)
      cpu_s            CPU seconds (user + system) of all the browser's
                       processes over the stretch of play: every process
                       below the browser's guard, their own time and their
                       reaped children's (see browser_guard.cpu_seconds)
      play_s           the stretch's length in page seconds
      frames           animation frames run during the stretch
      game_frames      game frames run during the stretch (the page's
                       count, Module.gameFrames; every animation frame
                       on a page that keeps none)
      cpu_per_s        cpu_s / play_s

    The stretch starts `warmup_seconds` after the first drawn frame and
    lasts `play_seconds`; `play`, if given, is called as play(tab, seconds)
    and should drive the page for that long (tab.key("down", "ArrowRight"),
    say: browser.Tab); without it the page runs untouched. Nothing else
    runs in the browser meanwhile (no screenshots, no polling), and this
    process's own work (the file server) and the guard's are not
    counted. browser_args are more Chromium switches; with display_hz the
    page's animation frames come that many times a second (DISPLAY_SCRIPT)
    instead of the browser's 60. The browser, its
    profile and the server are gone when this returns."""
    empty = {"first_frame_s": None, "first_frame_n": None, "mark_s": None, "cpu_s": None, "play_s": None,
             "frames": None, "game_frames": None, "cpu_per_s": None}
    with PageServer(page_dir) as server, browser.Browser(size=window, extra_args=browser_args) as chromium:
        tab = chromium.tab
        if display_hz:
            tab.add_script_on_new_document(display_script(display_hz))
        tab.add_script_on_new_document(TIMING_SCRIPT)
        tab.navigate(server.url + page, timeout=timeout)
        deadline = time.monotonic() + timeout
        drawn = None
        while drawn is None and time.monotonic() < deadline:
            drawn = tab.evaluate("window.__vorrindelTiming && window.__vorrindelTiming.firstDrawn")
            if drawn is None:
                time.sleep(0.02)
        if drawn is None:
            return empty
        time.sleep(warmup_seconds)
        count = "window.__vorrindelTiming.frames.length / 3, window.__vorrindelTiming.games"
        n0, g0, t0 = tab.evaluate("[%s, performance.now()]" % count)
        cpu0 = chromium.cpu_seconds()
        if play is not None:
            play(tab, play_seconds)
        else:
            time.sleep(play_seconds)
        cpu1 = chromium.cpu_seconds()
        n1, g1, t1 = tab.evaluate("[%s, performance.now()]" % count)
        result = dict(empty, first_frame_s=drawn["time"] / 1000.0, first_frame_n=drawn["frame"], cpu_s=cpu1 - cpu0,
                      play_s=(t1 - t0) / 1000.0, frames=n1 - n0, game_frames=g1 - g0)
        result["cpu_per_s"] = result["cpu_s"] / result["play_s"]
        if mark:
            at = tab.evaluate("(() => { const m = performance.getEntriesByName(%s, 'mark'); "
                              "return m.length ? m[0].startTime : null; })()" % json.dumps(mark))
            result["mark_s"] = at / 1000.0 if at is not None else None
        return result
