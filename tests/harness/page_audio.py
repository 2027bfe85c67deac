"""What the page plays, heard in the page itself: every audio connection to a
context's destination is also tapped, and the tap is read in every
animation frame.

    game = GamePage(..., init_scripts=(TAP_SCRIPT,))
    audio = PageAudio(game)
    audio.refresh().contexts          # each AudioContext the page made, and when
    heard = audio.listen(frame)       # what the tap read from game frame `frame` on

TAP_SCRIPT runs before the page's own scripts (GamePage's init_scripts). It
wraps AudioContext, so every context the page makes is recorded with the
page time, the game frame (Module.gameFrames) and whether the browser had
counted a gesture (navigator.userActivation.hasBeenActive) when it was
made; and AudioNode.prototype.connect, so a node connected to a context's
destination is connected as well to one AnalyserNode of that context. In
every animation frame (the browser's own requestAnimationFrame, taken
before the harness's TIMING_SCRIPT wraps it, so these frames are none of
its record) it reads each analyser's last FFT_SIZE samples and records
(page time, game frame, context, peak, context state, context time).

What the tap reads is the context's signal before the browser's output,
which --mute-audio silences: the tests hear the page with the machine's
sound off. Silence is exact zeros there; a sound of the game peaks near 0.5
(the sounds' own level, tools/sounds/make_sounds.py). HEARD is the peak that
counts as a sound.

An analyser holds only its last FFT_SIZE samples (0.74 s at the 44.1 kHz
the game's device opens at), so two readings further apart than that, in
the context's own time, leave a stretch of sound unread: listen() says
where, and a test judges silence or sound only where every moment was read
(a busy machine's page can go seconds without an animation frame).
"""

import time

from .errors import HarnessError

# Samples each analyser holds: the most an AnalyserNode takes.
FFT_SIZE = 32768
# A peak at or above this (-40 dBFS) is a sound.
HEARD = 0.01
# How long, in the context's time and in game frames, listen() listens after
# the game frame that would play a sound: the game's sounds are heard some 5
# frames after it (ScriptProcessor buffers of a few tens of ms, on the page's
# thread), and last under 0.25 s.
LISTEN_SECONDS = 1.0
LISTEN_FRAMES = 30
# How much less than FFT_SIZE samples two readings may stand apart and still
# have read everything between them: the main thread's context time and the
# analyser's samples may be a render quantum or two apart.
COVER_SLACK = 0.05
# Seconds a wait on the page's sound may take: as game_page.STALL.
STALL = 60.0

TAP_SCRIPT = r"""
(() => {
  if (window.__vorrindelAudio) return;
  const now = performance.now.bind(performance);
  const raf = window.requestAnimationFrame.bind(window);
  const connect = AudioNode.prototype.connect;
  const Original = window.AudioContext;
  const rec = {contexts: [], samples: [], states: []};
  Object.defineProperty(window, "__vorrindelAudio", {value: rec});
  function gameFrame() {
    const m = window.Module;
    return m && typeof m.gameFrames === "number" ? m.gameFrames : 0;
  }
  function gestured() {
    const a = navigator.userActivation;
    return a ? a.hasBeenActive : null;
  }
  // The state a context made now starts in, by a context the page never sees.
  Object.defineProperty(rec, "probe", {value: () => {
    const context = new Original();
    const state = context.state;
    context.close();
    return state;
  }});
  const taps = [];
  function tap_of(context) {
    let tap = taps.find(t => t.context === context);
    if (tap) return tap;
    const analyser = context.createAnalyser();
    analyser.fftSize = FFT_SIZE;
    tap = {context: context, analyser: analyser, data: new Float32Array(FFT_SIZE), index: taps.length};
    taps.push(tap);
    rec.contexts.push({made: now() / 1000, frame: gameFrame(), gestured: gestured(), state: context.state,
                       rate: context.sampleRate, tapped: null});
    context.addEventListener("statechange", () => {
      rec.states.push([now() / 1000, gameFrame(), tap.index, context.state]);
    });
    return tap;
  }
  if (Original) {
    window.AudioContext = class AudioContext extends Original {
      constructor(...args) {
        super(...args);
        tap_of(this);
      }
    };
  }
  AudioNode.prototype.connect = function (target, output, ...rest) {
    const result = connect.call(this, target, output, ...rest);
    if (target instanceof AudioDestinationNode) {
      const tap = tap_of(target.context);
      connect.call(this, tap.analyser, output || 0);
      const made = rec.contexts[tap.index];
      if (made.tapped === null) made.tapped = now() / 1000;
    }
    return result;
  };
  function sample() {
    raf(sample);
    for (const tap of taps) {
      if (tap.context.state === "closed") continue;
      tap.analyser.getFloatTimeDomainData(tap.data);
      let peak = 0;
      for (let i = 0; i < tap.data.length; ++i) {
        const v = tap.data[i] < 0 ? -tap.data[i] : tap.data[i];
        if (v > peak) peak = v;
      }
      rec.samples.push(now() / 1000, gameFrame(), tap.index, peak, tap.context.state, tap.context.currentTime);
    }
  }
  raf(sample);
})();
""".replace("FFT_SIZE", str(FFT_SIZE))


class Sample:
    """One reading of a context's tap: page time (s), the game frames run
    by then, the context's index, the peak of its last FFT_SIZE samples,
    its state and its own time (currentTime, s)."""

    __slots__ = ("time", "frame", "context", "peak", "state", "ctime")
    FIELDS = 6

    def __init__(self, time, frame, context, peak, state, ctime):
        self.time, self.frame, self.context = time, frame, context
        self.peak, self.state, self.ctime = peak, state, ctime

    def __repr__(self):
        return "Sample(%.4f, frame %d, context %d, peak %.4f, %s at %.3f)" % (
            self.time, self.frame, self.context, self.peak, self.state, self.ctime)


