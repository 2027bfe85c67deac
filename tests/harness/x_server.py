"""The X side of a game session: a private X server, Xvfb on a display
number it picks itself, the one X program a session starts, and the close
request a window manager would send."""

import os
import select
import subprocess
import time

import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.protocol import event

from .log import log
from .errors import HarnessError
from .processes import die_with_parent, end_process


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


def send_close_request(display_name, window):
    """Ask `window` to close as a window manager does when its close button
    is clicked: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, sent to
    the window's own client. Returns once the server has passed it on;
    HarnessError when it could not."""
    try:
        dpy = Xlib.display.Display(display_name)
    except (Xlib.error.DisplayError, Xlib.error.ConnectionClosedError, OSError) as e:
        raise HarnessError("cannot open display %s: %s" % (display_name, e))
    try:
        target = dpy.create_resource_object("window", window)
        message = event.ClientMessage(window=target, client_type=dpy.intern_atom("WM_PROTOCOLS"),
                                      data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        failed = Xlib.error.CatchError()
        # No event mask: the event goes to the client that made the window.
        target.send_event(message, event_mask=0, propagate=False, onerror=failed)
        dpy.sync()
        if failed.get_error() is not None:
            raise HarnessError("the close request to window %d could not be sent: %s" % (window, failed.get_error()))
    except Xlib.error.ConnectionClosedError as e:
        raise HarnessError("the close request to window %d could not be sent: %s" % (window, e))
    finally:
        dpy.close()
