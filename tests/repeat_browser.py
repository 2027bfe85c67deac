#!/usr/bin/python3
"""Run each browser test over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/repeat_browser.py BUILD_WEB [--idle N] [--busy N] [--pinned N]
        [--cores LIST] [--logs DIR] [PYTEST ARGS...]

BUILD_WEB is a configured and built browser build folder (build/web). Each
condition is one pytest run there with --count, one browser at a time as
the test command runs them: every test of the page (the plays on it, the
page's and the browser driver's tests, the kill check), each test's runs
one after another; PYTEST ARGS such as `-k hen_walk` choose others.

  idle    as the machine is (default 10 runs of each test)
  busy    with one busy-looping process per CPU (default 5)
  pinned  under `taskset -c CORES` (default 0,1; 5 runs)

A count of 0 leaves a condition out. Every condition's output and JUnit file
go to --logs (default BUILD_WEB/repeat-browser), the failed pages'
screenshots and logs to BUILD_WEB/browser-artifacts; at the end a table
gives, per condition and test, the runs, the failures and the wall times
(median and longest). The exit code is 0 when no run failed. Not part of any
test command: it takes a while.
"""

import argparse
import os
import sys

from harness import repeat_runs


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("build", help="a built browser build folder (build/web)")
    repeat_runs.add_condition_options(ap, idle=10, busy=5, pinned=5)
    ap.add_argument("--logs", default=None, help="folder for the runs' logs (BUILD_WEB/repeat-browser)")
    args, selection = ap.parse_known_args(argv)
    args.jobs = None
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "test-build.json")):
        ap.error("%s is not a configured build folder" % build)
    logs = os.path.abspath(args.logs or os.path.join(build, "repeat-browser"))
    os.makedirs(logs, exist_ok=True)
    return repeat_runs.repeat(args, build, selection or ["tests"], logs, side_by_side=False)


if __name__ == "__main__":
    sys.exit(main())
