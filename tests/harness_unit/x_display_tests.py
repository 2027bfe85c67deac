"""The harness's own X connection on a bare Xvfb, with windows made here
whose pixels, names and events are known: XDisplay (harness.x_display), the
frame counter (harness.frame_counter), the close request (harness.x_server)
and the reading of the bytes of an X image (harness.image).

    /usr/bin/python3 -m pytest tests/harness_unit/x_display_tests.py
"""

import select
import time
import unittest

import numpy
import Xlib.display
import Xlib.XK
from Xlib import X, Xatom

from harness.errors import HarnessError
from harness.needs import need_programs
from harness.frame_counter import MS, FrameCounter
from harness.image import PixelLayout, image_from_zpixmap
from harness.x_display import XDisplay
from harness.x_server import Xvfb, send_close_request

# How long a test waits for the events it expects (s): a bound, never a
# measure; on an idle machine they come within milliseconds.
EVENT_TIMEOUT = 10.0
TRUE_COLOUR = (0xFF0000, 0x00FF00, 0x0000FF)


class ZPixmapTests(unittest.TestCase):
    """Bytes of a 2 x 1 image in each layout, and the layouts refused."""

    RED, BLUE = (200, 10, 20), (5, 150, 250)

    def test_byte_orders(self):
        # The unused byte holds junk (0xAB): it must not leak into a channel.
        cases = [("low byte first", True, bytes([20, 10, 200, 0xAB, 250, 150, 5, 0xAB])),
                 ("high byte first", False, bytes([0xAB, 200, 10, 20, 0xAB, 5, 150, 250]))]
        for name, lsb_first, data in cases:
            with self.subTest(name):
                img = image_from_zpixmap(data, 2, 1, PixelLayout(24, 32, 32, TRUE_COLOUR, lsb_first))
                self.assertEqual([img.pixel(0, 0), img.pixel(1, 0)], [self.RED, self.BLUE])

    def test_refused_layouts(self):
        cases = [("16 bits a pixel", PixelLayout(16, 16, 32, (0xF800, 0x07E0, 0x001F), True), 4),
                 ("blue in the top byte", PixelLayout(24, 32, 32, TRUE_COLOUR[::-1], True), 8),
                 ("24 bits a pixel", PixelLayout(24, 24, 32, TRUE_COLOUR, True), 8),
                 ("bytes missing", PixelLayout(24, 32, 32, TRUE_COLOUR, True), 7)]
        for name, layout, size in cases:
            with self.subTest(name):
                with self.assertRaises(HarnessError):
                    image_from_zpixmap(bytes(size), 2, 1, layout)


class XTestCase(unittest.TestCase):
    """A private Xvfb for the class; each test makes its windows over a
    connection of its own (`maker`) and drives them through an XDisplay
    (`xd`), as a session drives the game."""

    @classmethod
    def setUpClass(cls):
        need_programs("Xvfb")
        cls.xvfb = Xvfb().start()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    def setUp(self):
        self.maker = Xlib.display.Display(self.xvfb.display)
        self.root = self.maker.screen().root
        self.xd = XDisplay(self.xvfb.display)
        self.addCleanup(self.maker.close)
        self.addCleanup(self.xd.close)

    def window(self, x, y, width, height, parent=None, mapped=True, border=0, mask=0, pixel=0, name=None,
               net_name=None):
        """A window of the maker's with the background `pixel`; with `mapped`,
        returns once the server has mapped it."""
        parent = parent or self.root
        w = parent.create_window(x, y, width, height, border, X.CopyFromParent, background_pixel=pixel,
                                 event_mask=mask | X.StructureNotifyMask)
        if name is not None:
            w.change_property(Xatom.WM_NAME, Xatom.STRING, 8, name.encode("latin-1"))
        if net_name is not None:
            w.change_property(self.maker.intern_atom("_NET_WM_NAME"), self.maker.intern_atom("UTF8_STRING"), 8,
                              net_name.encode("utf-8"))
        if mapped:
            w.map()
            # A child of an unmapped parent is mapped but never shown.
            if parent.id == self.root.id or parent.get_attributes().map_state == X.IsViewable:
                self.next_event(X.MapNotify, lambda e: e.window.id == w.id)
        self.maker.sync()
        return w

    def next_event(self, kind, wanted=lambda e: True):
        """The maker's next event of type `kind` that `wanted` accepts,
        passing over the others; fails after EVENT_TIMEOUT."""
        deadline = time.monotonic() + EVENT_TIMEOUT
        while True:
            while self.maker.pending_events():
                event = self.maker.next_event()
                if event.type == kind and wanted(event):
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                self.fail("no event of type %d within %.0f s" % (kind, EVENT_TIMEOUT))
            select.select([self.maker.fileno()], [], [], left)


