#!/usr/bin/python3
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
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from harness import repeat_runs

BROWSER_TESTS = os.path.join(HERE, "browser_tests.py")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tests", nargs="*")
    ap.add_argument("--page", required=True)
    ap.add_argument("--no-curve-page", default=None)
    repeat_runs.add_condition_options(ap, idle=10, busy=5, pinned=5)
    ap.add_argument("--jobs", type=int, default=1, help="tests run side by side (1)")
    ap.add_argument("--logs", default="/tmp/repeat-browser")
    args = ap.parse_args(argv)
    args.page = os.path.abspath(args.page)
    os.makedirs(args.logs, exist_ok=True)
    tests = args.tests or subprocess.run([sys.executable, BROWSER_TESTS, "list", "--page", args.page],
                                         stdout=subprocess.PIPE, check=True).stdout.decode().split()

    def command(condition, test, run_id):
        cmd = [sys.executable, BROWSER_TESTS, test, "--page", args.page,
               "--artifacts", os.path.join(args.logs, "artifacts", run_id)]
        if args.no_curve_page:
            cmd += ["--no-curve-page", args.no_curve_page]
        return cmd

    def describe(condition):
        return "each of %d tests, %d at a time" % (len(tests), args.jobs)

    outcome = repeat_runs.repeat(repeat_runs.conditions(args), tests, command,
                                 lambda test, code, run_id: {test: code == 0}, describe, args.logs,
                                 side_by_side=args.jobs)
    # A stopped run has failed, as far as the exit code goes.
    return 1 if outcome.failed_runs or outcome.interrupted else 0


if __name__ == "__main__":
    sys.exit(main())
