"""The X side of a game session: the X tools it runs, and a private X
server, Xvfb on a display number it picks itself."""

import os
import select
import shutil
import subprocess
import time

from .log import log
from .errors import HarnessError
from .processes import die_with_parent, end_process


def tools_missing():
    """Names of the X tools a session needs that are not on PATH."""
    return [t for t in ("Xvfb", "xdotool", "xwininfo", "import") if shutil.which(t) is None]


class Xvfb:
    """A private X server on a free display number (Xvfb picks it and reports
    it through -displayfd), so parallel tests never share a display."""

    def __init__(self, width=1280, height=800, timeout=15.0):
        self.size = (width, height)
        self.timeout = timeout
        self.proc = None
        self.display = None
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                preexec_fn=die_with_parent)
            os.close(write_fd)
            write_fd = None
            number = b""
            deadline = time.monotonic() + self.timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessError("Xvfb did not report its display within %.0f s" % self.timeout)
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        err = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
                        raise HarnessError("Xvfb exited before reporting a display: %s" % err.strip()[-500:])
                    number += chunk
        finally:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.display
        self.env.pop("XAUTHORITY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        log("Xvfb up on display %s (pid %d)" % (self.display, self.proc.pid))
        return self

    def stop(self):
        end_process(self.proc, "Xvfb")
        if self.proc is not None and self.proc.stderr:
            self.proc.stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
