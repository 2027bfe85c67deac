"""The child processes of a test: running an X or Wine tool with a time
limit, tying a child's life to the test's, ending a child, and naming the
signal that ended one."""

import signal
import subprocess

from .log import log
from .errors import HarnessError


def run_tool(cmd, env, timeout, check=True):
    """Run `cmd` to its end, its output captured; HarnessError when it takes
    longer than `timeout` seconds or, with `check`, fails."""
    try:
        p = subprocess.run(cmd, env=env, timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise HarnessError("%s did not finish within %.1f s" % (" ".join(cmd), timeout))
    if check and p.returncode != 0:
        raise HarnessError("%s failed with code %d: %s" % (" ".join(cmd), p.returncode,
                                                           p.stderr.decode(errors="replace").strip()))
    return p


def die_with_parent():
    """preexec_fn for children: have the kernel send SIGTERM to the child when
    the test process dies, however it dies (a CTest timeout kills it with
    SIGKILL, and then no finally block runs)."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def end_process(proc, name, grace=3.0):
    """Stop a child process: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.terminate()
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        log("%s ignored SIGTERM, killing it" % name)
        proc.kill()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            log("%s (pid %d) did not die" % (name, proc.pid))
    except ProcessLookupError:
        pass


def signal_name(code):
    """An exit code as the tests print it: the signal's name for a child a
    signal ended (negative codes), else the number."""
    if code is not None and code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            pass
    return str(code)
