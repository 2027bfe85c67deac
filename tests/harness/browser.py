"""Headless Chromium driven through Selenium and chromium-driver.

The browser is the program named by the CHROMIUM environment variable, else
`chromium` on PATH, else /usr/bin/chromium (Debian's package); the driver
is CHROMEDRIVER, else `chromedriver` on PATH, else /usr/bin/chromedriver
(Debian's chromium-driver).

    with Browser() as browser:            # headless, its own profile
        tab = browser.tab                 # the one page of the browser
        tab.add_script_on_new_document("window.x = 1")
        tab.navigate("http://127.0.0.1:8000/index.html")
        tab.evaluate("document.title")
        tab.key("down", "ArrowRight")     # a real key event (see KEYS)
        png = tab.capture(clip)           # PNG bytes; harness.image reads them

Commands go through chromium-driver's DevTools pass-through
(execute_cdp_cmd): Runtime.evaluate, Input.dispatchKeyEvent and
Page.captureScreenshot are one call each between the driver and the page.
WebDriver's own script and navigation commands first wait for pending
navigations and look up frames, each a round trip to a page that is busy
drawing; with the page load strategy "none" the driver waits for nothing
but the call itself, and navigate() waits for the load event on its own.
Key events can also go out without waiting for their answers, on sessions
of their own (send_key, KeyLanes).

The console. DevTools events cannot be subscribed to through the driver, so
CONSOLE_SCRIPT, run in every document before its own scripts, records each
console call and each uncaught exception or rejection in the page, and
Tab.console reads them back. The driver's "browser" log (every console
message and browser log entry, as the driver saw them) and its own log,
with Chromium's standard error, are kept for a failure's artifacts.

Processes. chromium-driver is started in a session of its own, and starts
Chromium there too, so all their processes (zygotes, renderers, the GPU
process) share that session id, by which they are found (session_pids),
measured (cpu_seconds) and ended. (Chromium's two crash handlers make
sessions of their own; they end when the browser does.) A guard process
keeps the temporary folder (profile, logs, TMPDIR) and every process of the
browser from outliving the test, however it ends (see _GUARD).
"""

import base64
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import urllib3
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.chromium.remote_connection import ChromiumRemoteConnection
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver


class BrowserError(Exception):
    """The browser or its driver could not be started, went away, or a call
    failed or timed out; the message says which."""


def _find(variable, name):
    env = os.environ.get(variable)
    if env:
        path = env if os.path.sep in env else shutil.which(env)
        return path if path and os.access(path, os.X_OK) else None
    found = shutil.which(name)
    if found:
        return found
    default = "/usr/bin/" + name
    return default if os.access(default, os.X_OK) else None


def find_chromium():
    """The Chromium binary: $CHROMIUM, else `chromium` on PATH, else
    /usr/bin/chromium; None when none of them exists."""
    return _find("CHROMIUM", "chromium")


def find_chromedriver():
    """chromium-driver: $CHROMEDRIVER, else `chromedriver` on PATH, else
    /usr/bin/chromedriver; None when none of them exists."""
    return _find("CHROMEDRIVER", "chromedriver")


def missing(args=None):
    """For a driver's run_driver(): why the browser tests cannot run (no
    Chromium, no chromium-driver), or None."""
    if find_chromium() is None:
        return "cannot run: no Chromium (set CHROMIUM or install Debian's chromium)"
    if find_chromedriver() is None:
        return "cannot run: no chromium-driver (set CHROMEDRIVER or install Debian's chromium-driver)"
    return None


# ----------------------------------------------------------------------------
# Processes of one session


