"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe.

Python 3 standard library only; the browser is the program named by the
CHROMIUM environment variable, else `chromium` on PATH, else
/usr/bin/chromium (Debian's package).

    with Browser() as browser:            # headless, its own profile and session
        tab = browser.new_tab()           # a target, attached with a flat session
        tab.add_script_on_new_document("window.x = 1")
        tab.navigate("http://127.0.0.1:8000/index.html")
        tab.evaluate("document.title")
        tab.key("down", "ArrowRight")       # a real key event (see KEYS)
        png = tab.capture(clip)           # PNG bytes; harness.image reads them with Pillow

The pipe: the browser reads JSON messages separated by NUL bytes on its fd 3
and writes its answers and events the same way on fd 4. A reader thread
files answers by id and events per session.

Processes. Chromium is started with posix_spawn in a session of its own
(setsid), so all its processes (zygotes, renderers, the GPU process) share a
session id, by which they are found (session_pids) and ended (close()). A
guard process, started in a session of its own too, holds the read end of a
pipe whose write end only this process has: when this process ends in any
way, SIGKILL included, the guard sees the pipe close and kills whatever is
left of the browser's session and removes the temporary profile. So neither
processes nor the temporary folder outlive the test, whatever ends it.
"""

import base64
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time


class BrowserError(Exception):
    """The browser could not be started, went away, or a call failed or timed
    out; the message says which."""


class ProtocolError(BrowserError):
    """A DevTools call answered with an error."""

    def __init__(self, method, error):
        self.method = method
        self.error = error
        super().__init__("%s failed: %s" % (method, error.get("message", error)))


def find_chromium():
    """The Chromium binary: $CHROMIUM, else `chromium` on PATH, else
    /usr/bin/chromium; None when none of them exists."""
    env = os.environ.get("CHROMIUM")
    if env:
        path = env if os.path.sep in env else shutil.which(env)
        return path if path and os.access(path, os.X_OK) else None
    found = shutil.which("chromium")
    if found:
        return found
    return "/usr/bin/chromium" if os.access("/usr/bin/chromium", os.X_OK) else None


# ----------------------------------------------------------------------------
# Processes of one session


def _proc_stat(pid):
    """Fields of /proc/PID/stat after the command name, as strings (index 0 is
    the state, 2 the process group, 3 the session, 11/12 utime/stime, 13/14
    cutime/cstime), or None if the process is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    return data[data.rindex(b")") + 2:].split()


def session_pids(sid, zombies=False):
    """Pids of the processes whose session id is `sid`: the live ones, and
    with zombies=True also those that died and wait to be reaped."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        fields = _proc_stat(int(name))
        if fields and int(fields[3]) == sid and (zombies or fields[0] not in (b"Z", b"X")):
            pids.append(int(name))
    return pids


_TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(sid):
    """CPU seconds (user + system) spent so far by the processes of session
    `sid`: each live process's own time plus the time of the children it has
    already waited for (cutime, cstime), so a helper that ran and was reaped
    still counts. A process that exits between two readings takes its time
    with it unless its parent has reaped it by the second one: sample a
    stretch of steady play, not a start-up."""
    total = 0
    for pid in session_pids(sid):
        fields = _proc_stat(pid)
        if fields:
            total += sum(int(fields[i]) for i in (11, 12, 13, 14))
    return total / float(_TICK)


def _kill_session(sid, reap=None, timeout=5.0):
    """SIGKILL every process of session `sid` until none is alive, or
    `timeout` passed; returns the pids still alive. reap() is called after
    each round: it should reap the caller's own child, the session's leader.
    The others' zombies are init's to reap (this machine's init does so
    about once a second): they hold nothing but their pid."""
    deadline = time.monotonic() + timeout
    while True:
        pids = session_pids(sid)
        if not pids or time.monotonic() > deadline:
            return pids
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if reap is not None:
            reap()
        time.sleep(0.01)


# The guard: makes the temporary folder and prints its path, then reads its
# standard input: "sid N" names the browser's session once there is one,
# "done" means the owner shut the browser down and cleaned up. When the input
# closes without "done" (the owner died, however), the guard kills what is left
# of the session and removes the folder.
_GUARD = r"""
import os, shutil, signal, sys, tempfile, time
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
folder = tempfile.mkdtemp(prefix="vorrindel-chromium-")
sys.stdout.write(folder + "\n")
sys.stdout.flush()
sid, done = 0, False
for line in sys.stdin:
    words = line.split()
    if words[:1] == ["sid"]:
        sid = int(words[1])
    elif words[:1] == ["done"]:
        done = True
if not done:
    def live():
        out = []
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    data = open("/proc/%s/stat" % name, "rb").read()
                except OSError:
                    continue
                f = data[data.rindex(b")") + 2:].split()
                if int(f[3]) == sid and f[0] != b"Z":
                    out.append(int(name))
        return out
    deadline = time.monotonic() + 10
    while sid > 0 and time.monotonic() < deadline:
        pids = live()
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)
    shutil.rmtree(folder, ignore_errors=True)
