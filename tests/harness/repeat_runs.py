"""Runs tests over and over through pytest (pytest-repeat's --count), on a
quiet, a busy and a small machine, and counts what fails: the machinery of
tests/repeat_e2e.py and tests/repeat_browser.py, which say which tests.

The conditions, in turn:

  idle    as the machine is
  busy    with one busy-looping process per CPU, started before pytest and
          stopped after it, also on failure or Ctrl-C
  pinned  pytest under `taskset -c CORES`, with as many xdist workers as cores
          where the tests run side by side

Each condition is one pytest run that repeats every test its number of
times, each test's runs one after another, with its output in
LOGS/CONDITION.log and its JUnit file beside it. Ctrl-C or SIGTERM ends the
running pytest (SIGTERM, so the tests clean up their X servers and
browsers, then SIGKILL to what is left) and starts no other; a condition
ended so is not counted. At the end a table gives, per condition and test,
the runs, the failed runs, the median and longest wall times; it goes to
LOGS/summary.txt too.
"""

import contextlib
import os
import re
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

# A busy loop, like a game, dies with this script.
from .processes import die_with_parent

HOG = "while True: pass"
# How long an interrupted pytest has to end on SIGTERM before SIGKILL.
GRACE = 20.0
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Hogs:
    """One busy-looping process per CPU while the `with` block runs."""

    def __init__(self, count):
        self.count = count
        self.procs = []

    def __enter__(self):
        for _ in range(self.count):
            self.procs.append(subprocess.Popen([sys.executable, "-c", HOG], stdin=subprocess.DEVNULL,
                                               preexec_fn=die_with_parent))
        print("[repeat] started %d busy processes" % len(self.procs), flush=True)
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for p in self.procs:
            p.wait()
        print("[repeat] stopped %d busy processes" % len(self.procs), flush=True)
        return False


def cpu_count(cpu_list):
    """How many CPUs a taskset list such as 0,1 or 0-3,8 names."""
    count = 0
    for part in cpu_list.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def add_condition_options(ap, idle, busy, pinned):
    """--idle, --busy, --pinned (with these default counts) and --cores."""
    ap.add_argument("--idle", type=int, default=idle, metavar="N", help="runs as the machine is (%d)" % idle)
    ap.add_argument("--busy", type=int, default=busy, metavar="N", help="runs with every CPU kept busy (%d)" % busy)
    ap.add_argument("--pinned", type=int, default=pinned, metavar="N",
                    help="runs under taskset -c CORES (%d)" % pinned)
    ap.add_argument("--cores", default="0,1", help="CPU list for the pinned runs (0,1)")


def conditions(args):
    """(name, runs, command prefix, CPUs a run may use) of each condition."""
    cpus = len(os.sched_getaffinity(0))
    return [("idle", args.idle, [], cpus), ("busy", args.busy, [], cpus),
            ("pinned", args.pinned, ["taskset", "-c", args.cores], cpu_count(args.cores))]


# The repeat's own suffix on a test's id (pytest-repeat: "[desktop-3-10]" or "[3-10]").
REPEAT_SUFFIX = re.compile(r"(-?)(\d+)-(\d+)\]$")


def junit_runs(path):
    """[(test, seconds, passed?)] from pytest's JUnit file: every run of
    every test, its name without the repeat's count."""
    runs = []
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return runs
    for case in root.iter("testcase"):
        name = "%s::%s" % (case.get("classname", ""), case.get("name", ""))
        name = REPEAT_SUFFIX.sub(lambda m: "]", name).replace("[]", "")
        failed = any(case.find(tag) is not None for tag in ("failure", "error"))
        skipped = case.find("skipped") is not None
        if not skipped:
            runs.append((name, float(case.get("time", 0.0)), not failed))
    return runs


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def table(results):
    """Per condition and test: the runs, the failed ones, the median and
    the longest wall time."""
    width = max([len(test) for _, runs in results for test, _, _ in runs] + [20])
    lines = ["", "%-7s %-*s %5s %7s %8s %8s" % ("", width, "test", "runs", "failed", "median", "longest")]
    for condition, runs in results:
        for test in sorted(set(t for t, _, _ in runs)):
            mine = [(s, ok) for t, s, ok in runs if t == test]
            walls = [s for s, _ in mine]
            lines.append("%-7s %-*s %5d %7d %7.1fs %7.1fs" % (condition, width, test, len(mine),
                                                            sum(1 for _, ok in mine if not ok), median(walls),
                                                            max(walls)))
    total = sum(len(runs) for _, runs in results)
    failed = sum(1 for _, runs in results for _, _, ok in runs if not ok)
    lines.append("%d runs passed, %d failed" % (total - failed, failed))
    return "\n".join(lines)


class Pytest:
    """One pytest run in a session of its own, ended whole on stop()."""

    def __init__(self):
        self.proc = None
        self.stopped = threading.Event()

    def run(self, cmd, log):
        with open(log, "wb") as out:
            self.proc = subprocess.Popen(cmd, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            return self.proc.wait()

    def stop(self, *_):
        self.stopped.set()
        if self.proc is None:
            return
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.proc.pid, signal.SIGTERM)

        def kill():
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGKILL)

        timer = threading.Timer(GRACE, kill)
        timer.daemon = True
        timer.start()


def repeat(args, build, selection, logs, side_by_side):
    """Run `selection` (pytest's arguments: paths, -k ...) under each
    condition with --count, xdist workers as many as the condition's CPUs
    when `side_by_side`; print and write the table; returns the exit code
    (0 when no run failed and none was stopped)."""
    pytest = Pytest()
    signal.signal(signal.SIGINT, pytest.stop)
    signal.signal(signal.SIGTERM, pytest.stop)
    results = []
    try:
        for name, runs, prefix, cpus in conditions(args):
            if runs <= 0:
                continue
            junit = os.path.join(logs, name + ".xml")
            # --build=DIR in one word: pytest would take a separate DIR for a folder of tests
            # before it knows the option, and look for its settings there.
            cmd = prefix + [sys.executable, "-m", "pytest", "--build=" + build, "--count", str(runs),
                            "--junitxml", junit]
            if side_by_side:
                cmd += ["-n", str(args.jobs or cpus)]
            cmd += selection
            print("[repeat] %s: %s" % (name, " ".join(cmd)), flush=True)
            start = time.monotonic()
            hogs = Hogs(os.cpu_count()) if name == "busy" else contextlib.nullcontext()
            with hogs:
                code = pytest.run(cmd, os.path.join(logs, name + ".log"))
            if pytest.stopped.is_set():
                print("[repeat] interrupted", flush=True)
                break
            done = junit_runs(junit)
            results.append((name, done))
            print("[repeat] %s: pytest exit %d, %d runs, %d failed, %.0f s" %
                  (name, code, len(done), sum(1 for _, _, ok in done if not ok), time.monotonic() - start),
                  flush=True)
            if code != 0 and all(ok for _, _, ok in done):
                # pytest failed without a failed test (a usage or collection error).
                results.append((name, [("pytest exit %d (see %s.log)" % (code, name), 0.0, False)]))
    finally:
        text = table(results)
        print(text)
        with open(os.path.join(logs, "summary.txt"), "w") as f:
            f.write(text.lstrip("\n") + "\n")
        print("\nlogs in %s" % logs, flush=True)
    failed = any(not ok for _, runs in results for _, _, ok in runs)
    return 1 if failed or pytest.stopped.is_set() else 0
