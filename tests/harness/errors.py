"""The errors of the harness that drives the game (desktop and browser)."""


class HarnessError(Exception):
    """A bounded wait ran out or an X tool failed; the message says which."""


class NoClearView(HarnessError):
    """No screenshot showed the hen clear of every coin in time."""
