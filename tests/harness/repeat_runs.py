"""Runs a test command over and over, on a quiet, a busy and a small machine,
and counts what fails: the machinery of tests/repeat_e2e.py and
tests/repeat_browser.py, which say what one run is.

The conditions, in turn:

  idle    as the machine is
  busy    with one busy-looping process per CPU, started before the first run
          and stopped after the last, also on failure or Ctrl-C
  pinned  every run under `taskset -c CORES`

A condition runs each series (a name the caller gives: one browser test, or
one ctest call for all the tests) its number of times, one run after another,
with `side_by_side` series at a time. Every run is a process group of its own
with its output in LOGS/RUN_ID.log; Ctrl-C or SIGTERM starts no more runs and
ends the running ones (SIGTERM, so the tests clean up, and SIGKILL to what is
left), and a run ended so is not counted. At the end a table gives, per
condition and series, the runs, the failed runs, the wall times and each test
that failed and how often; it goes to LOGS/summary.txt too.
"""

import concurrent.futures
import contextlib
import os
import signal
import subprocess
import sys
import threading
import time

# The e2e harness's process helpers: a busy loop, like a game, dies with this script.
from .processes import die_with_parent

HOG = "while True: pass"
CONDITIONS = ("idle", "busy", "pinned")
# How long an interrupted run has to end on SIGTERM before SIGKILL.
GRACE = 10.0
# Set on Ctrl-C, SIGTERM or a failure of this script: no new run starts, and
# the running ones are ended.
STOP = threading.Event()
RUNNING = set()
# Reentrant: a second Ctrl-C may come while stop() holds it.
RUNNING_LOCK = threading.RLock()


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


class Condition:
    """One of CONDITIONS: how many runs of each series, the command words
    that go before each run's, and how many CPUs a run may use."""

    def __init__(self, name, runs, prefix, cpus):
        self.name, self.runs, self.prefix, self.cpus = name, runs, prefix, cpus


def add_condition_options(ap, idle, busy, pinned):
    """--idle, --busy, --pinned (with these default counts) and --cores."""
    ap.add_argument("--idle", type=int, default=idle, metavar="N", help="runs as the machine is (%d)" % idle)
    ap.add_argument("--busy", type=int, default=busy, metavar="N", help="runs with every CPU kept busy (%d)" % busy)
    ap.add_argument("--pinned", type=int, default=pinned, metavar="N",
                    help="runs under taskset -c CORES (%d)" % pinned)
    ap.add_argument("--cores", default="0,1", help="CPU list for the pinned runs (0,1)")


def conditions(args):
    """The three Conditions from the options of add_condition_options."""
    cpus = len(os.sched_getaffinity(0))
    return [Condition("idle", args.idle, [], cpus),
            Condition("busy", args.busy, [], cpus),
            Condition("pinned", args.pinned, ["taskset", "-c", args.cores], cpu_count(args.cores))]


def signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass


def kill_running():
    with RUNNING_LOCK:
        for p in RUNNING:
            signal_group(p, signal.SIGKILL)


def stop(*_):
    """Start no more runs; SIGTERM to the running ones' process groups (the
    tests clean up their X servers and browsers on it), SIGKILL to them if
    they are still there after GRACE seconds. The signal handler of SIGINT
    and SIGTERM, and what a failure of this script calls."""
    STOP.set()
    with RUNNING_LOCK:
        for p in RUNNING:
            signal_group(p, signal.SIGTERM)
    timer = threading.Timer(GRACE, kill_running)
    timer.daemon = True
    timer.start()


def run_logged(cmd, log):
    """Runs cmd with its output in the file `log`; returns its exit code, or
    None when the run was stopped (or never started) by stop()."""
    with open(log, "wb") as out:
        # A session of its own, so that a stopped run ends whole, not only
        # its first process.
        with RUNNING_LOCK:
            if STOP.is_set():
                return None
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)
            RUNNING.add(proc)
        try:
            code = proc.wait()
        finally:
            with RUNNING_LOCK:
                RUNNING.discard(proc)
    if STOP.is_set():
        # The group may outlive its leader for a moment.
        time.sleep(0.5)
        signal_group(proc, signal.SIGKILL)
        return None
    return code


class Run:
    """One finished run: its condition and series, wall seconds, exit code,
    {test: passed?} and log."""

    def __init__(self, condition, series, wall, code, results, log):
        self.condition, self.series, self.wall, self.code, self.results, self.log = \
            condition, series, wall, code, results, log
        self.failed = sorted(name for name, ok in results.items() if not ok)


