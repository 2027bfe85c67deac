#!/usr/bin/env python3
"""Run each browser test over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/browser/repeat_browser.py --page DIR [--no-curve-page DIR]
        [--idle N] [--busy N] [--pinned N] [--cores LIST] [--jobs N]
        [--logs DIR] [TEST...]

Each run is one `browser_tests.py TEST`; a test's runs come one after
another, and --jobs tests run side by side (default 1). The conditions, in
turn:

  idle    as the machine is (default 10 runs of each test)
  busy    with one busy-looping process per CPU, started before the first run
          and stopped after the last, also on failure or Ctrl-C (default 5)
  pinned  every run under `taskset -c CORES` (default 0,1; 5 runs)

A count of 0 leaves a condition out. Every run's output goes to --logs
(default /tmp/repeat-browser) and, on failure, its screenshot and log to the
artifacts folder there. At the end a table gives, per condition and test, the
runs, the failures and the wall times (median and longest). The exit code is
0 when no run failed. Not part of any test command: it takes a while.
"""

import argparse
import concurrent.futures
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOG = "while True: pass"
# Set on Ctrl-C or SIGTERM: no new run starts, and the running ones are ended.
STOP = threading.Event()
RUNNING = set()
RUNNING_LOCK = threading.Lock()


def die_with_parent():
    """preexec_fn of the busy loops (this script runs no threads while it
    starts them): the kernel ends them when this script dies, even by
    SIGKILL."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Hogs:
    """One busy-looping process per CPU while the `with` block runs."""

    def __init__(self, count):
        self.count = count
        self.procs = []

    def __enter__(self):
        for _ in range(self.count):
            self.procs.append(subprocess.Popen([sys.executable, "-c", HOG], stdin=subprocess.DEVNULL,
                                               preexec_fn=die_with_parent))
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()
        return False


def run_one(args, condition, test, index, prefix):
    log = os.path.join(args.logs, "%s-%s-%02d.log" % (condition, test, index))
    cmd = prefix + [sys.executable, os.path.join(HERE, "browser_tests.py"), test, "--page", args.page,
                    "--artifacts", os.path.join(args.logs, "artifacts", "%s-%s-%02d" % (condition, test, index))]
    if args.no_curve_page:
        cmd += ["--no-curve-page", args.no_curve_page]
    t0 = time.monotonic()
    with open(log, "wb") as out:
        # A session of its own: ended whole (the test cleans up on SIGTERM)
        # should this script be stopped.
        with RUNNING_LOCK:
            if STOP.is_set():
                return None
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 start_new_session=True)
            RUNNING.add(p)
        try:
            rc = p.wait()
        finally:
            with RUNNING_LOCK:
                RUNNING.discard(p)
    return test, rc, time.monotonic() - t0, log


def stop_all(*_):
    """Start no more runs and end the running ones."""
    STOP.set()
    with RUNNING_LOCK:
        for p in RUNNING:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tests", nargs="*")
    ap.add_argument("--page", required=True)
    ap.add_argument("--no-curve-page", default=None)
    ap.add_argument("--idle", type=int, default=10)
    ap.add_argument("--busy", type=int, default=5)
    ap.add_argument("--pinned", type=int, default=5)
    ap.add_argument("--cores", default="0,1")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--logs", default="/tmp/repeat-browser")
    args = ap.parse_args(argv)
    args.page = os.path.abspath(args.page)
    signal.signal(signal.SIGTERM, stop_all)
    signal.signal(signal.SIGINT, stop_all)
    os.makedirs(args.logs, exist_ok=True)
    tests = args.tests or subprocess.run([sys.executable, os.path.join(HERE, "browser_tests.py"), "list", "--page",
                                          args.page], stdout=subprocess.PIPE, check=True).stdout.decode().split()
    results = []  # (condition, test, rc, seconds, log)
    failed = 0
    for condition, count in (("idle", args.idle), ("busy", args.busy), ("pinned", args.pinned)):
        if count <= 0:
            continue
        prefix = ["taskset", "-c", args.cores] if condition == "pinned" else []
        hogs = Hogs(os.cpu_count() if condition == "busy" else 0)
        t0 = time.monotonic()
        with hogs, concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:

            def series(test):
                runs = (run_one(args, condition, test, i, prefix) for i in range(1, count + 1))
                return [r for r in runs if r is not None]

            for runs in pool.map(series, tests):
                for test, rc, seconds, log in runs:
                    results.append((condition, test, rc, seconds, log))
                    if rc != 0:
                        failed += 1
                        print("[repeat] %s %s failed (exit %d): %s" % (condition, test, rc, log), flush=True)
        print("[repeat] %s: %d runs of each of %d tests in %.0f s" % (condition, count, len(tests),
                                                                     time.monotonic() - t0), flush=True)
        if STOP.is_set():
            print("[repeat] stopped", flush=True)
            break
    print("%-8s %-14s %5s %7s %9s %9s" % ("", "test", "runs", "failed", "median s", "longest s"))
    for condition in ("idle", "busy", "pinned"):
        for test in tests:
            rows = [r for r in results if r[0] == condition and r[1] == test]
            if not rows:
                continue
            times = sorted(r[3] for r in rows)
            print("%-8s %-14s %5d %7d %9.1f %9.1f" % (condition, test, len(rows), sum(1 for r in rows if r[2]),
                                                      times[len(times) // 2], times[-1]))
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
