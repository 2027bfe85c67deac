"""How a test says what it saw: check() fails it with a message (Fail, an
AssertionError, so pytest reports it as a failed check), and Retry asks for
the test to be run again in a new game because a falling coin got in the way
of a measurement (tests/conftest.py runs a test again after a Retry, at most
a few times)."""


class Fail(AssertionError):
    """A check of the game failed; the message says what was seen."""


class Retry(Exception):
    """A falling coin got in the way of a measurement; run the test again."""


def check(cond, message):
    if not cond:
        raise Fail(message)
