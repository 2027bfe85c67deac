"""One DevTools connection to a page of the browser: commands sent over one
WebSocket and answered in any order, and the page's events.

    devtools = DevTools("ws://127.0.0.1:PORT/devtools/page/ID")
    devtools.on("Runtime.consoleAPICalled", record)   # record(params), on the reader thread
    answer = devtools.send("Input.dispatchKeyEvent", params)   # returns at once
    result = devtools.call("Runtime.evaluate", params)         # sends, then waits
    answer.wait(10.0)                                  # its result, or BrowserError

The client (Debian's python3-websocket) is blocking, so one reader thread
takes every message off the socket: an answer goes to the Answer its id
names, an event to the callbacks subscribed to its method. Sending never
waits for an earlier answer, so several commands can be in flight at once:
Chromium answers Input.dispatchKeyEvent once the page has handled the event
and Page.captureScreenshot once it has drawn a frame for it, each in its own
time, and a key's release goes out while a screenshot's answer is still to
come.
"""

import itertools
import json
import sys
import threading
import time
import traceback

try:
    import websocket
except ImportError:  # browser.missing() says so
    websocket = None


class BrowserError(Exception):
    """The browser could not be started, went away, or a call failed or timed
    out; the message says which."""


# Seconds any one call may take before it fails: far more than a call takes
# even on a busy 2-core machine (a screenshot there has taken 18 s), so only
# a browser that hangs meets it.
CALL_TIMEOUT = 120.0


class Answer:
    """The answer to one command sent: wait() for it, done() says whether it
    came. `what` names the command in errors; sent_at and answered_at are
    monotonic times."""

    def __init__(self, method, what=None, on_answer=None):
        self.method = method
        self.what = what or method
        self.sent_at = time.monotonic()
        self.answered_at = None
        self.result = None
        self.error = None
        self._on_answer = on_answer
        self._came = threading.Event()

    def done(self):
        return self._came.is_set()

    def finish(self, result=None, error=None):
        """Take the answer (a result dict) or the reason none will come (a
        BrowserError); on_answer(self) is told."""
        if self._came.is_set():
            return
        self.result, self.error = result, error
        self.answered_at = time.monotonic()
        self._came.set()
        if self._on_answer is not None:
            self._on_answer(self)

    def wait(self, timeout=CALL_TIMEOUT):
        """The result; BrowserError if the command failed, the connection
        broke, or no answer came within `timeout` seconds (None: wait as long
        as it takes)."""
        if not self._came.wait(timeout):
            raise BrowserError("%s got no answer within %.0f s" % (self.what, timeout))
        if self.error is not None:
            raise self.error
        return self.result


class DevTools:
    """The WebSocket connection to one DevTools target (a page), with its
    reader thread. `broken` is None while answers can still come, else why
    they cannot (the browser closed the connection, the page crashed...)."""

    def __init__(self, url, timeout=30.0):
        self.url = url
        self.broken = None
        self._lock = threading.Lock()
        self._ids = itertools.count(1)
        self._waiting = {}  # id -> Answer
        self._listeners = {}  # method -> [callback(params)]
        self._on_broken = []
        self._closing = False
        try:
            # No Origin header: Chromium refuses connections that send one
            # unless started with --remote-allow-origins. Screenshots come as
            # megabytes of base64, which need no UTF-8 check in Python. The
            # browser is on this machine: never through a proxy.
            self._ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True,
                                                   skip_utf8_validation=True, enable_multithread=True,
                                                   http_no_proxy=["127.0.0.1", "localhost"])
        except (OSError, websocket.WebSocketException) as e:
            raise BrowserError("cannot connect to DevTools at %s: %s" % (url, e))
        # The reader waits as long as the page is silent.
        self._ws.settimeout(None)
        self._reader = threading.Thread(target=self._read, name="devtools-reader", daemon=True)
        self._reader.start()

    def on(self, method, callback):
        """Call callback(params) for every event `method` from now on. It runs
        on the reader thread, so it must be quick and never wait for an
        answer."""
        with self._lock:
            self._listeners.setdefault(method, []).append(callback)

    def on_broken(self, callback):
        """Call callback(why) once the connection breaks (see break_off)."""
        with self._lock:
            self._on_broken.append(callback)

    def send(self, method, params=None, what=None, on_answer=None):
        """Send one command and return its Answer at once; on_answer(answer)
        is told when the answer comes (on the reader thread) or when none
        will."""
        answer = Answer(method, what, on_answer)
        with self._lock:
            broken = self.broken
            if broken is None:
                number = next(self._ids)
                self._waiting[number] = answer
        if broken is not None:
            answer.finish(error=BrowserError("%s cannot be sent: %s" % (answer.what, broken)))
            return answer
        try:
            self._ws.send(json.dumps({"id": number, "method": method, "params": params or {}}))
        except Exception as e:  # the socket or the connection is gone
            self.break_off("sending %s failed: %s" % (answer.what, e or type(e).__name__))
        return answer

    def call(self, method, params=None, timeout=CALL_TIMEOUT, what=None):
        """Send one command and wait for its result (see Answer.wait)."""
        return self.send(method, params, what).wait(timeout)

    def unanswered(self):
        """The commands still waiting for their answers: (what, seconds)."""
        now = time.monotonic()
        with self._lock:
            return [(a.what, now - a.sent_at) for a in self._waiting.values()]

    def break_off(self, why):
        """No answer will come any more (the page crashed, the browser went
        away): every command waiting fails with `why`, and so does every
        later one."""
        with self._lock:
            first = self.broken is None
            if first:
                self.broken = why
            waiting, self._waiting = self._waiting, {}
            told = list(self._on_broken) if first else []
        for answer in waiting.values():
            answer.finish(error=BrowserError("%s got no answer: %s" % (answer.what, why)))
        for callback in told:
            callback(why)

    def close(self):
        """Close the connection and end the reader thread."""
        self._closing = True
        for end in (self._ws.abort, self._ws.shutdown):
            try:
                end()
            except Exception:  # already closed by the browser
                pass
        self._reader.join(5.0)
        self.break_off("the connection was closed")

    def _read(self):
        why = "the browser closed the DevTools connection"
        try:
            while True:
                text = self._ws.recv()
                if not text:  # a close frame
                    break
                self._take(json.loads(text))
        except Exception as e:  # the socket was shut, or the browser went away
            if not self._closing:
                why = "the DevTools connection failed: %s" % (e or type(e).__name__)
        self.break_off("the connection was closed" if self._closing else why)

    def _take(self, message):
        if "id" in message:
            with self._lock:
                answer = self._waiting.pop(message["id"], None)
            # An answer nobody waits for any more (its wait timed out) is dropped.
            if answer is None:
                return
            if "error" in message:
                error = message["error"]
                data = error.get("data")
                answer.finish(error=BrowserError("%s failed: %s%s" % (answer.what, error.get("message"),
                                                                     " (%s)" % data if data else "")))
            else:
                answer.finish(result=message.get("result", {}))
            return
        with self._lock:
            listeners = list(self._listeners.get(message.get("method"), ()))
        for callback in listeners:
            try:
                callback(message.get("params", {}))
            except Exception:  # a fault of ours: say so, and keep reading
                sys.stderr.write("devtools: the listener of %s failed:\n%s" % (message.get("method"),
                                                                              traceback.format_exc()))
