"""The desktop harness's progress lines, stamped with the seconds since it
was imported, so a test's output shows what took how long."""

import time

_T0 = time.monotonic()


def log(*parts):
    print("[e2e %7.2f]" % (time.monotonic() - _T0), *parts, flush=True)
