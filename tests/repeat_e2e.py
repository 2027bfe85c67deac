#!/usr/bin/env python3
"""Run the end-to-end tests over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/repeat_e2e.py BUILD_DIR [--idle N] [--busy N] [--pinned N]
                        [--cores LIST] [--jobs N] [--logs DIR]

BUILD_DIR is a configured and built build folder. Each run is one
`ctest -L e2e` there (the tests under tests/e2e and tests/bad_sprites carry
that label), under three conditions in turn:

  idle    as the machine is (default 30 runs)
  busy    with one busy-looping process per CPU, started before the first run
          and stopped after the last, also on failure or Ctrl-C (default 10)
  pinned  under `taskset -c CORES` (default 0,1; 10 runs), with as many ctest
          jobs as cores

A count of 0 leaves a condition out. ctest runs with as many jobs as there
are CPUs to use (--jobs sets it for every condition). Every run's output and
JUnit file go to --logs (default BUILD_DIR/repeat-e2e); at the end a table
gives, per condition, the runs, the failed runs, the wall time and each test
that failed and how often. The exit code is 0 when no run failed. This is not
part of tools/test.sh: it takes the better part of an hour.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HOG = "while True: pass"


def die_with_parent():
    """preexec_fn: the kernel ends the child when this script dies, even by
    SIGKILL, so no busy loop outlives it."""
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


def stop_group(proc, grace=10.0):
    """SIGTERM to a process group (the tests clean up their X servers on it),
    SIGKILL to what is left after `grace` seconds."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=grace)
            # The group may outlive its leader for a moment.
            time.sleep(0.5)
        except subprocess.TimeoutExpired:
            pass


def junit_results(path):
    """{test name: passed?} from ctest's JUnit file (empty if unreadable)."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return {}
    results = {}
    for case in root.iter("testcase"):
        status = case.get("status", "")
        failed = case.find("failure") is not None or case.find("error") is not None or status not in ("run", "")
        results[case.get("name")] = not failed
    return results


def run_once(build, condition, index, jobs, prefix, logs):
    """One ctest run; returns (wall seconds, {test: passed?}, exit code)."""
    junit = os.path.join(logs, "%s-%02d.xml" % (condition, index))
    log = os.path.join(logs, "%s-%02d.log" % (condition, index))
    cmd = prefix + ["ctest", "--test-dir", build, "-L", "e2e", "-j", str(jobs), "--output-on-failure",
                    "--output-junit", junit]
    if os.path.exists(junit):
        os.remove(junit)
    start = time.monotonic()
    with open(log, "wb") as out:
        # ctest and its tests in a process group of their own, so that an
        # interrupted run ends all of them, not ctest alone.
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            code = proc.wait()
        except BaseException:
            stop_group(proc)
            raise
    wall = time.monotonic() - start
    results = junit_results(junit)
    if code != 0 and all(results.values()):
        # ctest itself failed (or wrote no JUnit file): count the run as failed.
        results["(ctest exit %d)" % code] = False
    return wall, results, code


def run_condition(summary, build, condition, runs, jobs, prefix, logs):
    """`runs` runs, counted into `summary` as they end."""
    for i in range(1, runs + 1):
        wall, results, code = run_once(build, condition, i, jobs, prefix, logs)
        failed = sorted(name for name, ok in results.items() if not ok)
        summary["runs"] += 1
        summary["walls"].append(wall)
        if failed:
            summary["failed_runs"] += 1
            for name in failed:
                summary["failures"][name] = summary["failures"].get(name, 0) + 1
        print("[repeat] %-6s run %2d/%d: %5.1f s, %d tests, %s" %
              (condition, i, runs, wall, len(results), "FAILED " + ", ".join(failed) if failed else "ok"), flush=True)


def cpu_count(cpu_list):
    """How many CPUs a taskset list such as 0,1 or 0-3,8 names."""
    count = 0
    for part in cpu_list.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def interrupt(signum, frame):
    raise KeyboardInterrupt()


def report(done):
    lines = ["", "%-7s %5s %7s %10s %9s %9s  %s" % ("", "runs", "failed", "wall", "mean", "max", "failures per test")]
    for condition, s in done:
        walls = s["walls"]
        failures = ", ".join("%s x%d" % kv for kv in sorted(s["failures"].items())) or "-"
        lines.append("%-7s %5d %7d %9.0fs %8.1fs %8.1fs  %s" %
                     (condition, s["runs"], s["failed_runs"], sum(walls), sum(walls) / max(1, len(walls)),
                      max(walls, default=0.0), failures))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("build", help="a built build folder")
    ap.add_argument("--idle", type=int, default=30, metavar="N", help="runs as the machine is (30)")
    ap.add_argument("--busy", type=int, default=10, metavar="N", help="runs with every CPU kept busy (10)")
    ap.add_argument("--pinned", type=int, default=10, metavar="N", help="runs under taskset -c CORES (10)")
    ap.add_argument("--cores", default="0,1", help="CPU list for the pinned runs (0,1)")
    ap.add_argument("--jobs", type=int, default=None, help="ctest jobs (default: the CPUs each condition may use)")
    ap.add_argument("--logs", default=None, help="folder for the runs' logs (BUILD/repeat-e2e)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
        ap.error("%s is not a configured build folder" % build)
    logs = os.path.abspath(args.logs or os.path.join(build, "repeat-e2e"))
    os.makedirs(logs, exist_ok=True)
    cpus = len(os.sched_getaffinity(0))
    conditions = [("idle", args.idle, args.jobs or cpus, []),
                  ("busy", args.busy, args.jobs or cpus, []),
                  ("pinned", args.pinned, args.jobs or cpu_count(args.cores), ["taskset", "-c", args.cores])]

    # SIGTERM ends the script as Ctrl-C does, through the same cleanup.
    signal.signal(signal.SIGTERM, interrupt)
    done = []
    interrupted = False
    try:
        for condition, runs, jobs, prefix in conditions:
            if runs <= 0:
                continue
            summary = {"runs": 0, "failed_runs": 0, "walls": [], "failures": {}}
            done.append((condition, summary))
            print("[repeat] %s: %d runs of ctest -L e2e -j %d%s" %
                  (condition, runs, jobs, " under " + " ".join(prefix) if prefix else ""), flush=True)
            if condition == "busy":
                with Hogs(os.cpu_count()):
                    run_condition(summary, build, condition, runs, jobs, prefix, logs)
            else:
                run_condition(summary, build, condition, runs, jobs, prefix, logs)
    except KeyboardInterrupt:
        print("[repeat] interrupted", flush=True)
        interrupted = True
    text = report(done)
    print(text)
    with open(os.path.join(logs, "summary.txt"), "w") as f:
        f.write(text.lstrip("\n") + "\n")
    print("\nlogs in %s" % logs)
    if interrupted:
        return 130
    return 0 if all(s["failed_runs"] == 0 for _, s in done) else 1


if __name__ == "__main__":
    sys.exit(main())
