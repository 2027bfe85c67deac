"""Headless Chromium, started for one test and driven over one DevTools
connection to its page.

The browser is the program named by the CHROMIUM environment variable, else
`chromium` on PATH, else /usr/bin/chromium (Debian's package).

    with Browser() as browser:            # headless, its own profile
        tab = browser.tab                 # the one page of the browser (tab.py)
        tab.add_script_on_new_document("window.x = 1")
        tab.navigate("http://127.0.0.1:8000/index.html")
        tab.evaluate("document.title")
        tab.key("down", "ArrowRight")     # a real key event (see KEYS)
        png = tab.capture(clip)           # PNG bytes; harness.image reads them

Chromium listens for DevTools on a port it picks itself
(--remote-debugging-port=0) and writes it into its profile's
DevToolsActivePort file; the page's WebSocket address comes from its
/json/list, and the test keeps one connection to it (devtools.py), on which
commands go out without waiting for earlier answers and events come in.

Processes. Chromium is started by a guard process (browser_guard.py) which
every process of the browser lives below, even those that leave their
parents: they are found there (pids), measured (cpu_seconds) and ended. The
guard keeps the temporary folder (profile, Chromium's log, TMPDIR) and every
process of the browser from outliving the test, however it ends.
"""

import json
import os
import shutil
import sys
import time
import urllib.request

try:
    import psutil

    from .browser_guard import Guard, GuardError, below, cpu_seconds
except ImportError:  # missing() says so
    psutil = None

from .devtools import BrowserError, DevTools, websocket
from .pulse import no_sound_env
from .tab import KEYS, Tab, key_params  # noqa: F401 (the drivers use them as browser.KEYS, ...)

# Seconds Chromium may take to listen for DevTools and show its page: far
# more than it takes (a tenth of a second idle), for a busy 2-core machine.
START_TIMEOUT = 60.0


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


def missing(args=None):
    """For a driver's run_driver(): why the browser tests cannot run (no
    Chromium, no WebSocket client, no psutil), or None."""
    if find_chromium() is None:
        return "cannot run: no Chromium (set CHROMIUM or install Debian's chromium)"
    if websocket is None:
        return "cannot run: no WebSocket client for Python (install Debian's python3-websocket)"
    if psutil is None:
        return "cannot run: no psutil (install Debian's python3-psutil)"
    return None


