"""What the main() of every test driver shares: tests/e2e/e2e_tests.py,
tests/bad_sprites/bad_sprites.py, tests/soak/soak.py and
tests/browser/browser_tests.py.

A driver builds its own argument parser (game_arguments adds --binary,
--assets and --artifacts as the desktop drivers take them) and hands it to
run_driver() with its test, which parses the arguments, asks the driver's
checks of them, sees that the tools the test needs are there, makes
SIGTERM end the test through its cleanup where the driver asks for that
(e2e_tests.py, browser_tests.py), and runs the test. The drivers of named
tests (the same two) run theirs with run_attempts, which starts a test
over while a falling coin spoils its measurements (Retry).

Exit codes: 0 passed, 1 failed, CANNOT_RUN (2) for bad arguments, an
unknown test or a missing tool, and SKIPPED (77) for a missing tool where
the test's CMakeLists.txt declares SKIP_RETURN_CODE 77 for CTest.
"""

import signal
import time

from .checks import Fail, Retry, check  # noqa: F401
from .errors import HarnessError
from .x_server import tools_missing

CANNOT_RUN = 2
SKIPPED = 77


class OutOfTime(Exception):
    """The test ran past the time limit run_attempts was given."""


def game_arguments(parser, assets_help=None, artifacts_help=None):
    """Add --binary (the game to run), --assets (its shipped assets) and
    --artifacts (a folder for screenshots) to `parser`."""
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", required=True, help=assets_help)
    parser.add_argument("--artifacts", default=None, help=artifacts_help)


def attempts_argument(parser):
    parser.add_argument("--attempts", type=int, default=3, help="runs allowed when a coin gets in the way")


def known_test(name, tests):
    """For a driver of named tests (`tests` maps names to tests): after
    printing the names for "list", 0; after saying that `name` is unknown,
    CANNOT_RUN; None for a known name."""
    if name == "list":
        print("\n".join(tests))
        return 0
    if name not in tests:
        print("unknown test %r; known: %s" % (name, ", ".join(tests)))
        return CANNOT_RUN
    return None


def missing_x_tools(line, sep=", "):
    """A `missing` for run_driver(): `line` % the X tools a game session needs that
    are not on PATH, joined by `sep`; None when all are there."""

    def missing(args):
        names = tools_missing()
        return line % sep.join(names) if names else None

    return missing


def exit_on_sigterm():
    """Turn SIGTERM into SystemExit so that GameSession's cleanup runs."""

    def handler(signum, frame):
        raise SystemExit("terminated by signal %d" % signum)

    signal.signal(signal.SIGTERM, handler)


def run_driver(parser, test, checks=None, missing=None, missing_code=CANNOT_RUN, sigterm=False, argv=None):
    """A driver's main(): parse `argv` (the command line when None) with
    `parser`, then

      checks(args, parser)  the driver's own checks of its arguments: an
                            exit code to end with (it printed why), or None
                            to go on;
      missing(args)         the line to print when what the test needs is
                            not there, or None; then the exit code is
                            `missing_code` (SKIPPED where CTest skips on it);
      sigterm               whether SIGTERM ends the test through its
                            cleanup (exit_on_sigterm) rather than at once;
      test(args)            runs the test; its result is the exit code."""
    args = parser.parse_args(argv)
    if checks is not None:
        code = checks(args, parser)
        if code is not None:
            return code
    if missing is not None:
        why = missing(args)
        if why:
            print(why)
            return missing_code
    if sigterm:
        exit_on_sigterm()
    return test(args)


def run_attempts(name, test, ctx, attempts, errors=(), time_limit=None):
    """Run test(ctx), the test called `name`, again after each Retry, at most
    `attempts` times; prints PASS or FAIL and returns the exit code (0 or
    1). Fail, HarnessError and the driver's own `errors` fail it at once.
    With `time_limit` (seconds), the test gives up once that has passed
    (OutOfTime, a failure), cleaning up on its way out, before CTest's own
    timeout would kill it."""
    if time_limit is not None:

        def out_of_time(signum, frame):
            raise OutOfTime("the test ran out of its %.0f s" % time_limit)

        signal.signal(signal.SIGALRM, out_of_time)
        signal.setitimer(signal.ITIMER_REAL, time_limit)
    t0 = time.monotonic()
    reason = None
    try:
        for attempt in range(1, attempts + 1):
            try:
                test(ctx)
                print("PASS %s (%.1f s)" % (name, time.monotonic() - t0))
                return 0
            except Retry as e:
                reason = str(e)
                print("attempt %d of %s: a coin got in the way (%s)" % (attempt, name, e))
    except (Fail, HarnessError, OutOfTime) + tuple(errors) as e:
        print("FAIL %s: %s" % (name, e))
        return 1
    finally:
        if time_limit is not None:
            signal.setitimer(signal.ITIMER_REAL, 0)
    print("FAIL %s: the same in all %d attempts, last: %s" % (name, attempts, reason))
    return 1