"""


def _high_fd(fd):
    """A close-on-exec copy of fd numbered 10 or more (so that dup2 onto 3 and
    4 in the child can never overwrite one another); closes fd."""
    copy = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return copy


# ----------------------------------------------------------------------------
# The browser


class Browser:
    """One headless Chromium with a fresh profile in a temporary folder.

    size: the window (and so the viewport) in CSS pixels. extra_args: more
    command-line switches. The browser is headless (the new mode), renders
    WebGL with SwiftShader through ANGLE, never touches the network on its
    own and is muted. --no-sandbox is passed only when running as root, where
    Chromium refuses to start sandboxed."""

    def __init__(self, size=(1200, 800), extra_args=(), binary=None, start_timeout=30.0):
        self.binary = binary or find_chromium()
        self.size = size
        self.extra_args = list(extra_args)
        self.start_timeout = start_timeout
        self.pid = None
        self.sid = None
        self.tmp = None
        self.log_path = None
        self.returncode = None
        self._to = None
        self._from = None
        self._guard = None
        self._reader = None
        self._send_lock = threading.Lock()
        self._cond = threading.Condition()
        self._next_id = 0
        self._answers = {}
        self._listeners = []  # (session id or None for the browser, callable(method, params))
        self._closed = False
        self._gone = None

    # -- lifetime --

    def command_line(self):
        args = [
            self.binary,
            "--remote-debugging-pipe",
            "--headless=new",
            "--use-angle=swiftshader",
            "--enable-unsafe-swiftshader",
            # WebGL still draws with SwiftShader, but the page is composited
            # on the CPU: compositing through SwiftShader too keeps one of its
            # worker threads per core spinning (about 5 cores' worth on 16,
            # and on 2 cores the page drops to some 20 frames a second).
            "--disable-gpu-compositing",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-default-apps",
            "--disable-extensions",
            "--mute-audio",
            # A page that is not in front must still get its animation frames.
            "--disable-background-timer-throttling",
            "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows",
            "--password-store=basic",
            "--use-mock-keychain",
            "--window-size=%d,%d" % self.size,
            "--force-device-scale-factor=1",
            "--user-data-dir=%s" % os.path.join(self.tmp, "profile"),
        ]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        return args + self.extra_args + ["about:blank"]

    def start(self):
        if not self.binary:
            raise BrowserError("no Chromium found (set CHROMIUM, or install Debian's chromium package)")
        # The guard makes the folder, so it is looked after from the start.
        self._guard = subprocess.Popen([sys.executable, "-c", _GUARD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)
        self.tmp = self._guard.stdout.readline().decode().strip()
        if not self.tmp or not os.path.isdir(self.tmp):
            raise BrowserError("the guard process made no temporary folder")
        self.log_path = os.path.join(self.tmp, "chromium.log")
        to_read, to_write = os.pipe()
        from_read, from_write = os.pipe()
        to_read, from_write = _high_fd(to_read), _high_fd(from_write)
        try:
            actions = [
                (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                (os.POSIX_SPAWN_OPEN, 1, self.log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644),
                (os.POSIX_SPAWN_DUP2, 1, 2),
                (os.POSIX_SPAWN_DUP2, to_read, 3),
                (os.POSIX_SPAWN_DUP2, from_write, 4),
            ]
            env = dict(os.environ)
            # No desktop session: keep Chromium from looking for one.
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
                env.pop(name, None)
            self.pid = os.posix_spawn(self.binary, self.command_line(), env, file_actions=actions, setsid=True)
            self.sid = self.pid
        finally:
            os.close(to_read)
            os.close(from_write)
        self._to, self._from = to_write, from_read
        # Tell the guard which session to end should this process die.
        self._tell_guard("sid %d" % self.sid)
        self._reader = threading.Thread(target=self._read_loop, name="devtools-reader", daemon=True)
        self._reader.start()
        try:
            self.version = self.call("Browser.getVersion", timeout=self.start_timeout)
        except BrowserError as e:
            raise BrowserError("Chromium did not answer on its DevTools pipe: %s\n%s" % (e, self.log_tail()))
        return self

    def _tell_guard(self, line):
        try:
            self._guard.stdin.write(line.encode() + b"\n")
            self._guard.stdin.flush()
        except OSError:
            pass

    def close(self, grace=5.0):
        """End the browser: Browser.close, then SIGKILL whatever is left of
        its session; remove the profile; let the guard go. Safe to call more
        than once and from any exit path."""
        if self._closed:
            return
        self._closed = True
        try:
            if self.pid is not None:
                if self.returncode is None and self._gone is None:
                    try:
                        self.call("Browser.close", timeout=grace)
                    except BrowserError:
                        pass
                deadline = time.monotonic() + grace
                while self.returncode is None and time.monotonic() < deadline:
                    self._reap(block=False)
                    if self.returncode is None:
                        time.sleep(0.02)
                left = _kill_session(self.sid, reap=lambda: self._reap(block=False))
                if left:
                    sys.stderr.write("chromium: processes %r of session %d survived SIGKILL\n" % (left, self.sid))
        finally:
            for fd in (self._to, self._from):
                if fd is not None:
                    try:
                        os.close(fd)
                    except OSError:
                        pass
            self._to = self._from = None
            if self._reader is not None:
                self._reader.join(timeout=2.0)
            if self.tmp:
                shutil.rmtree(self.tmp, ignore_errors=True)
            if self._guard is not None:
                if not self.tmp or not os.path.exists(self.tmp):
                    self._tell_guard("done")
                try:
                    self._guard.stdin.close()
                except OSError:
                    pass
                self._guard.wait()
                self._guard.stdout.close()

    def _reap(self, block):
        if self.pid is None or self.returncode is not None:
            return
        try:
            pid, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
        except ChildProcessError:
            self.returncode = -1
            return
        if pid:
            self.returncode = os.waitstatus_to_exitcode(status)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()
        return False

    def log_tail(self, limit=4000):
        """The end of Chromium's own standard error (its log)."""
        try:
            with open(self.log_path, "rb") as f:
                return f.read()[-limit:].decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def cpu_seconds(self):
        """CPU seconds all the browser's processes have used so far (see
        cpu_seconds())."""
        return cpu_seconds(self.sid)

    def pids(self):
        return session_pids(self.sid)

    # -- the pipe --

    def _read_loop(self):
        buf = b""
        try:
            while True:
                chunk = os.read(self._from, 1 << 20)
                if not chunk:
                    break
                buf += chunk
                while True:
                    end = buf.find(b"\0")
                    if end < 0:
                        break
                    message, buf = buf[:end], buf[end + 1:]
                    self._dispatch(json.loads(message))
        except (OSError, TypeError, ValueError) as e:
            reason = "the DevTools pipe failed: %s" % e
        else:
            reason = "the browser closed its DevTools pipe"
        with self._cond:
            self._gone = reason
            self._cond.notify_all()

    def _dispatch(self, message):
        if "id" in message:
            with self._cond:
                self._answers[message["id"]] = message
                self._cond.notify_all()
            return
        session = message.get("sessionId")
        method, params = message.get("method"), message.get("params", {})
        for want, listener in list(self._listeners):
            if want == session:
                listener(method, params)

    def listen(self, session, listener):
        """Call listener(method, params) on the reader thread for every event
        of `session` (None: the browser's own)."""
        self._listeners.append((session, listener))

    def send(self, method, params=None, session=None):
        """Send a call; returns its id (see answer())."""
        with self._send_lock:
            if self._to is None:
                raise BrowserError("the browser is closed")
            self._next_id += 1
            message = {"id": self._next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            data = json.dumps(message).encode() + b"\0"
            try:
                while data:
                    data = data[os.write(self._to, data):]
            except OSError as e:
                raise BrowserError("cannot write to the DevTools pipe (%s): %s" % (method, e))
            return self._next_id

    def answer(self, call_id, method="call", timeout=30.0):
        deadline = time.monotonic() + timeout
        with self._cond:
            while call_id not in self._answers:
                left = deadline - time.monotonic()
                if self._gone:
                    raise BrowserError("%s: %s\n%s" % (method, self._gone, self.log_tail()))
                if left <= 0:
                    raise BrowserError("%s got no answer within %.0f s" % (method, timeout))
                self._cond.wait(left)
            message = self._answers.pop(call_id)
        if "error" in message:
            raise ProtocolError(method, message["error"])
        return message.get("result", {})

    def answered(self, call_id, method="call"):
        """Whether the call has been answered (ProtocolError if with an
        error); a True answer is consumed."""
        with self._cond:
            message = self._answers.pop(call_id, None)
        if message is None:
            return False
        if "error" in message:
            raise ProtocolError(method, message["error"])
        return True

    def call(self, method, params=None, session=None, timeout=30.0):
        """Send a call and wait for its result (a dict); ProtocolError if the
        browser answered with an error."""
        return self.answer(self.send(method, params, session), method, timeout)

    # -- targets --

    def new_tab(self, url="about:blank"):
        """A new page target, attached with a flat session; returns a Tab."""
        target = self.call("Target.createTarget", {"url": url})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        return Tab(self, target, session)


# ----------------------------------------------------------------------------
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
}