def _proc_stat(pid):
    """Fields of /proc/PID/stat after the command name, as strings (index 0 is
    the state, 3 the session, 11/12 utime/stime, 13/14 cutime/cstime), or
    None if the process is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    return data[data.rindex(b")") + 2:].split()


def session_pids(sid):
    """Pids of the live processes whose session id is `sid`."""
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            fields = _proc_stat(int(name))
            if fields and int(fields[3]) == sid and fields[0] not in (b"Z", b"X"):
                pids.append(int(name))
    return pids


_TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(sid, leave_out=()):
    """CPU seconds (user + system) spent so far by the processes of session
    `sid` but those in `leave_out`: each live process's own time plus the
    time of the children it has already waited for (cutime, cstime), so a
    helper that ran and was reaped still counts. A process that exits
    between two readings takes its time with it unless its parent has
    reaped it by the second one: sample a stretch of steady play, not a
    start-up."""
    total = 0
    for pid in session_pids(sid):
        fields = _proc_stat(pid) if pid not in leave_out else None
        if fields:
            total += sum(int(fields[i]) for i in (11, 12, 13, 14))
    return total / float(_TICK)


def _kill_session(sid, timeout=5.0):
    """SIGKILL every process of session `sid` until none is alive, or
    `timeout` passed; returns the pids still alive. Zombies are their
    parents' (or init's) to reap: they hold nothing but their pid."""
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
        time.sleep(0.01)


# The guard. chromium-driver is a server: it does not notice that the test
# that started it died, and Chromium lives as long as the driver keeps it;
# neither removes the profile. So when the test is killed (SIGKILL from a
# CTest timeout, say), nothing of Selenium's runs and all of it would stay.
# The guard, in a session of its own, makes the temporary folder and prints
# its path, then reads its standard input, a pipe whose write end only the
# test holds, until "done": the test ended the browser and removed the
# folder itself. When the pipe closes without "done", the test died: the
# guard kills what is left and removes the folder. What is left it finds by
# the folder: the driver starts with TMPDIR in it and Chromium inherits that
# (Browser.start), so every process that carries it, and every process in
# the session of one that does (Chromium's sandboxed processes cannot be
# read), is the browser's. Nothing has to be told to the guard after the
# driver has started: no moment where a kill leaves the driver unknown.
_GUARD = r"""
import os, shutil, signal, sys, tempfile, time
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
folder = tempfile.mkdtemp(prefix="vorrindel-chromium-")
print(folder, flush=True)
done = any(line.strip() == "done" for line in sys.stdin)
if not done:
    mark = ("TMPDIR=%s/" % folder).encode()
    def left():
        procs = {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % name, "rb").read().rsplit(b")", 1)[1].split()
            except (OSError, IndexError):
                continue
            try:
                env = open("/proc/%s/environ" % name, "rb").read().split(b"\0")
            except OSError:
                env = []
            if stat[0] != b"Z":
                procs[int(name)] = (int(stat[3]), any(v.startswith(mark) for v in env))
        sessions = {sid for sid, marked in procs.values() if marked}
        return [pid for pid, (sid, marked) in procs.items() if marked or sid in sessions]
    # Until nothing is left twice in a row, half a second apart: a driver
    # still being started when the test died shows up by then.
    deadline, clear = time.monotonic() + 10, 0
    while clear < 2 and time.monotonic() < deadline:
        pids = left()
        clear = clear + 1 if not pids else 0
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.5 if not pids else 0.05)
    shutil.rmtree(folder, ignore_errors=True)
