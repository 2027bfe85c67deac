"""What the main() of both browser drivers shares (tests/browser/browser_tests.py
and tests/browser/page_tests.py): their command line, and each test run in
its attempts with a context of the driver's own."""

import argparse
import os

from . import browser
from .runner import attempts_argument, known_test, run_attempts, run_driver

ASSETS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "assets")


def page_driver(doc, tests, context, argv=None, no_curve_page=False):
    """Parse `argv` (NAME --page DIR [--no-curve-page DIR] [--assets DIR]
    [--artifacts DIR] [--attempts N] [--time-limit S]) and run the test NAME
    of `tests` with context(args), again after each Retry; `doc` is the
    driver's docstring, whose first line describes it. Returns the exit
    code (run_driver's)."""
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("name")
    ap.add_argument("--page", required=True, help="the folder of the game's index.html")
    if no_curve_page:
        ap.add_argument("--no-curve-page", default=None, help="the page built without Grow.curve (PAGE/no-curve)")
    ap.add_argument("--assets", default=ASSETS, help="the shipped assets, for the sprites' colours")
    ap.add_argument("--artifacts", default=None)
    attempts_argument(ap)
    ap.add_argument("--time-limit", type=float, default=240.0,
                    help="seconds after which the test gives up, cleaning up (below CTest's timeout)")

    def run_test(args):
        return run_attempts(args.name, tests[args.name], context(args), args.attempts,
                            errors=(browser.BrowserError,), time_limit=args.time_limit)

    return run_driver(ap, run_test, checks=lambda args, parser: known_test(args.name, tests),
                      missing=browser.missing, sigterm=True, argv=argv)
