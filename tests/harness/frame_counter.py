"""Records when a window presents its frames, whatever they show.

Every buffer swap of the game copies the finished frame into its X window,
and the X server's DAMAGE extension reports each such copy to any client that
asks, even when the new pixels equal the old ones. So this counter tells
"still presenting frames" apart from "still changing pixels", which a
screenshot cannot. It talks to the server through python3-xlib (its DAMAGE
extension), on a connection of its own that only its thread uses.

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
import select
import threading
import time

import Xlib.display
import Xlib.error
from Xlib.ext import damage

# Server timestamps have this resolution (seconds).
MS = 0.001
# The bit of a report's level byte that says more rectangles of the same copy
# follow (DamageNotifyMore of the protocol).
_MORE = 0x80


class FrameCounter:
    """A thread that records the DAMAGE reports of one window.

    times: time.monotonic() of every present so far, in order; events: how
    many; last_at: the latest (None before the first)."""

    def __init__(self, display_name, window):
        self.display_name = display_name
        self.window = window
        self.times = []
        self._cond = threading.Condition(threading.RLock())
        self._sync_asked = 0
        self._sync_done = 0
        self._stop = threading.Event()
        self._thread = None
        self._dpy = None
        self._lost = None

    @property
    def events(self):
        return len(self.times)

    @property
    def last_at(self):
        return self.times[-1] if self.times else None

    def start(self):
        try:
            self._dpy = Xlib.display.Display(self.display_name)
        except (Xlib.error.DisplayError, OSError) as e:
            raise RuntimeError("cannot open display %s: %s" % (self.display_name, e))
        # Errors (the window going away at the end) are no concern of the
        # counter's; python3-xlib would print each one.
        self._dpy.set_error_handler(lambda error, request: None)
        extension = self._dpy.query_extension(damage.extname)
        if extension is None:
            raise RuntimeError("the X server has no DAMAGE extension")
        # python3-xlib gives each connection a class of its own for the
        # reports, so they are told by their event code.
        self._notify_type = extension.first_event + damage.DamageNotifyCode
        # The server takes no other DAMAGE request before a client has said
        # which version it speaks (this one's reply is waited for).
        self._dpy.damage_query_version()
        self._dpy.create_resource_object("window", self.window).damage_create(damage.DamageReportRawRectangles)
        self._dpy.flush()
        self._thread = threading.Thread(target=self._run, name="frame-counter", daemon=True)
        self._thread.start()
        return self

    def _run(self):
        fd = self._dpy.fileno()
        while not self._stop.is_set():
            select.select([fd], [], [], 0.05)
            asked = self._sync_asked
            try:
                if asked != self._sync_done:
                    # A round trip: every report the server made before it is
                    # queued by the time sync returns.
                    self._dpy.sync()
                while self._dpy.pending_events() > 0:
                    event = self._dpy.next_event()
                    # One frame is one copy; a copy split into several
                    # rectangles ends with the report without the "more" bit.
                    if event.type == self._notify_type and not event.level & _MORE:
                        self._record(event.timestamp)
            except Xlib.error.ConnectionClosedError as e:
                # The X server went away: no more frames can be counted, and
                # sync() must neither wait for an answer that cannot come nor
                # pass for a round trip that never happened.
                with self._cond:
                    self._lost = str(e)
                    self._cond.notify_all()
                self._stop.set()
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
            if not self._cond.wait_for(lambda: self._sync_done >= asked or self._lost is not None, timeout):
                raise TimeoutError("the frame counter did not answer within %.0f s" % timeout)
            if self._lost is not None:
                raise RuntimeError("the frame counter lost the X server: %s" % self._lost)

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
        if self._dpy is not None and not (self._thread is not None and self._thread.is_alive()):
            self._dpy.close()
            self._dpy = None
