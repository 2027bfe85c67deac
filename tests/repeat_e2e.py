#!/usr/bin/python3
"""Run the end-to-end tests over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/repeat_e2e.py BUILD_DIR [--idle N] [--busy N] [--pinned N]
                        [--cores LIST] [--jobs N] [--logs DIR] [PYTEST ARGS...]

BUILD_DIR is a configured and built Linux or Windows build folder (build,
build/windows). Each condition is one pytest run there with --count (the
plays, the archive and package tests, the bad sprites and the curve
editor's window; PYTEST ARGS such as `-k editor` or a test file choose
others), its tests side by side on as many xdist workers as there are CPUs
to use (--jobs sets it):

  idle    as the machine is (default 30 runs of each test)
  busy    with one busy-looping process per CPU (default 10)
  pinned  under `taskset -c CORES` (default 0,1; 10 runs)

A count of 0 leaves a condition out. Every condition's output and JUnit file
go to --logs (default BUILD_DIR/repeat-e2e); at the end a table gives, per
condition and test, the runs, the failed runs and the wall times. The exit
code is 0 when no run failed. Not part of tools/test.sh: it takes the better
part of an hour.
"""

import argparse
import os
import sys

from harness import repeat_runs

TESTS = ["tests/plays", "tests/e2e", "tests/bad_sprites", "tests/curve_editor/editor_e2e_tests.py"]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("build", help="a built build folder (build, build/windows)")
    repeat_runs.add_condition_options(ap, idle=30, busy=10, pinned=10)
    ap.add_argument("--jobs", type=int, default=None, help="xdist workers (the CPUs a condition may use)")
    ap.add_argument("--logs", default=None, help="folder for the runs' logs (BUILD_DIR/repeat-e2e)")
    args, selection = ap.parse_known_args(argv)
    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "test-build.json")):
        ap.error("%s is not a configured build folder" % build)
    logs = os.path.abspath(args.logs or os.path.join(build, "repeat-e2e"))
    os.makedirs(logs, exist_ok=True)
    return repeat_runs.repeat(args, build, selection or TESTS, logs, side_by_side=True)


if __name__ == "__main__":
    sys.exit(main())
