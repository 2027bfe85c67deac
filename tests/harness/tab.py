"""The browser's page as the tests drive it, over its one DevTools connection
(devtools.py):

    tab = Tab(devtools)
    tab.add_script_on_new_document("window.x = 1")
    tab.navigate("http://127.0.0.1:8000/index.html")   # waits for its load event
    tab.evaluate("document.title")
    tab.key("down", "ArrowRight")         # a real key event (see KEYS), answered
    tab.send_key("up", "ArrowRight")      # the same, not waiting for the answer
    tab.wait_answers(60.0)                # every event sent so answered
    png = tab.capture(clip)               # PNG bytes; harness.image reads them

What the page says comes as events, subscribed to once: console calls
(Runtime.consoleAPICalled), uncaught exceptions and promise rejections
(Runtime.exceptionThrown), the browser's own log entries for the page
(Log.entryAdded: failed requests, interventions...), its documents' load
(Page.lifecycleEvent) and its crash (Inspector.targetCrashed, .detached),
after which every call fails at once.
"""

import base64
import json
import threading
import time

from .devtools import CALL_TIMEOUT, BrowserError

# Keys: what a real keyboard's events carry. GLFW's web backend (emscripten's
# library_glfw.js) reads only keyCode, which Chromium takes from
# windowsVirtualKeyCode; pages of other kinds read key and code.
KEYS = {
    "ArrowLeft": {"key": "ArrowLeft", "code": "ArrowLeft", "windowsVirtualKeyCode": 37},
    "ArrowRight": {"key": "ArrowRight", "code": "ArrowRight", "windowsVirtualKeyCode": 39},
    "ArrowUp": {"key": "ArrowUp", "code": "ArrowUp", "windowsVirtualKeyCode": 38},
    "ArrowDown": {"key": "ArrowDown", "code": "ArrowDown", "windowsVirtualKeyCode": 40},
    "Space": {"key": " ", "code": "Space", "windowsVirtualKeyCode": 32, "text": " "},
    "Escape": {"key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27},
    "KeyF": {"key": "f", "code": "KeyF", "windowsVirtualKeyCode": 70, "text": "f"},
    "KeyM": {"key": "m", "code": "KeyM", "windowsVirtualKeyCode": 77, "text": "m"},
}


def key_params(kind, name):
    """Input.dispatchKeyEvent's parameters for one real key event: kind
    "down" or "up", name a key of KEYS. A press of a key that types text
    (Space) is a keyDown with its text, as a keyboard's is; the others are
    rawKeyDown."""
    fields = dict(KEYS[name])
    text = fields.pop("text", None)
    params = dict(fields, nativeVirtualKeyCode=fields["windowsVirtualKeyCode"])
    if kind == "down":
        params["type"] = "keyDown" if text else "rawKeyDown"
        if text:
            params["text"] = params["unmodifiedText"] = text
    elif kind == "up":
        params["type"] = "keyUp"
    else:
        raise ValueError("key kind %r" % kind)
    return params


def _json_like(value):
    return value if isinstance(value, str) else json.dumps(value)


def _preview_text(preview):
    """An object's shallow preview (console arguments carry one) as JSON-like
    text: {"a": 1, "b": Array(2)}, [1, 2, 3]."""
    parts = []
    for prop in preview.get("properties", ()):
        value = prop.get("value", prop.get("type"))
        value = json.dumps(value) if prop.get("type") == "string" else value
        parts.append(value if preview.get("subtype") == "array" else "%s: %s" % (json.dumps(prop["name"]), value))
    if preview.get("overflow"):
        parts.append("...")
    return ("[%s]" if preview.get("subtype") == "array" else "{%s}") % ", ".join(parts)


def remote_text(obj):
    """A console argument or a thrown value (a DevTools RemoteObject) as
    text: a string as it is, an Error as its stack, an object as its
    preview, anything else as JavaScript would print it."""
    kind = obj.get("type")
    if "unserializableValue" in obj:  # NaN, Infinity, -0, 10n
        return obj["unserializableValue"]
    if kind == "undefined":
        return "undefined"
    if "value" in obj:
        return _json_like(obj["value"])
    if obj.get("subtype") == "error":
        return obj.get("description", "Error")
    if obj.get("preview") and kind == "object":
        return _preview_text(obj["preview"])
    return obj.get("description", kind or "?")


def exception_text(details):
    """Runtime.exceptionThrown's exceptionDetails as one text: "Uncaught" or
    "Uncaught (in promise)" and the value thrown (an Error's stack)."""
    text = details.get("text") or "Uncaught"
    if details.get("exception"):
        return "%s %s" % (text, remote_text(details["exception"]))
    return "%s at %s:%s:%s" % (text, details.get("url", "?"), details.get("lineNumber", "?"),
                               details.get("columnNumber", "?"))


class Tab:
    """The page of the browser, over `devtools` (a DevTools connection to
    it).

    console: every console message and uncaught exception of the pages shown
    so far, each a dict(kind, level, text, time) with time in seconds since
    the epoch; kinds are "console", "exception" and "browser" (the page
    crashed). log: the browser's log entries for the page, the same way
    (kind "log"). inputs_sent and longest_answer: how many input events went
    out without waiting (send_key, send_touch), and the longest wait for the
    answer to one (seconds, and which event)."""

    def __init__(self, devtools):
        self.devtools = devtools
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._console = []
        self._log = []
        self._lifecycle = set()  # (loaderId, name) of the documents' lifecycle events
        self.inputs_sent = 0
        self.longest_answer = (0.0, None)
        self._unanswered = 0
        self._input_errors = []
        devtools.on("Runtime.consoleAPICalled", self._on_console)
        devtools.on("Runtime.exceptionThrown", self._on_exception)
        devtools.on("Log.entryAdded", self._on_log)
        devtools.on("Page.lifecycleEvent", self._on_lifecycle)
        devtools.on("Inspector.targetCrashed", self._on_crash)
        devtools.on("Inspector.detached", self._on_detached)
        devtools.on_broken(self._on_broken)
        answers = [devtools.send(method, params) for method, params in (
            ("Inspector.enable", {}), ("Page.enable", {}), ("Page.setLifecycleEventsEnabled", {"enabled": True}),
            ("Runtime.enable", {}), ("Log.enable", {}),
            # Headless pages are never really in front; without this a page
            # can see itself blurred, and GLFW lets go of every held key on a
            # blur.
            ("Emulation.setFocusEmulationEnabled", {"enabled": True}))]
        for answer in answers:
            answer.wait(CALL_TIMEOUT)

    # -- commands --

    def call(self, method, params=None, timeout=None):
        """One DevTools command; its result (a dict). With `timeout`,
        BrowserError once that many seconds passed without an answer (for a
        failure's artifacts, where the browser may be what hangs); else
        CALL_TIMEOUT bounds it."""
        return self.devtools.call(method, params, CALL_TIMEOUT if timeout is None else timeout)

    def add_script_on_new_document(self, source):
        """Run `source` in every document this tab loads from now on, before
        any of the document's own scripts."""
        return self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})["identifier"]

    def navigate(self, url, timeout=30.0):
        """Go to `url` and wait for the new document's load event."""
        result = self.call("Page.navigate", {"url": url}, timeout)
        if result.get("errorText"):
            raise BrowserError("navigating to %s failed: %s" % (url, result["errorText"]))
        # The load of this navigation's document: one of the document left
        # behind carries another loader id.
        loaded = (result.get("loaderId"), "load")
        deadline = time.monotonic() + timeout
        with self._changed:
            while result.get("loaderId") and loaded not in self._lifecycle:
                if self.devtools.broken:
                    raise BrowserError("%s did not finish loading: %s" % (url, self.devtools.broken))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("%s did not finish loading within %.0f s" % (url, timeout))
                self._changed.wait(left)
        return result

    def evaluate(self, expression, await_promise=False, timeout=None):
        """The value of a JavaScript expression (JSON-able values only);
        BrowserError if it threw (timeout: see call)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise}, timeout)
        if "exceptionDetails" in result:
            d = result["exceptionDetails"]
            raise BrowserError("evaluating %r threw: %s %s" % (expression[:200], d.get("text", ""),
                                                                d.get("exception", {}).get("description", "")))
        return result.get("result", {}).get("value")

    def capture(self, clip, timeout=None, scale=1):
        """A PNG (bytes) of the part clip = (x, y, width, height) of the page,
        in CSS pixels from the top left of the document, drawn at `scale`
        times its size in device pixels."""
        x, y, w, hgt = clip
        result = self.call("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": w, "height": hgt, "scale": scale},
            "fromSurface": True, "captureBeyondViewport": False, "optimizeForSpeed": True}, timeout)
        return base64.b64decode(result["data"])

    # -- input --

    def key(self, kind, name):
        """Dispatch one real key event and wait for the browser's answer (see
        key_params)."""
        self.call("Input.dispatchKeyEvent", key_params(kind, name))

    def send_key(self, kind, name):
        """Dispatch one real key event without waiting for the browser's
        answer, which comes once the page has handled it (seconds late on a
        busy machine); a failed one raises from a later send or
        wait_answers."""
        self._send_input("Input.dispatchKeyEvent", key_params(kind, name), "%s of %s" % (kind, name))

    def send_touch(self, kind, points, what):
        """Dispatch one touch event without waiting for the browser's answer
        (as send_key): kind "touchStart" or "touchMove" with every touch then
        on the screen, "touchEnd" with those lifted (none for the last one),
        each as (id, x, y) in CSS pixels of the viewport; `what` names it in
        errors."""
        self._send_input("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"id": i, "x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1}
                                          for i, x, y in points]}, what)

    def wait_answers(self, timeout=30.0):
        """Wait up to `timeout` seconds for the answers to every input event
        sent so far (send_key, send_touch); raise the first failure among
        them (BrowserError). Returns whether all have been answered."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while self._unanswered and not self._input_errors:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._changed.wait(left)
            if self._input_errors:
                raise self._input_errors[0]
            return self._unanswered == 0

    def _send_input(self, method, params, what):
        with self._lock:
            if self._input_errors:
                raise self._input_errors[0]
            self._unanswered += 1
            self.inputs_sent += 1
        answer = self.devtools.send(method, params, what, on_answer=self._input_answered)
        # One that could not even be sent fails here.
        if answer.done() and answer.error is not None:
            raise answer.error

    def _input_answered(self, answer):
        with self._changed:
            self._unanswered -= 1
            waited = answer.answered_at - answer.sent_at
            if answer.error is not None:
                self._input_errors.append(answer.error)
            elif waited > self.longest_answer[0]:
                self.longest_answer = (waited, answer.what)
            self._changed.notify_all()

    # -- what the page says --

    def _record(self, into, entry):
        with self._lock:
            into.append(entry)

    def _on_console(self, params):
        self._record(self._console, {"kind": "console", "level": params.get("type", "log"),
                                     "text": " ".join(remote_text(a) for a in params.get("args", ())),
                                     "time": params.get("timestamp", 0) / 1000.0})

    def _on_exception(self, params):
        self._record(self._console, {"kind": "exception", "level": "error",
                                     "text": exception_text(params.get("exceptionDetails", {})),
                                     "time": params.get("timestamp", 0) / 1000.0})

    def _on_log(self, params):
        entry = params.get("entry", {})
        where = " (%s)" % entry["url"] if entry.get("url") else ""
        self._record(self._log, {"kind": "log", "level": entry.get("level"), "source": entry.get("source"),
                                 "text": entry.get("text", "") + where, "time": entry.get("timestamp", 0) / 1000.0})

    def _on_lifecycle(self, params):
        with self._changed:
            self._lifecycle.add((params.get("loaderId"), params.get("name")))
            self._changed.notify_all()

    def _on_crash(self, params):
        self._record(self._console, {"kind": "browser", "level": "error", "text": "the page crashed",
                                     "time": time.time()})
        self.devtools.break_off("the page crashed")

    def _on_detached(self, params):
        self.devtools.break_off("DevTools was detached from the page (%s)" % params.get("reason"))

    def _on_broken(self, why):
        with self._changed:
            self._changed.notify_all()

    @property
    def console(self):
        with self._lock:
            return list(self._console)

    def console_text(self, timeout=None):
        """All console entries as lines "kind level: text". `timeout` is
        unused: the entries came as events, and nothing is asked of a page
        that may hang."""
        return "\n".join("%s %s: %s" % (e["kind"], e["level"], e["text"]) for e in self.console)

    @property
    def log(self):
        with self._lock:
            return list(self._log)

    def log_text(self):
        """The browser's log entries for the page as lines "level source:
        text (url)"."""
        return "\n".join("%s %s: %s" % (e["level"], e["source"], e["text"]) for e in self.log)