class Listening:
    """What listen() read: `samples` from the start of its window (`start`,
    context seconds) to `end`; `heard`, those that read a sound; `gaps`, the
    stretches (context seconds) no reading covered."""

    def __init__(self, start, end, samples, gaps):
        self.start, self.end, self.samples, self.gaps = start, end, samples, gaps
        self.heard = [s for s in samples if s.peak >= HEARD]

    def describe(self):
        loud = ", ".join("frame %d peak %.3f" % (s.frame, s.peak) for s in self.heard[:5]) or "nothing"
        return "context time %.3f..%.3f, %d readings (frames %s..%s), heard %s%s" % (
            self.start, self.end, len(self.samples), self.samples[0].frame if self.samples else "-",
            self.samples[-1].frame if self.samples else "-", loud,
            "; unread %s" % ", ".join("%.3f..%.3f" % g for g in self.gaps) if self.gaps else "")


class PageAudio:
    """What TAP_SCRIPT recorded in `game`'s page (a GamePage): contexts
    (dicts: made, frame, gestured, state, rate, tapped: page seconds or
    None), samples (Sample) and states (context state changes: time, frame,
    context, state)."""

    def __init__(self, game):
        self.game = game
        self.contexts = []
        self.samples = []
        self.states = []

    def refresh(self):
        n = Sample.FIELDS
        got = self.game.tab.evaluate(
            "(() => { const r = window.__vorrindelAudio; if (!r) return null;"
            " return {c: r.contexts, s: r.samples.slice(%d), t: r.states.slice(%d)}; })()" %
            (n * len(self.samples), len(self.states)))
        if got is None:
            raise HarnessError("the page has no audio tap (TAP_SCRIPT did not run)")
        self.contexts = got["c"]
        s = got["s"]
        self.samples.extend(Sample(*s[i:i + n]) for i in range(0, len(s), n))
        self.states.extend(got["t"])
        return self

    def probe(self):
        """The state an audio context made in the page now starts in
        ("suspended" where the browser waits for a gesture)."""
        return self.game.tab.evaluate("window.__vorrindelAudio.probe()")

    def playing(self):
        """The index of the one context the page plays into (the one whose
        destination something was connected to); HarnessError if none or
        more than one."""
        tapped = [i for i, c in enumerate(self.contexts) if c["tapped"] is not None]
        if len(tapped) != 1:
            raise HarnessError("the page plays into %d audio contexts, expected one: %s" %
                               (len(tapped), self.summary()))
        return tapped[0]

    def heard(self, samples=None):
        """The samples that read a sound (a peak of HEARD or more)."""
        return [s for s in (self.samples if samples is None else samples) if s.peak >= HEARD]

    def wait_quiet(self, timeout=STALL):
        """Wait until the last reading of every context is silent: nothing
        sounded in the FFT_SIZE samples before it."""
        deadline = time.monotonic() + timeout
        while True:
            self.refresh()
            last = {}
            for s in self.samples:
                last[s.context] = s
            if all(s.peak < HEARD for s in last.values()):
                return
            if time.monotonic() > deadline:
                raise HarnessError("the page's sound did not fall silent within %.0f s: %s" % (timeout,
                                                                                             self.summary()))
            time.sleep(0.02)

    def listen(self, frame, until_heard=False, seconds=LISTEN_SECONDS, frames=LISTEN_FRAMES, timeout=STALL):
        """What the context the page plays into sounded from game frame
        `frame` on: from its last reading before that frame ran, for
        `seconds` of the context's time and at least `frames` game frames
        (a Listening); with until_heard, only until a reading hears a sound.
        HarnessError when the window did not pass within `timeout` seconds
        (a context that does not run: its time stands still)."""
        index = self.refresh().playing()
        rate = self.contexts[index]["rate"]
        reach = FFT_SIZE / float(rate) - COVER_SLACK
        deadline = time.monotonic() + timeout
        while True:
            self.refresh()
            mine = [s for s in self.samples if s.context == index]
            before = [s for s in mine if s.frame < frame]
            start = before[-1].ctime if before else 0.0
            window = [s for s in mine if s.frame >= frame and s.ctime >= start]
            heard = until_heard and any(s.peak >= HEARD for s in window)
            if heard or window and window[-1].ctime >= start + seconds and window[-1].frame >= frame + frames:
                break
            if time.monotonic() > deadline:
                raise HarnessError("listening from game frame %d, the page's sound did not run %.1f s and %d frames "
                                   "within %.0f s (its context is %s at %.3f s): %s" % (
                                       frame, seconds, frames, timeout, mine[-1].state if mine else "unread",
                                       mine[-1].ctime if mine else 0.0, self.summary()))
            time.sleep(0.02)
        end = window[-1].ctime
        gaps = []
        covered = start
        for s in window:
            if s.ctime - reach > covered:
                gaps.append((covered, s.ctime - reach))
            covered = max(covered, s.ctime)
        return Listening(start, end, window, gaps)

    def summary(self):
        """The contexts, the state changes and where the readings heard
        sounds, for a failure's message."""
        loud = []
        for s in self.heard():
            if loud and loud[-1][1] + 1 >= s.frame:
                loud[-1][1] = s.frame
                loud[-1][2] = max(loud[-1][2], s.peak)
            else:
                loud.append([s.frame, s.frame, s.peak])
        return "contexts %r, state changes %r, sounds read in game frames %s (%d readings)" % (
            self.contexts, self.states, ", ".join("%d..%d peak %.3f" % tuple(l) for l in loud) or "none",
            len(self.samples))
