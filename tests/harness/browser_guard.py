#!/usr/bin/python3
"""The guard of one headless Chromium: it starts the browser for the test,
and once the test is gone, however it ended (SIGKILL from a CTest timeout
included, when nothing of the test's own runs), it ends every process of the
browser and removes the browser's temporary folder.

The test starts it (Guard, for browser.py) in a session of its own, which ignores
SIGINT and SIGTERM, with a pipe as its standard input whose write end only
the test holds. The guard makes the folder and prints its path; the test
writes one line, a JSON object {"argv", "env", "log"}, and the guard starts
Chromium with it (its standard output and error appended to the file "log",
in a session of its own) and prints its pid; then the guard reads its input
to its end, which comes when the test closes the pipe or dies. Then it kills
every process below it and removes the folder.

Every process of the browser is below the guard: the guard is a child
subreaper (prctl PR_SET_CHILD_SUBREAPER), so a process whose parent dies is
handed to it rather than to init, Chromium's crash handlers included, which
leave their parents at once. So the processes below the guard are the
browser's, whether they are found to be measured (cpu_seconds) or ended
(kill_below). Nothing has to be told to the guard once Chromium has started:
no moment where a kill leaves the browser unknown.

The functions here are for the test's side too: browser.py imports them.
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import psutil

PR_SET_CHILD_SUBREAPER = 36


def below(pid, zombies=False):
    """The processes below `pid` (psutil.Process), zombies left out unless
    `zombies`: they hold nothing but their pid, and their parent reaps them."""
    try:
        procs = psutil.Process(pid).children(recursive=True)
    except psutil.NoSuchProcess:
        return []
    if zombies:
        return procs
    live = []
    for proc in procs:
        try:
            if proc.status() != psutil.STATUS_ZOMBIE:
                live.append(proc)
        except psutil.NoSuchProcess:
            pass
    return live


def cpu_seconds(pid):
    """CPU seconds (user + system) spent so far by the processes below `pid`:
    each one's own time plus that of the children it has already waited for,
    and the time of those `pid` itself has reaped, so a helper that ran and
    was reaped still counts. A process that exits between two readings takes
    its time with it unless its parent has reaped it by the second one:
    sample a stretch of steady play, not a start-up."""
    total = 0.0
    try:
        own = psutil.Process(pid).cpu_times()
        total += own.children_user + own.children_system
    except psutil.NoSuchProcess:
        return total
    for proc in below(pid, zombies=True):
        try:
            t = proc.cpu_times()
        except (psutil.NoSuchProcess, psutil.AccessDenied):
            continue
        total += t.user + t.system + t.children_user + t.children_system
    return total


def kill_below(pid, timeout=10.0):
    """SIGKILL every process below `pid` until none is found twice in a row,
    a tenth of a second apart (a process still forking when its parent died
    shows up by then), or `timeout` passed; returns the pids still alive."""
    deadline = time.monotonic() + timeout
    clear = 0
    while True:
        procs = below(pid)
        clear = 0 if procs else clear + 1
        if clear >= 2 or time.monotonic() > deadline:
            return [proc.pid for proc in procs]
        for proc in procs:
            try:
                proc.kill()
            except psutil.NoSuchProcess:
                pass
        time.sleep(0.1 if not procs else 0.01)


class GuardError(Exception):
    """The guard could not start, or could not start the browser."""


class Guard:
    """The test's side of one guard: Guard() starts it, and it makes the
    folder (`folder`); launch() has it start the browser; end() lets it
    clean up, and waits for it. `pid` is the guard's; `hung`, whether it
    had to be killed."""

    def __init__(self):
        self._proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                                      close_fds=True)
        self.pid = self._proc.pid
        self.hung = False
        self.folder = self._says()

    def _says(self):
        line = self._proc.stdout.readline().decode(errors="replace").strip()
        if not line or line.startswith("error:"):
            raise GuardError(line or "the guard ended")
        return line

    def launch(self, argv, env, log):
        """Start the browser: argv with the environment `env`, its standard
        output and error appended to the file `log`; returns its pid."""
        try:
            self._proc.stdin.write(json.dumps({"argv": argv, "env": env, "log": log}).encode() + b"\n")
            self._proc.stdin.flush()
        except OSError as e:
            raise GuardError("the guard is gone: %s" % e)
        said = self._says()
        if not said.isdigit():
            raise GuardError(said)
        return int(said)

    def end(self, timeout=30.0):
        """Close the guard's input, as the test's death would: it kills what
        is left of the browser, removes the folder and ends. Should it hang,
        it and what is below it are killed here. Returns the pids that
        outlived all that (none, normally)."""
        try:
            self._proc.stdin.close()
        except OSError:
            pass
        left = []
        try:
            self._proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.hung = True
            left = kill_below(self.pid)
            self._proc.kill()
            self._proc.wait()
        self._proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return left


def _reap():
    """Wait for every child, Chromium and the orphans handed over, so that
    none stays a zombie."""
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            time.sleep(0.05)


def _start(order):
    """Start the browser as the test's order says; returns its pid, or the
    reason it could not start."""
    try:
        with open(order["log"], "ab") as log:
            browser = subprocess.Popen(order["argv"], env=order["env"], stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=log, close_fds=True, start_new_session=True)
    except (OSError, KeyError, TypeError) as e:
        return "error: %s" % e
    return browser.pid


def main():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("error: the guard cannot adopt the browser's orphans (prctl: errno %d)" % ctypes.get_errno(),
              flush=True)
        return 1
    folder = tempfile.mkdtemp(prefix="vorrindel-chromium-")
    try:
        print(folder, flush=True)
        line = sys.stdin.readline()
        if line.strip():
            print(_start(json.loads(line)), flush=True)
            threading.Thread(target=_reap, name="reaper", daemon=True).start()
            sys.stdin.read()
    except (OSError, ValueError):
        pass  # the test died while talking to the guard
    finally:
        kill_below(os.getpid())
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
