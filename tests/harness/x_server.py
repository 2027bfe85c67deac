"""The X side of a game session: the X tools it runs, a private X server,
Xvfb on a display number it picks itself, and the close request a window
manager would send."""

import ctypes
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


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent from <X11/Xlib.h>, with 32-bit data."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


_CLIENT_MESSAGE = 33
# sizeof(XEvent): 24 longs.
_EVENT_SIZE = 192


def send_close_request(display_name, window):
    """Ask `window` to close as a window manager does when its close button
    is clicked: a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind (xdotool
    can only destroy a window or kill its client). Returns once the server
    has passed it on. Python's ctypes on the system's libX11, as
    frame_counter.py uses it."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise HarnessError("cannot open display %s" % display_name)
    try:
        message = _ClientMessage(type=_CLIENT_MESSAGE, window=window, format=32,
                                 message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0))
        message.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event = ctypes.create_string_buffer(_EVENT_SIZE)
        ctypes.memmove(event, ctypes.byref(message), ctypes.sizeof(message))
        if not x11.XSendEvent(dpy, window, 0, 0, event):
            raise HarnessError("the close request to window %d could not be sent" % window)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)