class WindowTests(XTestCase):
    """Finding windows by title, and their names, places and children."""

    def test_windows_titled(self):
        by_wm_name = self.window(0, 0, 10, 10, name="Hen")
        holder = self.window(20, 0, 50, 50, name="Hen")
        # _NET_WM_NAME wins over WM_NAME, as a toolkit sets both.
        by_net_name = self.window(5, 5, 10, 10, parent=holder, name="other", net_name="Hen")
        unmapped = self.window(80, 0, 10, 10, name="Hen", mapped=False)
        hidden_parent = self.window(100, 0, 30, 30, mapped=False)
        in_hidden = self.window(0, 0, 10, 10, parent=hidden_parent, name="Hen")
        self.window(140, 0, 10, 10, name="Hen house")
        self.window(160, 0, 10, 10, name="hen")
        every = self.xd.windows_titled("Hen")
        self.assertEqual(sorted(every), sorted(w.id for w in (by_wm_name, holder, by_net_name, unmapped, in_hidden)))
        # A parent comes before its child.
        self.assertLess(every.index(holder.id), every.index(by_net_name.id))
        self.assertEqual(sorted(self.xd.windows_titled("Hen", viewable_only=True)),
                         sorted([by_wm_name.id, holder.id, by_net_name.id]))
        self.assertEqual(self.xd.windows_titled("Nobody"), [])

    def test_window_name(self):
        cases = [("WM_NAME alone", dict(name="Vorrindel"), "Vorrindel"),
                 ("_NET_WM_NAME in UTF-8", dict(name="V", net_name="Vörrindel curve editor"),
                  "Vörrindel curve editor"),
                 ("no name", dict(), "")]
        for label, names, expected in cases:
            with self.subTest(label):
                w = self.window(0, 0, 10, 10, **names)
                self.assertEqual(self.xd.window_name(w.id), expected)

    def test_geometry_and_children(self):
        parent = self.window(300, 200, 400, 300)
        first = self.window(10, 20, 50, 40, parent=parent, border=3)
        second = self.window(100, 20, 1000, 600, parent=parent)
        # The outer corner of the border, as the screen has it; the size inside.
        self.assertEqual(self.xd.geometry(first.id), dict(x=310, y=220, width=50, height=40))
        self.assertEqual(self.xd.geometry(parent.id), dict(x=300, y=200, width=400, height=300))
        self.assertEqual(self.xd.children(parent.id), [(second.id, 1000, 600), (first.id, 50, 40)])

    def test_gone_window(self):
        w = self.window(0, 0, 10, 10)
        w.destroy()
        self.maker.sync()
        for name, call in (("geometry", self.xd.geometry), ("name", self.xd.window_name),
                           ("children", self.xd.children), ("image", self.xd.image)):
            with self.subTest(name):
                with self.assertRaises(HarnessError):
                    call(w.id)


class PixelTests(XTestCase):
    """What image() hands back is what the window shows, channel for channel."""

    def test_window_and_screen_pixels(self):
        colours = [(200, 10, 20), (5, 150, 250), (1, 2, 3)]
        pixels = [r << 16 | g << 8 | b for r, g, b in colours]
        w = self.window(100, 50, 40, 30, pixel=pixels[0])
        # A child's drawing is part of its parent's picture.
        self.window(20, 0, 20, 10, parent=w, pixel=pixels[1])
        gc = w.create_gc(foreground=pixels[2])
        w.fill_rectangle(gc, 0, 20, 40, 10)
        self.maker.sync()
        expected = numpy.empty((30, 40, 3), dtype=numpy.uint8)
        expected[:] = colours[0]
        expected[0:10, 20:40] = colours[1]
        expected[20:30] = colours[2]
        img = self.xd.image(w.id)
        self.assertEqual((img.width, img.height), (40, 30))
        numpy.testing.assert_array_equal(img.array, expected)
        screen = self.xd.image()
        self.assertEqual((screen.width, screen.height), self.xvfb.size)
        numpy.testing.assert_array_equal(screen.crop(100, 50, 140, 80).array, expected)


