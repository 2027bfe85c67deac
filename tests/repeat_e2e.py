#!/usr/bin/python3
"""Run the end-to-end tests over and over, on a quiet, a busy and a small
machine, and count what fails.

    tests/repeat_e2e.py BUILD_DIR [--idle N] [--busy N] [--pinned N]
                        [--cores LIST] [--jobs N] [--tests REGEX] [--logs DIR]

BUILD_DIR is a configured and built build folder. Each run is one
`ctest -L e2e` there (the tests under tests/e2e, tests/bad_sprites and
tests/curve_editor carry that label; --tests REGEX keeps those whose names
match, as ctest -R does: e2e_editor_ for the curve editor's), under three
conditions in turn:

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
import sys
import xml.etree.ElementTree as ET


from harness import repeat_runs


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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("build", help="a built build folder")
    repeat_runs.add_condition_options(ap, idle=30, busy=10, pinned=10)
    ap.add_argument("--jobs", type=int, default=None, help="ctest jobs (default: the CPUs each condition may use)")
    ap.add_argument("--tests", default=None, metavar="REGEX", help="only the e2e tests whose names match")
    ap.add_argument("--logs", default=None, help="folder for the runs' logs (BUILD/repeat-e2e)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    if not os.path.exists(os.path.join(build, "CTestTestfile.cmake")):
        ap.error("%s is not a configured build folder" % build)
    logs = os.path.abspath(args.logs or os.path.join(build, "repeat-e2e"))
    os.makedirs(logs, exist_ok=True)

    def jobs(condition):
        return args.jobs or condition.cpus

    def junit(run_id):
        return os.path.join(logs, run_id + ".xml")

    def command(condition, series, run_id):
        # A JUnit file left by an earlier call must not pass for this run's.
        if os.path.exists(junit(run_id)):
            os.remove(junit(run_id))
        return ["ctest", "--test-dir", build, "-L", "e2e"] + (["-R", args.tests] if args.tests else []) + \
            ["-j", str(jobs(condition)), "--output-on-failure", "--output-junit", junit(run_id)]

    def read_results(series, code, run_id):
        results = junit_results(junit(run_id))
        if code != 0 and all(results.values()):
            # ctest itself failed (or wrote no JUnit file): count the run as failed.
            results["(ctest exit %d)" % code] = False
        return results

    outcome = repeat_runs.repeat(repeat_runs.conditions(args), [""], command, read_results,
                                 lambda condition: "ctest -L e2e%s -j %d" % (" -R " + args.tests if args.tests else "",
                                                                            jobs(condition)), logs)
    if outcome.interrupted:
        return 130
    return 1 if outcome.failed_runs else 0


if __name__ == "__main__":
    sys.exit(main())
