#!/usr/bin/python3
"""Run each browser test over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/repeat_browser.py BUILD_WEB [--idle N] [--busy N] [--pinned N]
        [--cores LIST] [--jobs N] [--logs DIR] [TEST...]

BUILD_WEB is a configured and built browser build folder (build/web). Each
run is one browser test, run by ctest there (`ctest -R ^browser_TEST$`), as
the test command runs it; TEST names are without the browser_ prefix, and
none means all. A test's runs come one after another, and --jobs tests run
side by side (default 1). The conditions, in turn:

  idle    as the machine is (default 10 runs of each test)
  busy    with one busy-looping process per CPU, started before the first run
          and stopped after the last, also on failure or Ctrl-C (default 5)
  pinned  every run under `taskset -c CORES` (default 0,1; 5 runs)

A count of 0 leaves a condition out. Every run's output goes to --logs
(default BUILD_WEB/repeat-browser) and, on failure, a copy of the build's
browser-artifacts folder (the failed page's screenshot and log) to
LOGS/artifacts/RUN. At the end a table gives, per condition and test, the
runs, the failures and the wall times (median and longest). The exit code is
0 when no run failed. Not part of any test command: it takes a while.
"""

import argparse
import os
import shutil
import subprocess
import sys

from harness import repeat_runs


def browser_tests(build):
    """The names of the browser tests ctest knows in `build`, without the prefix."""
    out = subprocess.run(["ctest", "--test-dir", build, "-N", "-L", "browser"], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    return [line.split(": browser_", 1)[1].strip() for line in out.splitlines() if ": browser_" in line]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("build", help="a built browser build folder (build/web)")
    ap.add_argument("tests", nargs="*")
    repeat_runs.add_condition_options(ap, idle=10, busy=5, pinned=5)
    ap.add_argument("--jobs", type=int, default=1, help="tests run side by side (1)")
    ap.add_argument("--logs", default=None, help="folder for the runs' logs (BUILD_WEB/repeat-browser)")
    args = ap.parse_args(argv)
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
        ap.error("%s is not a configured build folder" % build)
    logs = os.path.abspath(args.logs or os.path.join(build, "repeat-browser"))
    os.makedirs(logs, exist_ok=True)
    known = browser_tests(build)
    tests = args.tests or known
    unknown = sorted(set(tests) - set(known))
    if unknown:
        ap.error("no browser test %s in %s (known: %s)" % (", ".join(unknown), build, ", ".join(known)))

    def command(condition, test, run_id):
        return ["ctest", "--test-dir", build, "-R", "^browser_%s$" % test, "--output-on-failure"]

    def read_results(test, code, run_id):
        if code != 0 and os.path.isdir(os.path.join(build, "browser-artifacts")):
            shutil.copytree(os.path.join(build, "browser-artifacts"), os.path.join(logs, "artifacts", run_id),
                            dirs_exist_ok=True)
        return {test: code == 0}

    def describe(condition):
        return "each of %d tests, %d at a time" % (len(tests), args.jobs)

    outcome = repeat_runs.repeat(repeat_runs.conditions(args), tests, command, read_results, describe, logs,
                                 side_by_side=args.jobs)
    # A stopped run has failed, as far as the exit code goes.
    return 1 if outcome.failed_runs or outcome.interrupted else 0


if __name__ == "__main__":
    sys.exit(main())