class InputTests(XTestCase):
    """Keys, the pointer and its buttons, as the focused window gets them."""

    def setUp(self):
        super().setUp()
        # A press that this process, kept off the CPU, let go late must not
        # repeat: each key gives exactly one press and one release.
        self.maker.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        self.maker.sync()

    def focused_window(self, mask):
        w = self.window(200, 100, 300, 200, mask=mask)
        self.xd.focus(w.id, timeout=EVENT_TIMEOUT)
        self.assertEqual(self.maker.get_input_focus().focus.id, w.id)
        return w

    def keysym(self, event):
        return self.maker.keycode_to_keysym(event.detail, 0)

    def test_keys(self):
        self.focused_window(X.KeyPressMask | X.KeyReleaseMask)
        cases = [("Right", ["Right"]), ("Left", ["Left"]), ("space", ["space"]), ("Escape", ["Escape"]),
                 ("Tab", ["Tab"]), ("Up", ["Up"]), ("ctrl+s", ["Control_L", "s"]), ("ctrl+z", ["Control_L", "z"])]
        for key, names in cases:
            with self.subTest(key):
                syms = [Xlib.XK.string_to_keysym(n) for n in names]
                self.xd.key(key, down=True)
                pressed = [self.next_event(X.KeyPress) for _ in syms]
                self.xd.key(key, down=False)
                released = [self.next_event(X.KeyRelease) for _ in syms]
                # A chord is pressed in order and let go the other way round.
                self.assertEqual([self.keysym(e) for e in pressed], syms)
                self.assertEqual([self.keysym(e) for e in released], syms[::-1])
                if len(syms) > 1:
                    self.assertTrue(pressed[-1].state & X.ControlMask)

    def test_unknown_keys(self):
        # "S" is the shifted s: typing it would take Shift, which is not pressed.
        for key in ("NoSuchKey", "ctrl+NoSuchKey", "S", ""):
            with self.subTest(key):
                with self.assertRaises(HarnessError):
                    self.xd.key(key, down=True)

    def test_pointer_and_buttons(self):
        w = self.focused_window(X.ButtonPressMask | X.ButtonReleaseMask | X.PointerMotionMask)
        self.xd.move_pointer(207, 109)
        motion = self.next_event(X.MotionNotify, lambda e: (e.event_x, e.event_y) == (7, 9))
        self.assertEqual(motion.window.id, w.id)
        for button in (1, 3):
            with self.subTest(button=button):
                self.xd.button(button, down=True)
                press = self.next_event(X.ButtonPress)
                self.xd.button(button, down=False)
                release = self.next_event(X.ButtonRelease)
                self.assertEqual((press.detail, press.event_x, press.event_y), (button, 7, 9))
                self.assertEqual(release.detail, button)


class FrameCounterTests(XTestCase):
    """Each drawing into the window is one frame, timed within the clock
    readings around the request that drew it."""

    def test_one_frame_per_drawing(self):
        w = self.window(0, 0, 200, 100)
        # A child in the middle: a fill of the whole parent clipped round it
        # damages a region of several rectangles, reported one by one with
        # the "more" bit on all but the last, and is still one frame.
        self.window(50, 25, 100, 50, parent=w, pixel=0xFFFFFF)
        counter = FrameCounter(self.xvfb.display, w.id).start()
        self.addCleanup(counter.stop)
        # The server reports the whole window once as the counter starts
        # watching it: those reports are not the drawings'.
        counter.sync()
        first = counter.events
        whole = w.create_gc(foreground=0x102030, subwindow_mode=X.IncludeInferiors)
        clipped = w.create_gc(foreground=0x405060, subwindow_mode=X.ClipByChildren)
        drawn = []
        for fill in (whole, whole, clipped, whole):
            t0 = time.monotonic()
            w.fill_rectangle(fill, 0, 0, 200, 100)
            self.maker.sync()
            drawn.append((t0, time.monotonic()))
        counter.sync()
        times = counter.times[first:]
        self.assertEqual(len(times), len(drawn), times)
        for (t0, t1), at in zip(drawn, times):
            # A millisecond off for the server's timestamps' resolution.
            self.assertTrue(t0 - MS <= at <= t1 + MS, "frame at %.4f, drawn within %.4f..%.4f" % (at, t0, t1))


class CloseRequestTests(XTestCase):

    def test_close_request(self):
        w = self.window(0, 0, 10, 10)
        send_close_request(self.xvfb.display, w.id)
        message = self.next_event(X.ClientMessage)
        self.assertEqual(message.window.id, w.id)
        self.assertEqual(message.client_type, self.maker.intern_atom("WM_PROTOCOLS"))
        fmt, data = message.data
        self.assertEqual((fmt, data[0]), (32, self.maker.intern_atom("WM_DELETE_WINDOW")))

    def test_no_such_window(self):
        w = self.window(0, 0, 10, 10)
        w.destroy()
        self.maker.sync()
        with self.assertRaises(HarnessError):
            send_close_request(self.xvfb.display, w.id)