def run_series(condition, series, command, read_results, logs, done, done_lock):
    """The condition's runs of one series, added to `done` as they end."""
    for index in range(1, condition.runs + 1):
        run_id = "-".join([condition.name] + ([series] if series else []) + ["%02d" % index])
        log = os.path.join(logs, run_id + ".log")
        cmd = condition.prefix + command(condition, series, run_id)
        start = time.monotonic()
        code = run_logged(cmd, log)
        wall = time.monotonic() - start
        if code is None:
            return
        run = Run(condition.name, series, wall, code, read_results(series, code, run_id), log)
        with done_lock:
            done.append(run)
        print("[repeat] %-6s %srun %2d/%d: %5.1f s, %d test%s, %s" %
              (condition.name, series + " " if series else "", index, condition.runs, wall, len(run.results),
               "" if len(run.results) == 1 else "s",
               "FAILED %s (exit %d): %s" % (", ".join(run.failed), code, log) if run.failed else "ok"), flush=True)


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def table(done, series):
    """Per condition and series: the runs, the failed runs, the wall times
    (total, mean, median, longest) and each test that failed, how often."""
    rows = []
    for condition in CONDITIONS:
        for name in series:
            runs = [r for r in done if r.condition == condition and r.series == name]
            if runs:
                rows.append((("%-7s %s" % (condition, name)).rstrip(), runs))
    width = max([len(label) for label, _ in rows] + [7])
    lines = ["", "%-*s %5s %7s %9s %8s %8s %8s  %s" %
             (width, "", "runs", "failed", "wall", "mean", "median", "longest", "failures per test")]
    for label, runs in rows:
        walls = [r.wall for r in runs]
        counts = {}
        for r in runs:
            for test in r.failed:
                counts[test] = counts.get(test, 0) + 1
        failures = ", ".join("%s x%d" % kv for kv in sorted(counts.items())) or "-"
        lines.append("%-*s %5d %7d %8.0fs %7.1fs %7.1fs %7.1fs  %s" %
                     (width, label, len(runs), sum(1 for r in runs if r.failed), sum(walls),
                      sum(walls) / len(walls), median(walls), max(walls), failures))
    failed = sum(1 for r in done if r.failed)
    lines.append("%d runs passed, %d failed" % (len(done) - failed, failed))
    return "\n".join(lines)


class Outcome:
    """What repeat() did: how many runs failed, and whether it was stopped
    before the end."""

    def __init__(self, failed_runs, interrupted):
        self.failed_runs, self.interrupted = failed_runs, interrupted


def repeat(conds, series, command, read_results, describe, logs, side_by_side=1):
    """Runs every series under each condition of `conds` in turn (a count of
    0 leaves a condition out), prints the table and writes it to
    LOGS/summary.txt.

    command(condition, series, run_id) gives a run's command (the condition's
    prefix goes before it); read_results(series, exit_code, run_id) gives
    {test: passed?} for a finished run; describe(condition) says what a run
    is, for the line that starts the condition."""
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    done = []
    done_lock = threading.Lock()
    try:
        for condition in conds:
            if condition.runs <= 0:
                continue
            print("[repeat] %s: %d runs of %s%s" %
                  (condition.name, condition.runs, describe(condition),
                   " under " + " ".join(condition.prefix) if condition.prefix else ""), flush=True)
            start = time.monotonic()
            # The busy loops start before the pool's threads do.
            hogs = Hogs(os.cpu_count()) if condition.name == "busy" else contextlib.nullcontext()
            with hogs, concurrent.futures.ThreadPoolExecutor(max_workers=side_by_side) as pool:
                try:
                    for _ in pool.map(lambda name: run_series(condition, name, command, read_results, logs,
                                                              done, done_lock), series):
                        pass
                except BaseException:
                    # End the other series' runs too, before the busy loops stop.
                    stop()
                    raise
            print("[repeat] %s: done in %.0f s" % (condition.name, time.monotonic() - start), flush=True)
            if STOP.is_set():
                print("[repeat] interrupted", flush=True)
                break
    finally:
        text = table(done, series)
        print(text)
        with open(os.path.join(logs, "summary.txt"), "w") as f:
            f.write(text.lstrip("\n") + "\n")
        print("\nlogs in %s" % logs, flush=True)
    return Outcome(sum(1 for r in done if r.failed), STOP.is_set())
