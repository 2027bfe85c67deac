"""What a test does when something it needs is not there: in CI that is a
broken set-up, so the test fails; elsewhere it is skipped, saying what to
install (bash tools/setup.sh installs everything the tests use)."""

import os
import shutil

import pytest


def in_ci():
    return os.environ.get("CI", "") not in ("", "false")


def missing(what):
    """A test cannot run for want of `what`: an error in CI, else a skip."""
    line = "missing %s (bash tools/setup.sh installs it)" % what
    if in_ci():
        pytest.fail(line + ", in CI", pytrace=False)
    pytest.skip(line)


def need_programs(*names):
    """Each of `names` (a program on PATH, or a path) is there, else missing()."""
    absent = [n for n in names if not (shutil.which(n) or (os.path.sep in n and os.access(n, os.X_OK)))]
    if absent:
        missing(", ".join(absent))


# The sound tests' own server, its recorder and its players (harness/pulse.py), from
# pulseaudio and pulseaudio-utils.
SOUND_PROGRAMS = ("pulseaudio", "pactl", "pacat", "parec", "paplay")


def need_sound_server():
    """The programs of a private sound server are there, else missing()."""
    need_programs(*SOUND_PROGRAMS)
