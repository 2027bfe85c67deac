"""A gamepad for the page, where a headless browser has none: a script run
before the page's own puts a standard-mapping pad in place of
navigator.getGamepads, and the harness presses its buttons and leans its
stick from DevTools.

    pad = StandInPad(tab)           # the script must already be in place (SCRIPT)
    pad.connect()                   # gamepadconnected: raylib counts the pad from then on
    version = pad.set({15: 1.0}, {0: 0.0})   # d-pad right down
    t = pad.sampled(version)        # page time the game's poll first read it, or None

When the page reads the pad. The browser never tells a page that a pad's
buttons moved: raylib asks navigator.getGamepads() once a game frame, in
EndDrawing, after the frame's update, and the next frame's update acts on
what it got. The script records the page time of the first call that
returned each new state of the pad (samples); a change made between two
game frames is read by the next game frame's poll and acted on by the frame
after it. The game learns of a connect or a disconnect at once, from the
event's listener.

Chromium will not make a GamepadEvent around a stand-in pad, so the
announcements are plain Events carrying a `gamepad` property, which is all
emscripten's listeners read.
"""

import json

SCRIPT = r"""
(() => {
  if (window.__vorrindelPad) return;
  const now = performance.now.bind(performance);
  // The standard layout: 17 buttons (0 the bottom face button, 14 and 15 the d-pad's left and
  // right), 4 axes (0 and 1 the left stick's x and y).
  const buttons = new Array(17).fill(0);
  const axes = [0, 0, 0, 0];
  const rec = {connected: false, version: 0, samples: [], events: []};
  let sampled = -1;
  let timestamp = now();
  // A fresh object on every call, as a browser gives: the page sees a change only by asking again.
  function pad(connected) {
    return {id: "Stand-in pad (STANDARD GAMEPAD Vendor: 045e Product: 028e)", index: 0,
            connected: connected, mapping: "standard", timestamp: timestamp, axes: axes.slice(),
            buttons: buttons.map(v => ({pressed: v > 0.5, touched: v > 0, value: v})),
            vibrationActuator: null};
  }
  function getGamepads() {
    if (rec.connected && sampled !== rec.version) {
      sampled = rec.version;
      rec.samples.push([now(), sampled]);
    }
    return [rec.connected ? pad(true) : null, null, null, null];
  }
  Object.defineProperty(Navigator.prototype, "getGamepads", {value: getGamepads, configurable: true, writable: true});
  function announce(type) {
    const e = new Event(type);
    Object.defineProperty(e, "gamepad", {value: pad(rec.connected)});
    window.dispatchEvent(e);
    rec.events.push([type, now(), rec.version]);
  }
  Object.defineProperty(window, "__vorrindelPad", {value: {
    rec: rec,
    connect() { rec.connected = true; ++rec.version; announce("gamepadconnected"); return rec.version; },
    disconnect() { rec.connected = false; ++rec.version; announce("gamepaddisconnected"); return rec.version; },
    set(pressed, leaned) {
      for (const i in pressed) buttons[i] = pressed[i];
      for (const i in leaned) axes[i] = leaned[i];
      timestamp = now();
      rec.events.push(["set", timestamp, ++rec.version, JSON.stringify([pressed, leaned])]);
      return rec.version;
    }
  }});
})();
"""

# The standard layout's buttons and axes that the game reads.
BOTTOM_FACE = 0
DPAD_LEFT = 14
DPAD_RIGHT = 15
STICK_X = 0
STICK_Y = 1


class StandInPad:
    """The stand-in pad of the page in `tab` (SCRIPT added before the
    navigation)."""

    def __init__(self, tab):
        self.tab = tab

    def _call(self, expression):
        return self.tab.evaluate("window.__vorrindelPad.%s" % expression)

    def connect(self):
        """Plug the pad in; returns the page time of its announcement."""
        self._call("connect()")
        return self.events()[-1][1] / 1000.0

    def disconnect(self):
        """Unplug it, whatever it holds; returns the page time of the
        announcement, after which no frame reads anything held."""
        self._call("disconnect()")
        return self.events()[-1][1] / 1000.0

    def set(self, buttons=None, axes=None):
        """Set buttons ({index: value 0..1}) and axes ({index: -1..1}); the
        rest stay. Returns the pad's new version, for sampled()."""
        return self._call("set(%s, %s)" % (json.dumps({str(k): v for k, v in (buttons or {}).items()}),
                                          json.dumps({str(k): v for k, v in (axes or {}).items()})))

    def sampled(self, version):
        """The page time (s) of the first read of the pad at `version` or
        later, None if the page has not read it yet."""
        got = self.tab.evaluate("(() => { const s = window.__vorrindelPad.rec.samples;"
                                " for (const [t, v] of s) if (v >= %d) return t; return null; })()" % version)
        return None if got is None else got / 1000.0

    def events(self):
        """Every change and announcement so far: [what, page ms, version, ...]."""
        return self._call("rec.events")
