"""A browser test leaves nothing behind, however it ends: no guard, no
Chromium process, no temporary folder.

    /usr/bin/python3 -m pytest --build build/web tests/browser/kill_tests.py [-k term]

Each case runs the browser driver's test on the stand-in page
(browser_tests.py's test_driver, in a pytest of its own) and ends it at a
moment of its run with a signal, or lets it end on its own (see CASES). The
run gets a TMPDIR of its own, and an environment variable naming the case
that every process it starts inherits (the guard passes the test's
environment on to Chromium). After the run has ended, and the guard has had
up to SETTLE seconds to clean up, no process may carry that variable, or be
in the session of one that carries it and leads it (the guard's, Chromium's)
or in Chromium's session as the run printed it, or name the run's TMPDIR on
its command line (Chromium's profile is in it), and the TMPDIR must be
empty. Processes are read with psutil. Whatever is left is reported, then
killed and removed.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import psutil
import pytest

from harness.checks import check

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The run: the driver's test on the stand-in page, as it is served.
DRIVER_TEST = "tests/browser/browser_tests.py::test_driver[browser-as-served]"
# The environment variable every process of a run inherits.
MARK = "VORRINDEL_KILL_CHECK"
# Seconds the guard has to end the browser and remove its folder once the
# run has died; it gives its own kills 10 s.
SETTLE = 20.0

# name: (the moment, the signal, the run's exit code or None for any but 0).
# A moment is the first line of the run's output holding that text, or, while
# the browser starts: "folder", as soon as the guard has made its folder in
# the run's TMPDIR; "chromium", as soon as a process of that name runs with
# the run's mark; "devtools", as soon as Chromium has written the port it
# listens on into its profile (the test is about to connect to it).
CASES = {
    "kill-at-folder": ("folder", signal.SIGKILL, -signal.SIGKILL),
    "kill-at-browser": ("chromium", signal.SIGKILL, -signal.SIGKILL),
    "kill-at-devtools": ("devtools", signal.SIGKILL, -signal.SIGKILL),
    "kill-at-first-frame": ("first frame shown", signal.SIGKILL, -signal.SIGKILL),
    "kill-among-keys": ("screenshots (first, shown, last)", signal.SIGKILL, -signal.SIGKILL),
    "term-among-keys": ("screenshots (first, shown, last)", signal.SIGTERM, None),
    "to-the-end": (None, None, 0),
}

STARTING = ("folder", "chromium", "devtools")


def started(moment, tmp, value):
    """Whether the browser's start has come to `moment` (see CASES)."""
    if moment == "folder":
        return any(n.startswith("vorrindel-chromium-") for n in os.listdir(tmp))
    if moment == "devtools":
        return bool(glob.glob(os.path.join(tmp, "vorrindel-chromium-*", "profile", "DevToolsActivePort")))
    return any(os.path.basename(cmd.split(" ", 1)[0]) == moment for cmd in leftovers(value, tmp)[0].values())


def leftovers(value, tmp, sessions=()):
    """The live processes that carry MARK=value, or are in one of `sessions`
    or in the session of a process that carries it and leads its session
    (the guard's, Chromium's), or name `tmp` on their command line: {pid:
    command line}, and the sessions those leaders lead. A process whose
    environment cannot be read (Chromium's sandboxed ones, when not root)
    has an empty one: those are found by their session."""
    procs = {}
    for proc in psutil.process_iter(["environ", "cmdline", "status"]):
        if proc.pid == os.getpid() or proc.info["status"] in (psutil.STATUS_ZOMBIE, psutil.STATUS_DEAD):
            continue
        try:
            sid = os.getsid(proc.pid)
        except OSError:  # gone meanwhile
            continue
        marked = (proc.info["environ"] or {}).get(MARK) == value
        procs[proc.pid] = (sid, marked, " ".join(proc.info["cmdline"] or ()))
    leaders = {pid for pid, (sid, marked, _) in procs.items() if marked and sid == pid}
    found = {pid: cmd[:160] for pid, (sid, marked, cmd) in procs.items()
             if marked or sid in leaders or sid in sessions or tmp in cmd}
    return found, leaders


pytestmark = pytest.mark.platforms("browser")


# Each case starts a browser and waits up to 120 s for its moment and 120 s for its end.
@pytest.mark.timeout(420)
@pytest.mark.parametrize("name", list(CASES))
def test_nothing_outlives_a_run(ctx, name):
    """The run ended at the case's moment leaves no process and no file."""
    problems, lines = run_case(name, ctx.build)
    if problems:
        print("\n".join("   | " + line for line in lines[-40:]))
    check(not problems, "%s: %s" % (name, "; ".join(problems)))


def run_case(name, build):
    """Run the case `name` on `build`'s pytest: its problems and the run's output."""
    moment, sig, want_code = CASES[name]
    # Short: Chromium's singleton socket lies some 75 bytes deeper, and a
    # Unix socket's path has room for 107.
    tmp = tempfile.mkdtemp(prefix="vkc-")
    value = "%s-%d" % (name, os.getpid())
    env = dict(os.environ, TMPDIR=tmp, **{MARK: value})
    # -s: the run's log lines (its moments) come out as they are written.
    cmd = [sys.executable, "-m", "pytest", "--build=" + build.build_dir, "-s", "-q", DRIVER_TEST]
    print("== %s: %s" % (name, " ".join(cmd)), flush=True)
    proc = subprocess.Popen(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    sid = None
    lines = []
    hit = threading.Event()

    def read():
        nonlocal sid
        for raw in proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            lines.append(line)
            if "(session " in line and sid is None:
                sid = int(line.split("(session ", 1)[1].split(")", 1)[0])
            if moment is not None and moment not in STARTING and moment in line:
                hit.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    problems = []
    sessions = set()
    try:
        deadline = time.monotonic() + 120
        if moment in STARTING:
            while not started(moment, tmp, value):
                if proc.poll() is not None or time.monotonic() > deadline:
                    break
                time.sleep(0.002)
        elif moment is not None:
            while not hit.wait(0.1):
                if proc.poll() is not None or time.monotonic() > deadline:
                    break
        if moment is not None:
            if proc.poll() is not None:
                problems.append("the run ended (code %s) before the moment %r" % (proc.returncode, moment))
            else:
                # The sessions to look in afterwards: Chromium's sandboxed
                # processes carry no readable mark.
                sessions.update(leftovers(value, tmp)[1])
                proc.send_signal(sig)
                print("   %s sent at %r (sessions %s)" % (sig.name, moment, sorted(sessions)), flush=True)
        try:
            code = proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = proc.wait()
            problems.append("the run did not end within 120 s")
        reader.join(5.0)
        if want_code is not None and code != want_code:
            problems.append("the run ended with code %s, expected %s" % (code, want_code))
        if want_code is None and code == 0:
            problems.append("the run passed, though it was ended by %s" % sig.name)
        # The guard cleans up once the run is gone; give it time.
        deadline = time.monotonic() + SETTLE
        while True:
            if sid is not None:
                sessions.add(sid)
            left = leftovers(value, tmp, sessions)[0]
            files = os.listdir(tmp)
            if (not left and not files) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if left:
            problems.append("processes left: %s" % "; ".join("%d %s" % kv for kv in sorted(left.items())))
        if files:
            problems.append("left in TMPDIR: %s" % ", ".join(sorted(files)))
    finally:
        for pid in leftovers(value, tmp, sessions)[0]:
            try:
                psutil.Process(pid).kill()
            except psutil.Error:
                pass
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    if not problems:
        print("   nothing left (exit code %s)" % code, flush=True)
    return problems, lines