class Tab:
    """One page target and its flat session.

    console: every console message, exception and log entry so far, each a
    dict(kind, level, text, time) with time in seconds since the epoch as the
    browser stamped it; kinds are "console" (Runtime.consoleAPICalled),
    "exception" (Runtime.exceptionThrown) and "log" (Log.entryAdded)."""

    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session
        self.console = []
        self._cond = threading.Condition()
        self._loads = 0
        browser.listen(session, self._event)
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Log.enable")
        # Headless pages are never really in front; without this a page can
        # see itself blurred, and GLFW lets go of every held key on a blur.
        self.call("Emulation.setFocusEmulationEnabled", {"enabled": True})

    def call(self, method, params=None, timeout=60.0):
        return self.browser.call(method, params, self.session, timeout)

    def _event(self, method, params):
        entry = None
        if method == "Runtime.consoleAPICalled":
            entry = {"kind": "console", "level": params.get("type"), "time": params.get("timestamp", 0) / 1000.0,
                     "text": " ".join(_remote_text(a) for a in params.get("args", []))}
        elif method == "Runtime.exceptionThrown":
            d = params.get("exceptionDetails", {})
            text = d.get("text", "")
            if d.get("exception"):
                text += " " + _remote_text(d["exception"])
            entry = {"kind": "exception", "level": "error", "time": params.get("timestamp", 0) / 1000.0,
                     "text": text}
        elif method == "Log.entryAdded":
            e = params.get("entry", {})
            entry = {"kind": "log", "level": e.get("level"), "time": e.get("timestamp", 0) / 1000.0,
                     "text": e.get("text", "") + (" (%s)" % e["url"] if e.get("url") else "")}
        elif method == "Page.loadEventFired":
            with self._cond:
                self._loads += 1
                self._cond.notify_all()
        if entry is not None:
            with self._cond:
                self.console.append(entry)
                self._cond.notify_all()

    def console_text(self):
        """All console entries as lines "kind level: text"."""
        with self._cond:
            return "\n".join("%s %s: %s" % (e["kind"], e["level"], e["text"]) for e in self.console)

    def wait_console(self, predicate, timeout=30.0):
        """Wait until predicate(entry) holds for some console entry; returns
        it, or None when `timeout` passed first."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self.console:
                    if predicate(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def add_script_on_new_document(self, source):
        """Run `source` in every document this tab loads from now on, before
        any of the document's own scripts."""
        return self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})["identifier"]

    def navigate(self, url, timeout=30.0):
        """Go to `url` and wait for its load event."""
        with self._cond:
            loads = self._loads
        result = self.call("Page.navigate", {"url": url}, timeout)
        if result.get("errorText"):
            raise BrowserError("navigating to %s failed: %s" % (url, result["errorText"]))
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._loads == loads:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("%s did not finish loading within %.0f s" % (url, timeout))
                self._cond.wait(left)
        return result

    def evaluate(self, expression, await_promise=False, timeout=60.0):
        """The value of a JavaScript expression (JSON-able values only);
        BrowserError if it threw."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise}, timeout)
        if "exceptionDetails" in result:
            d = result["exceptionDetails"]
            raise BrowserError("evaluating %r threw: %s %s" % (expression[:200], d.get("text", ""),
                                                                _remote_text(d.get("exception", {}))))
        return result.get("result", {}).get("value")

    @staticmethod
    def key_params(kind, name):
        """Input.dispatchKeyEvent's parameters for one real key event: kind
        "down" or "up", name a key of KEYS. A press of a key that types text
        (Space) is a keyDown with its text, as a keyboard's is; the others
        are rawKeyDown."""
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

    def key(self, kind, name, timeout=30.0):
        """Dispatch one real key event and wait for the browser's answer (see
        key_params)."""
        self.call("Input.dispatchKeyEvent", self.key_params(kind, name), timeout)

    def send_key(self, kind, name):
        """Dispatch one real key event without waiting for the answer;
        returns the call's id for Browser.answer. The browser answers once
        the page has handled the event and acknowledged it, which on a busy
        machine can come seconds after the page's listeners ran."""
        return self.browser.send("Input.dispatchKeyEvent", self.key_params(kind, name), self.session)

    def capture(self, clip, timeout=60.0):
        """A PNG (bytes) of the part clip = (x, y, width, height) of the page,
        in CSS pixels from the top left of the document."""
        x, y, w, hgt = clip
        result = self.call("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": w, "height": hgt, "scale": 1},
            "fromSurface": True, "captureBeyondViewport": False, "optimizeForSpeed": True}, timeout)
        return base64.b64decode(result["data"])


def _remote_text(obj):
    """A Runtime.RemoteObject as text, the way the console shows it."""
    if "value" in obj:
        v = obj["value"]
        return v if isinstance(v, str) else json.dumps(v)
    return obj.get("description") or obj.get("unserializableValue") or obj.get("type", "")
