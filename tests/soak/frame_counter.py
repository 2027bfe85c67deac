"""Counts the frames a window presents, whatever they show.

Every buffer swap of the game copies the finished frame into its X window,
and the X server's DAMAGE extension reports each such copy to any client that
asks, even when the new pixels equal the old ones. So this counter tells
"still presenting frames" apart from "still changing pixels", which a
screenshot cannot. Python's ctypes on the system's libX11 and libXdamage; no
other package.
"""

import ctypes
import select
import threading
import time

_X_DAMAGE_REPORT_RAW_RECTANGLES = 0
_X_DAMAGE_NOTIFY = 0


class FrameCounter:
    """A thread that counts DAMAGE notifications on one window.

    events: notifications so far; last_at: time.monotonic() of the latest
    (None before the first)."""

    def __init__(self, display_name, window):
        self.display_name = display_name.encode()
        self.window = window
        self.events = 0
        self.last_at = None
        self._stop = threading.Event()
        self._thread = None
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._damage = ctypes.CDLL("libXdamage.so.1")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XConnectionNumber", "XFlush", "XCloseDisplay"):
            getattr(self._x11, name).argtypes = [ctypes.c_void_p]
        self._x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self._damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                       ctypes.POINTER(ctypes.c_int)]
        self._damage.XDamageCreate.restype = ctypes.c_ulong
        self._damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        # Errors (the window going away at the end) must not end the process,
        # which is what Xlib's default handler does.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda display, event: 0)
        self._x11.XSetErrorHandler.argtypes = [handler_type]
        self._x11.XSetErrorHandler(self._handler)

    def start(self):
        self._dpy = self._x11.XOpenDisplay(self.display_name)
        if not self._dpy:
            raise RuntimeError("cannot open display %s" % self.display_name.decode())
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self._damage.XDamageQueryExtension(self._dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._notify_type = event_base.value + _X_DAMAGE_NOTIFY
        self._damage.XDamageCreate(self._dpy, self.window, _X_DAMAGE_REPORT_RAW_RECTANGLES)
        self._x11.XFlush(self._dpy)
        self._thread = threading.Thread(target=self._run, name="frame-counter", daemon=True)
        self._thread.start()
        return self

    def _run(self):
        fd = self._x11.XConnectionNumber(self._dpy)
        event = ctypes.create_string_buffer(192)  # sizeof(XEvent): 24 longs
        while not self._stop.is_set():
            select.select([fd], [], [], 0.1)
            while self._x11.XPending(self._dpy) > 0:
                self._x11.XNextEvent(self._dpy, event)
                if ctypes.c_int.from_buffer(event).value == self._notify_type:
                    self.events += 1
                    self.last_at = time.monotonic()

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=2.0)
        if getattr(self, "_dpy", None):
            self._x11.XCloseDisplay(self._dpy)
            self._dpy = None