"""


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
    "KeyF": {"key": "f", "code": "KeyF", "windowsVirtualKeyCode": 70, "text": "f"},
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


# Runs in every document before its own scripts: records every console call
# and every uncaught exception and promise rejection, as {kind, level, text,
# time}, time in seconds since the epoch. The page's own console still gets
# each call.
CONSOLE_SCRIPT = r"""
(() => {
  if (window.__vorrindelConsole) return;
  const record = [];
  Object.defineProperty(window, "__vorrindelConsole", {value: record});
  const stamp = () => (performance.timeOrigin + performance.now()) / 1000;
  function text(value) {
    if (typeof value === "string") return value;
    if (value instanceof Error) return value.stack || String(value);
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch (e) {}
    return String(value);
  }
  // The levels as DevTools names them.
  for (const [method, level] of [["log", "log"], ["info", "info"], ["warn", "warning"], ["error", "error"],
                                 ["debug", "debug"]]) {
    const original = console[method];
    console[method] = function (...args) {
      record.push({kind: "console", level: level, text: args.map(text).join(" "), time: stamp()});
      return original.apply(this, args);
    };
  }
  window.addEventListener("error", e => {
    record.push({kind: "exception", level: "error", time: stamp(),
                 text: "Uncaught " + (e.error !== undefined ? text(e.error) : e.message)});
  }, true);
  window.addEventListener("unhandledrejection", e => {
    record.push({kind: "exception", level: "error", time: stamp(), text: "Uncaught (in promise) " + text(e.reason)});
  }, true);
})();
"""

# Seconds any one call to the driver may take before it fails: far more
# than a call takes even on a busy 2-core machine (a screenshot there has
# taken 18 s), so only a browser that hangs meets it.
CALL_TIMEOUT = 120.0


def _bounded(call, timeout, what):
    """call()'s result, or BrowserError after `timeout` seconds (None: wait
    as long as it takes), the call left to finish on a thread of its own."""
    if timeout is None:
        return call()
    box = {}

    def run():
        try:
            box["result"] = call()
        except BaseException as e:
            box["error"] = e

    worker = threading.Thread(target=run, name="bounded-call", daemon=True)
    worker.start()
    worker.join(timeout)
    if worker.is_alive():
        raise BrowserError("%s got no answer within %.0f s" % (what, timeout))
    if "error" in box:
        raise box["error"]
    return box["result"]


# ----------------------------------------------------------------------------
# The browser


class _Service(Service):
    """chromium-driver's service. Its start() looks for the driver's port
    every 10 ms, where Selenium's looks every 0.5 s, and never falls back on
    Selenium Manager, which would download a driver."""

    def start(self, timeout=30.0):
        self._start_process(self.path)
        deadline = time.monotonic() + timeout
        while not self.is_connectable():
            self.assert_process_still_running()
            if time.monotonic() > deadline:
                raise WebDriverException("chromium-driver did not listen on port %d within %.0f s" %
                                         (self.port, timeout))
            time.sleep(0.01)


class Browser:
    """One headless Chromium with a fresh profile in a temporary folder,
    driven by a chromium-driver of its own.

    size: the window (and so the viewport) in CSS pixels. extra_args: more
    command-line switches. The browser is headless (the new mode), renders
    WebGL with SwiftShader through ANGLE, never touches the network on its
    own and is muted. --no-sandbox is passed only when running as root, where
    Chromium refuses to start sandboxed."""

    def __init__(self, size=(1200, 800), extra_args=(), binary=None, driver=None):
        self.binary = binary or find_chromium()
        self.driver_binary = driver or find_chromedriver()
        self.size = size
        self.extra_args = list(extra_args)
        self.tmp = None
        self.sid = None
        self.driver = None
        self.service = None
        self.tab = None
        self.version = {}
        self._guard = None
        self._log = None
        self._closed = False

    # -- lifetime --

    def switches(self):
        args = [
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
        return args + self.extra_args

    def start(self):
        if not self.binary:
            raise BrowserError("no Chromium found (set CHROMIUM, or install Debian's chromium package)")
        if not self.driver_binary:
            raise BrowserError("no chromium-driver found (set CHROMEDRIVER, or install Debian's chromium-driver)")
        # The guard makes the folder, so it is looked after from the start.
        self._guard = subprocess.Popen([sys.executable, "-c", _GUARD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)
        self.tmp = self._guard.stdout.readline().decode().strip()
        if not self.tmp or not os.path.isdir(self.tmp):
            raise BrowserError("the guard process made no temporary folder")
        options = Options()
        options.binary_location = self.binary
        for arg in self.switches():
            options.add_argument(arg)
        options.page_load_strategy = "none"
        options.ignore_local_proxy_environment_variables()
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        env = dict(os.environ)
        # No desktop session: keep Chromium from looking for one.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        # Whatever the driver and the browser make in TMPDIR (the driver's
        # scoped_dir, Chromium's singleton socket) goes with the folder. A
        # short name: the socket's path must fit a Unix socket address (107
        # bytes), and it is already TMPDIR/vorrindel-chromium-XXXXXXXX/
        # + org.chromium.Chromium.XXXXXX/SingletonSocket.
        env["TMPDIR"] = os.path.join(self.tmp, "t")
        os.mkdir(env["TMPDIR"])
        # Chromium's standard error joins the driver's in driver.log.
        self._log = open(self.log_path, "ab")
        self.service = _Service(self.driver_binary, service_args=["--enable-chrome-logs"], log_file=self._log,
                                env=env, popen_kw={"start_new_session": True})
        RemoteConnection.set_timeout(CALL_TIMEOUT)
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
        except WebDriverException as e:
            raise BrowserError("chromium-driver could not start Chromium: %s\n%s" % (e.msg, self.log_tail()))
        finally:
            # The driver leads its session, and Chromium's processes are in it.
            if getattr(self.service, "process", None) is not None:
                self.sid = self.service.process.pid
        self.version = {"product": "Chromium/%s" % self.driver.capabilities.get("browserVersion"),
                        "driver": self.driver.capabilities.get("chrome", {}).get("chromedriverVersion", "")}
        self.tab = Tab(self)
        return self

    @property
    def log_path(self):
        return os.path.join(self.tmp, "driver.log")

    def _tell_guard(self, line):
        try:
            self._guard.stdin.write(line.encode() + b"\n")
            self._guard.stdin.flush()
        except OSError:
            pass

    def close(self, grace=10.0):
        """End the browser: the driver's quit (Chromium, then the driver),
        given `grace` seconds, then SIGKILL whatever is left of their
        session; remove the folder; let the guard go. Safe to call more than
        once and from any exit path."""
        if self._closed:
            return
        self._closed = True
        try:
            if self.driver is not None:
                # On a thread of its own, the key lanes' ends with it: a
                # browser that hangs holds every answer of the driver until
                # CALL_TIMEOUT, and a test stopped by a signal in the middle of
                # a call must still end within `grace`.
                quit = threading.Thread(target=self._quit, name="driver-quit", daemon=True)
                quit.start()
                quit.join(grace)
            if self.sid is not None:
                left = _kill_session(self.sid)
                if left:
                    sys.stderr.write("browser: processes %r of session %d survived SIGKILL\n" % (left, self.sid))
                self.service.process.poll()
        finally:
            if getattr(self, "_log", None) is not None:
                self._log.close()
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

    def _quit(self):
        # The key lanes' sessions end first, then the tab's session, which
        # closes Chromium; then the driver is told to end. (Selenium's own
        # quit asks the driver to shut down over HTTP and, should it still be
        # listening right after, waits a whole second.)
        if self.tab is not None:
            self.tab.close_lanes()
        try:
            RemoteWebDriver.quit(self.driver)
        except Exception:  # the driver or the browser may be the trouble
            pass
        try:
            self.service.process.terminate()
            self.service.process.wait(5.0)
        except (OSError, subprocess.TimeoutExpired):
            pass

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
        """The end of the driver's log, which holds Chromium's standard error
        too."""
        try:
            with open(self.log_path, "rb") as f:
                return f.read()[-limit:].decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def browser_log(self, timeout=None, console=False):
        """The driver's "browser" log since the last call: the browser's log
        entries it saw (network, rendering, ...) and, with `console`, the
        console messages (Tab.console has those), as lines "LEVEL source:
        message"."""
        try:
            entries = _bounded(lambda: self.driver.get_log("browser"), timeout, "the browser log")
        except Exception as e:
            return "(the driver's browser log cannot be read: %s)" % e
        return "\n".join("%s %s: %s" % (e.get("level"), e.get("source"), e.get("message")) for e in entries
                         if console or e.get("source") != "console-api")

    def attach_session(self):
        """Another WebDriver session of the same driver, on this browser's
        page: attached through the browser's DevTools address, it has a
        command queue of its own (see KeyLanes)."""
        options = Options()
        options.debugger_address = self.driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
        options.page_load_strategy = "none"
        options.ignore_local_proxy_environment_variables()
        connection = ChromiumRemoteConnection(self.service.service_url, "goog", "chrome", ignore_proxy=True)
        try:
            return webdriver.Remote(command_executor=connection, options=options)
        except WebDriverException as e:
            raise BrowserError("cannot attach another session to the browser: %s" % e.msg)

    def pids(self):
        """The browser's processes (the driver's left out)."""
        return [pid for pid in session_pids(self.sid) if pid != self.sid]

    def cpu_seconds(self):
        """CPU seconds all the browser's processes have used so far (see
        cpu_seconds()); the driver's own are left out."""
        return cpu_seconds(self.sid, leave_out=(self.sid,))