class Browser:
    """One headless Chromium with a fresh profile in a temporary folder.

    size: the window (and so the viewport) in CSS pixels. extra_args: more
    command-line switches. The browser is headless (the new mode), renders
    WebGL with SwiftShader through ANGLE, never touches the network on its
    own and is muted. --no-sandbox is passed only when running as root, where
    Chromium refuses to start sandboxed. After start(): pid (Chromium's
    first process, which leads its session: sid), version (Browser.getVersion's
    answer: product, revision, userAgent...), devtools and tab."""

    def __init__(self, size=(1200, 800), extra_args=(), binary=None):
        self.binary = binary or find_chromium()
        self.size = size
        self.extra_args = list(extra_args)
        self.tmp = None
        self.pid = None
        self.sid = None
        self.port = None
        self.devtools = None
        self.tab = None
        self.version = {}
        self._guard = None
        self._process = None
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
            "--user-data-dir=%s" % self.profile,
            # DevTools on a port of Chromium's choosing, on 127.0.0.1 only.
            "--remote-debugging-port=0",
        ]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        # The one page, blank until the test navigates it (with no page
        # named, Chromium shows its new-tab page).
        return args + self.extra_args + ["about:blank"]

    @property
    def profile(self):
        return os.path.join(self.tmp, "profile")

    @property
    def log_path(self):
        return os.path.join(self.tmp, "chromium.log")

    def start(self):
        if not self.binary:
            raise BrowserError("no Chromium found (set CHROMIUM, or install Debian's chromium package)")
        # The guard makes the folder, so it is looked after from the start.
        try:
            self._guard = Guard()
        except GuardError as e:
            raise BrowserError("the browser's guard failed: %s" % e)
        self.tmp = self._guard.folder
        env = dict(os.environ)
        # No desktop session: keep Chromium from looking for one.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        # Whatever Chromium makes in TMPDIR (its singleton socket) goes with
        # the folder. A short name: the socket's path must fit a Unix socket
        # address (107 bytes), and it is already TMPDIR/vorrindel-chromium-
        # XXXXXXXX/ + org.chromium.Chromium.XXXXXX/SingletonSocket.
        env["TMPDIR"] = os.path.join(self.tmp, "t")
        os.mkdir(env["TMPDIR"])
        # The page's sound is heard in the page (page_audio.py): the browser
        # reaches no sound server or card, as on a machine without them, and
        # never plays aloud on a developer's.
        env = no_sound_env(env, self.tmp)
        try:
            self.pid = self.sid = self._guard.launch([self.binary] + self.switches(), env, self.log_path)
        except GuardError as e:
            raise BrowserError("Chromium could not be started: %s" % e)
        try:
            self._process = psutil.Process(self.pid)
        except psutil.NoSuchProcess:
            pass  # running() says so
        self.port = self._devtools_port()
        self.devtools = DevTools(self._page_address())
        self.tab = Tab(self.devtools)
        self.version = self.tab.call("Browser.getVersion")
        return self

    def running(self):
        """Whether Chromium's first process still runs."""
        try:
            return self._process is not None and self._process.status() != psutil.STATUS_ZOMBIE
        except psutil.NoSuchProcess:
            return False

    def _devtools_port(self):
        """The port Chromium listens on for DevTools, once it has written it
        into its profile."""
        path = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                with open(path) as f:
                    lines = f.read().split("\n")
                # The port, then the browser's own address; a file half
                # written has no second line yet.
                if len(lines) >= 2 and lines[0].isdigit():
                    return int(lines[0])
            except FileNotFoundError:
                pass
            if not self.running():
                raise BrowserError("Chromium ended before it listened for DevTools:\n%s" % self.log_tail())
            if time.monotonic() > deadline:
                raise BrowserError("Chromium wrote no DevToolsActivePort within %.0f s:\n%s" %
                                   (START_TIMEOUT, self.log_tail()))
            time.sleep(0.01)

    def _page_address(self):
        """The WebSocket address of the browser's page (about:blank)."""
        # Straight to 127.0.0.1, whatever proxy the environment names.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        url = "http://127.0.0.1:%d/json/list" % self.port
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                with opener.open(url, timeout=10.0) as answer:
                    targets = json.load(answer)
            except (OSError, ValueError) as e:
                targets, why = [], e
            else:
                why = "no page among %r" % [(t.get("type"), t.get("url")) for t in targets]
            pages = [t for t in targets if t.get("type") == "page" and t.get("webSocketDebuggerUrl")]
            pages.sort(key=lambda t: t.get("url") != "about:blank")
            if pages:
                return pages[0]["webSocketDebuggerUrl"]
            if not self.running() or time.monotonic() > deadline:
                raise BrowserError("Chromium shows no page to drive (%s):\n%s" % (why, self.log_tail()))
            time.sleep(0.02)

    def close(self, grace=10.0):
        """End the browser: Browser.close, given `grace` seconds to end
        Chromium's first process; then the guard, which kills whatever is
        left and removes the folder. Safe to call more than once and from any
        exit path."""
        if self._closed:
            return
        self._closed = True
        deadline = time.monotonic() + grace
        try:
            if self.devtools is not None:
                # Over a broken connection the browser cannot be asked: the
                # guard kills it.
                asked = not self.devtools.broken
                if asked:
                    try:
                        # The browser may close the connection before it answers.
                        self.devtools.call("Browser.close", timeout=grace)
                    except BrowserError:
                        pass
                self.devtools.close()
                if asked and self._process is not None:
                    try:
                        self._process.wait(max(0.0, deadline - time.monotonic()))
                    except (psutil.TimeoutExpired, psutil.NoSuchProcess):
                        pass
        finally:
            # The guard kills what is left and removes the folder.
            left = self._guard.end() if self._guard is not None else []
            if left:
                sys.stderr.write("browser: processes %r outlived the guard\n" % left)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()
        return False

    # -- what a failure's artifacts and the benchmarks read --

    def log_tail(self, limit=4000):
        """The end of Chromium's standard output and error."""
        try:
            with open(self.log_path, "rb") as f:
                f.seek(0, os.SEEK_END)
                f.seek(max(0, f.tell() - limit))
                return f.read().decode(errors="replace")
        except (OSError, TypeError):
            return ""

    def pids(self):
        """The browser's processes (the guard left out)."""
        return [proc.pid for proc in below(self._guard.pid)] if self._guard is not None else []

    def cpu_seconds(self):
        """CPU seconds all the browser's processes have used so far (see
        browser_guard.cpu_seconds); the guard's own are left out."""
        return cpu_seconds(self._guard.pid)
