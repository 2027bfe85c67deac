"""The browser's guard (harness.browser_guard) with a stand-in browser of
shell processes, one of which leaves its parent for a session of its own,
as Chromium's crash handlers do: that one is handed to the guard, so it is
found below the guard with the rest; when the guard's input ends (the test
closed it, or died) every one of them ends and the folder goes; and the CPU
time of helpers that ran and were reaped, by the browser or by the guard,
still counts. A fault here would leave browsers running after the tests, or
miss part of the browser's work in the benchmarks.

    /usr/bin/python3 -m pytest tests/harness_unit/browser_guard_tests.py
"""

import os
import time
import unittest

import psutil

from harness.browser_guard import Guard, below, cpu_seconds

# A failsafe only: every wait is for something that has happened, or is
# about to.
SURE = 30.0

# A helper that burns 0.3 s of CPU, then ends (its code in the environment).
BUSY = '/usr/bin/python3 -c "$BUSY_CODE"'
BUSY_CODE = "import time\nwhile time.process_time() < 0.3: pass\n"


def gone(pid):
    try:
        return psutil.Process(pid).status() == psutil.STATUS_ZOMBIE
    except psutil.NoSuchProcess:
        return True


class StandInBrowser(unittest.TestCase):
    def launch(self, script):
        """The guard, and the stand-in browser (`script`, run by sh in the
        guard's folder) started by it once the script has touched "ready"."""
        guard = Guard()
        self.addCleanup(guard.end)
        pid = guard.launch(["/bin/sh", "-c", "cd %s && %s" % (guard.folder, script)],
                           dict(os.environ, BUSY_CODE=BUSY_CODE), os.path.join(guard.folder, "log"))
        deadline = time.monotonic() + SURE
        while not os.path.exists(os.path.join(guard.folder, "ready")):
            self.assertLess(time.monotonic(), deadline, "the stand-in browser never got ready")
            time.sleep(0.01)
        return guard, pid

    def read_pid(self, guard, name):
        with open(os.path.join(guard.folder, name)) as f:
            return int(f.read())

    def test_everything_below_the_guard_ends_with_it(self):
        # The orphan's parent, an sh of its own, has ended by the time the
        # script goes on: the orphan has been handed over by then.
        guard, browser = self.launch("sh -c 'setsid sleep 300 & echo $! > orphan'; "
                                     "sleep 300 & echo $! > child; touch ready; wait")
        orphan, child = self.read_pid(guard, "orphan"), self.read_pid(guard, "child")
        self.assertEqual(psutil.Process(orphan).ppid(), guard.pid, "the orphan was not handed to the guard")
        self.assertNotEqual(os.getsid(orphan), os.getsid(browser))
        self.assertEqual({browser, child, orphan}, {p.pid for p in below(guard.pid)})
        folder = guard.folder
        self.assertEqual(guard.end(), [])
        self.assertFalse(guard.hung, "the guard did not end on its own once its input ended")
        self.assertEqual([pid for pid in (browser, child, orphan) if not gone(pid)], [])
        self.assertFalse(os.path.exists(folder), "the guard left its folder")

    def test_reaped_helpers_count_in_cpu_seconds(self):
        # One helper reaped by the browser, one by the guard (an orphan).
        guard, _ = self.launch("%s; sh -c 'setsid %s & echo $! > orphan'; touch ready; sleep 300" % (BUSY, BUSY))
        orphan = self.read_pid(guard, "orphan")
        deadline = time.monotonic() + SURE
        while psutil.pid_exists(orphan):
            self.assertLess(time.monotonic(), deadline, "the guard never reaped the orphan")
            time.sleep(0.01)
        # Each helper's user and system times are counted apart in whole
        # clock ticks (0.01 s), so at least 0.28 s each.
        self.assertGreaterEqual(cpu_seconds(guard.pid), 0.56)