# At most this many key events wait for the browser's answer at once; one
# more waits for the first of theirs (see KeyLanes).
MAX_KEY_LANES = 6


class KeyLanes:
    """Real key events sent without waiting for the browser's answer.

    The browser answers Input.dispatchKeyEvent once the page has handled the
    event, which on a busy machine has come seconds after the page's
    listeners ran. chromium-driver runs one session's commands one at a
    time, so a key event sent through the tab's session would hold every
    later command until its answer came: the wait for the page's record of
    the event, and the key's release, which would be held that much longer
    (the hen walks on). So key events go through sessions of their own:
    lanes, more WebDriver sessions on the same browser (attach() makes one),
    each taking one event at a time on a thread of its own while the caller
    goes on. An event takes a free lane; while none is free and fewer than
    MAX_KEY_LANES exist, one more is attached (some 30 ms; `lanes` are
    attached up front); only when all of them wait does the event wait for
    the first to be free, and note(text) is told.

    Measured on this machine (15 cores, the game's page): a dispatch through
    the driver took 2-3 ms (median; at most 41 ms), and its answer came at
    most 22 ms after the page's listener ran, idle, with a busy loop on
    every core, pinned to two cores, and both at once: nowhere near the
    seconds that busier runs have seen (game_page.py). While a call on a session waits,
    another call on that session waits for it (behind a 2-s call, an
    evaluate took 1.8 s), and one on a second session does not (5 ms).

    sent and longest: how many events went out, and the longest wait for an
    answer (seconds, and which event), for the test's log."""

    def __init__(self, attach, note=None, lanes=2, max_lanes=None):
        self.attach = attach
        self.max_lanes = max_lanes or MAX_KEY_LANES
        self.note = note or (lambda text: None)
        self.sent = 0
        self.longest = (0.0, None)
        self._cond = threading.Condition()
        self._lanes = [attach() for _ in range(lanes)]
        self._free = list(self._lanes)
        self._busy = 0
        self._errors = []

    def send(self, kind, name):
        """Dispatch one real key event (see key_params) on a free lane and
        return at once; a failed dispatch raises BrowserError from a later
        send() or settle()."""
        self.send_command("Input.dispatchKeyEvent", key_params(kind, name), "%s of %s" % (kind, name))

    def send_command(self, method, params, what):
        """Send one DevTools input command (a key or touch event) on a free
        lane, as send() does; `what` names it in notes and errors."""
        self.settle(0.0)
        with self._cond:
            lane = self._free.pop(0) if self._free else None
            if lane is None and len(self._lanes) >= self.max_lanes:
                t0 = time.monotonic()
                self.note("all %d key lanes wait for the browser's answers: the %s waits too" %
                          (len(self._lanes), what))
                while not self._free:
                    self._cond.wait()
                lane = self._free.pop(0)
                self.note("the %s waited %.3f s for a lane" % (what, time.monotonic() - t0))
        if lane is None:
            lane = self.attach()
            with self._cond:
                self._lanes.append(lane)
        with self._cond:
            self._busy += 1
            self.sent += 1
        threading.Thread(target=self._dispatch, args=(lane, method, params, what), name="key-lane",
                         daemon=True).start()

    def _dispatch(self, lane, method, params, what):
        error = None
        t0 = time.monotonic()
        try:
            lane.execute("executeCdpCommand", {"cmd": method, "params": params})
        except WebDriverException as e:
            error = BrowserError("%s (the %s) failed: %s" % (method, what, e.msg))
        except Exception as e:  # no answer from the driver
            error = BrowserError("%s (the %s): %s" % (method, what, e))
        waited = time.monotonic() - t0
        with self._cond:
            if error is not None:
                self._errors.append(error)
            if waited > self.longest[0]:
                self.longest = (waited, what)
            self._free.append(lane)
            self._busy -= 1
            self._cond.notify_all()

    def settle(self, timeout=30.0):
        """Wait up to `timeout` seconds for the answers to every key event
        sent so far; raise the first failure among them (BrowserError).
        Returns whether all have been answered."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._busy and not self._errors:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(left)
            if self._errors:
                raise self._errors[0]
            return self._busy == 0

    def lanes(self):
        """How many lanes there are."""
        with self._cond:
            return len(self._lanes)

    def close(self):
        """End the lanes that are free; those still waiting end with the
        browser."""
        with self._cond:
            free, self._free = self._free, []
        for lane in free:
            try:
                lane.quit()
            except Exception:
                pass


class Tab:
    """The browser's page, as the driver attached to it.

    console: every console message and uncaught exception the page has
    recorded so far (CONSOLE_SCRIPT), each a dict(kind, level, text, time)
    with time in seconds since the epoch; kinds are "console" and
    "exception"."""

    def __init__(self, browser):
        self.browser = browser
        self.driver = browser.driver
        self._console = []
        self._console_seen = 0
        self.keys = KeyLanes(browser.attach_session)
        self._touch_lane = None
        self.add_script_on_new_document(CONSOLE_SCRIPT)
        # Headless pages are never really in front; without this a page can
        # see itself blurred, and GLFW lets go of every held key on a blur.
        self.call("Emulation.setFocusEmulationEnabled", {"enabled": True})

    def call(self, method, params=None, timeout=None):
        """One DevTools call through the driver; its result (a dict). With
        `timeout`, BrowserError once that many seconds passed without an
        answer (the call itself goes on: for a failure's artifacts, where
        the browser may be what hangs); else CALL_TIMEOUT bounds it."""
        return _bounded(lambda: self._call(method, params), timeout, method)

    def _call(self, method, params):
        try:
            return self.driver.execute_cdp_cmd(method, params or {})
        except WebDriverException as e:
            raise BrowserError("%s failed: %s" % (method, e.msg))
        except urllib3.exceptions.HTTPError as e:
            raise BrowserError("%s: no answer from chromium-driver: %s" % (method, e))

    def add_script_on_new_document(self, source):
        """Run `source` in every document this tab loads from now on, before
        any of the document's own scripts."""
        return self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})["identifier"]

    def navigate(self, url, timeout=30.0):
        """Go to `url` and wait for its load event."""
        # The document left behind is marked, so that the wait below and the
        # console's reads tell it from the new one.
        self._fetch_console()
        self.evaluate("window.__vorrindelLeft = true")
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise BrowserError("navigating to %s failed: %s" % (url, result["errorText"]))
        self._console_seen = 0
        deadline = time.monotonic() + timeout
        while not self.evaluate("!window.__vorrindelLeft && document.readyState === 'complete'"):
            if time.monotonic() > deadline:
                raise BrowserError("%s did not finish loading within %.0f s" % (url, timeout))
            time.sleep(0.02)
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

    def key(self, kind, name):
        """Dispatch one real key event and wait for the browser's answer (see
        key_params)."""
        self.call("Input.dispatchKeyEvent", key_params(kind, name))

    def send_key(self, kind, name):
        """Dispatch one real key event without waiting for the browser's
        answer (see KeyLanes); a failed one raises from a later send."""
        self.keys.send(kind, name)

    def send_touch(self, kind, points, what):
        """Dispatch one touch event without waiting for the browser's answer
        (see KeyLanes): kind "touchStart" or "touchMove" with every touch
        then on the screen, "touchEnd" with those lifted (none for the last
        one), each as (id, x, y) in CSS pixels of the viewport."""
        # DevTools keeps each session's touches apart: one that a session put
        # on the screen only that session can move or lift, so every touch
        # goes through one lane of its own.
        if self._touch_lane is None:
            self._touch_lane = KeyLanes(self.browser.attach_session, note=self.keys.note, lanes=1, max_lanes=1)
        self._touch_lane.send_command("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"id": i, "x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1}
                                          for i, x, y in points]}, what)

    def settle_touches(self, timeout=30.0):
        """Wait for the answers to every touch event sent (see
        KeyLanes.settle); whether all came."""
        return self._touch_lane is None or self._touch_lane.settle(timeout)

    def close_lanes(self):
        """End the key and touch lanes' sessions that are free."""
        for lanes in (self.keys, self._touch_lane):
            if lanes is not None:
                lanes.close()

    def capture(self, clip, timeout=None, scale=1):
        """A PNG (bytes) of the part clip = (x, y, width, height) of the page,
        in CSS pixels from the top left of the document, drawn at `scale`
        times its size in device pixels."""
        x, y, w, hgt = clip
        result = self.call("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": w, "height": hgt, "scale": scale},
            "fromSurface": True, "captureBeyondViewport": False, "optimizeForSpeed": True}, timeout)
        return base64.b64decode(result["data"])

    # -- the console --

    def _fetch_console(self, timeout=None):
        try:
            got = self.evaluate("window.__vorrindelConsole && !window.__vorrindelLeft ?"
                                " window.__vorrindelConsole.slice(%d) : []" % self._console_seen, timeout=timeout)
        except BrowserError:
            return  # the page is gone: keep what was read before
        self._console_seen += len(got)
        self._console.extend(got)

    @property
    def console(self):
        self._fetch_console()
        return list(self._console)

    def console_text(self, timeout=None):
        """All console entries as lines "kind level: text"; with `timeout`,
        those read so far once the page has not answered within it."""
        self._fetch_console(timeout)
        return "\n".join("%s %s: %s" % (e["kind"], e["level"], e["text"]) for e in self._console)
