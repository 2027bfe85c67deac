"""Records when a window presents its frames, whatever they show.

Every buffer swap of the game copies the finished frame into its X window,
and the X server's DAMAGE extension reports each such copy to any client that
asks, even when the new pixels equal the old ones. So this counter tells
"still presenting frames" apart from "still changing pixels", which a
screenshot cannot. Python's ctypes on the system's libX11 and libXdamage; no
other package.

Each report carries the server's timestamp of the copy, in milliseconds of
CLOCK_MONOTONIC, the clock of time.monotonic(): the times kept here are when
the server took the frame, not when this thread got round to reading the
report, so a busy test process does not shift them.

What the times tell, given how the game runs a frame (poll the input and read
the clock, update, draw, swap; Mesa's software swap waits for the server to
have taken the picture, so frame k is presented before the poll that starts
frame k + 1):
  - of two frames presented after a time t, the second was updated from a
    poll that came after t: it has seen every key event sent before t, and
    its game clock stands past t (see wait);
  - the frame a screenshot shows was updated from a poll after the
    second-to-last present before the grab began (see before).
"""

import bisect
import ctypes
import select
import threading
import time

_X_DAMAGE_REPORT_RAW_RECTANGLES = 0
_X_DAMAGE_NOTIFY = 0
# Server timestamps have this resolution (seconds).
MS = 0.001


class _DamageNotify(ctypes.Structure):
    """XDamageNotifyEvent from <X11/extensions/Xdamage.h>."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
                ("area", ctypes.c_short * 4), ("geometry", ctypes.c_short * 4)]


class FrameCounter:
    """A thread that records the DAMAGE reports of one window.

    times: time.monotonic() of every present so far, in order; events: how
    many; last_at: the latest (None before the first)."""

    def __init__(self, display_name, window):
        self.display_name = display_name.encode()
        self.window = window
        self.times = []
        self._cond = threading.Condition(threading.RLock())
        self._sync_asked = 0
        self._sync_done = 0
        self._stop = threading.Event()
        self._thread = None
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._damage = ctypes.CDLL("libXdamage.so.1")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XConnectionNumber", "XFlush", "XCloseDisplay"):
            getattr(self._x11, name).argtypes = [ctypes.c_void_p]
        self._x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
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

    @property
    def events(self):
        return len(self.times)

    @property
    def last_at(self):
        return self.times[-1] if self.times else None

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
            select.select([fd], [], [], 0.05)
            asked = self._sync_asked
            if asked != self._sync_done:
                # A round trip: every report the server made before it is
                # queued by the time XSync returns.
                self._x11.XSync(self._dpy, 0)
            while self._x11.XPending(self._dpy) > 0:
                self._x11.XNextEvent(self._dpy, event)
                notify = _DamageNotify.from_buffer(event)
                # One frame is one copy; a copy split into several rectangles
                # ends with the report whose "more" is 0.
                if notify.type == self._notify_type and not notify.more:
                    self._record(notify.timestamp)
            if asked != self._sync_done:
                with self._cond:
                    self._sync_done = asked
                    self._cond.notify_all()

    def _record(self, stamp):
        now_ms = int(time.monotonic() * 1000)
        # The server's millisecond clock wraps at 2^32; a stamp a rounding
        # step ahead of ours counts as now.
        lag = (now_ms - stamp) & 0xFFFFFFFF
        if lag >= 1 << 31:
            lag = 0
        with self._cond:
            self.times.append((now_ms - lag) * MS)
            self._cond.notify_all()

    def sync(self, timeout=10.0):
        """Return once every frame the server took before this call is in
        `times`, even if this process had been kept off the CPU."""
        with self._cond:
            self._sync_asked += 1
            asked = self._sync_asked
            if not self._cond.wait_for(lambda: self._sync_done >= asked, timeout):
                raise TimeoutError("the frame counter did not answer within %.0f s" % timeout)

    def after(self, t, n=1):
        """The time of the n-th present after t, or None if not yet seen."""
        with self._cond:
            i = bisect.bisect_right(self.times, t)
            return self.times[i + n - 1] if len(self.times) - i >= n else None

    def before(self, t, n=1):
        """The time of the n-th last present at or before t, or None. With
        n = 2 and t the start of a screenshot: the frame the screenshot shows
        was updated from a poll after this time (a present not recorded yet
        only makes the answer earlier, which is still true)."""
        with self._cond:
            i = bisect.bisect_right(self.times, t)
            return self.times[i - n] if i >= n else None

    def wait(self, t, n=2, timeout=10.0):
        """Wait until n frames were presented after t; returns the time of
        the n-th, or None when `timeout` passed first. With n = 2 the second
        frame's update polled the input after t (the poll came between the
        two presents), so it has seen the keys as they stood at t and its
        game clock stands past t."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = self.after(t, n)
                if found is not None or time.monotonic() >= deadline:
                    return found
                self._cond.wait(max(0.0, deadline - time.monotonic()))

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=2.0)
        if getattr(self, "_dpy", None):
            self._x11.XCloseDisplay(self._dpy)
            self._dpy = None
