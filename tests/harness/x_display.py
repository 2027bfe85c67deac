"""A session's own connection to its X server, through python3-xlib: finding
a window by its title, reading its name, place, children and pixels, giving
it the keyboard focus, and typing keys, moving the pointer and pressing its
buttons through the XTEST extension, as a user's devices would.

Every input call ends with a round trip (Display.sync): once it returns the
server has processed the event, and XTEST hands a fake event on to the
clients as it processes it, so the game's connection has the event from
some time within the clock readings a caller takes around the call.

python3-xlib's Display takes no locks, so a connection belongs to one
thread: the session's to the test's thread, the frame counter keeps one of
its own for its thread (frame_counter.py)."""

import contextlib
import time

import Xlib.XK
import Xlib.display
import Xlib.error
import Xlib.Xatom
from Xlib import X
from Xlib.ext import xtest

from .errors import HarnessError
from .image import PixelLayout, image_from_zpixmap

# The modifiers by the names key chords give them ("ctrl+s"), which are not
# the names of their keysyms.
MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "meta": "Meta_L",
             "super": "Super_L"}
# What went wrong on the connection: an error the server sent back, or the
# connection itself lost.
X_ERRORS = (Xlib.error.XError, Xlib.error.ConnectionClosedError)


class XDisplay:
    """One connection to the X server `name` (":N"); HarnessError when it
    cannot be opened or lacks XTEST. Window arguments are window ids."""

    def __init__(self, name):
        try:
            self.display = Xlib.display.Display(name)
        except (Xlib.error.DisplayError, Xlib.error.ConnectionClosedError, OSError) as e:
            raise HarnessError("cannot open display %s: %s" % (name, e))
        # Errors of requests that have no reply arrive later, on whatever
        # call reads next; they are kept here and reported by the call
        # whose round trip brings them in (checked()).
        self.errors = []
        self.display.set_error_handler(lambda error, request: self.errors.append(error))
        if not self.display.has_extension("XTEST"):
            self.display.close()
            raise HarnessError("the X server on %s has no XTEST extension" % name)
        self.root = self.display.screen().root
        self._net_wm_name = self.display.intern_atom("_NET_WM_NAME")

    def close(self):
        try:
            self.display.close()
        except X_ERRORS:
            pass

    def _window(self, window):
        return self.display.create_resource_object("window", window)

    @contextlib.contextmanager
    def checked(self, what, sync=False):
        """Run the block's requests; with `sync`, follow them by a round
        trip. Any error the server reported for them, or a lost connection,
        becomes a HarnessError naming `what`."""
        del self.errors[:]
        try:
            yield
            if sync:
                self.display.sync()
        except X_ERRORS as e:
            raise HarnessError("%s failed: %s" % (what, e))
        if self.errors:
            raise HarnessError("%s failed: %s" % (what, self.errors[0]))

    # -- windows --

    def _name_of(self, window):
        """A window object's title: _NET_WM_NAME (UTF-8) where it is set,
        else WM_NAME; None when it has neither."""
        for atom in (self._net_wm_name, Xlib.Xatom.WM_NAME):
            prop = window.get_full_property(atom, X.AnyPropertyType)
            if prop is not None and prop.format == 8:
                value = prop.value
                return value.decode("utf-8", "replace") if isinstance(value, bytes) else value
        return None

    def windows_titled(self, title, viewable_only=False):
        """Ids of the windows titled exactly `title`, met walking down the
        window tree from the root, parents before their children (with
        `viewable_only`, only those mapped with all their ancestors).
        Windows that go away during the walk are passed over."""
        found = []
        todo = [self.root]
        with self.checked("looking for the window %r" % title):
            while todo:
                parent = todo.pop(0)
                try:
                    children = parent.query_tree().children
                except Xlib.error.XError:
                    continue  # gone
                for child in children:
                    try:
                        if self._name_of(child) == title and (
                                not viewable_only or child.get_attributes().map_state == X.IsViewable):
                            found.append(child.id)
                    except Xlib.error.XError:
                        continue
                    todo.append(child)
            # A window gone under a request without a reply was reported
            # asynchronously: it is no fault of the walk.
            del self.errors[:]
        return found

    def window_name(self, window):
        with self.checked("reading the name of window %d" % window):
            return self._name_of(self._window(window)) or ""

    def geometry(self, window):
        """dict(x, y, width, height): where the window's outer corner (its
        border's, and it has none here) stands on the screen, and the size
        inside its border."""
        with self.checked("reading the geometry of window %d" % window):
            geo = self._window(window).get_geometry()
            corner = self.root.translate_coords(window, -geo.border_width, -geo.border_width)
        return dict(x=corner.x, y=corner.y, width=geo.width, height=geo.height)

    def children(self, window):
        """(id, width, height) of each child of the window, the topmost first."""
        found = []
        with self.checked("reading the children of window %d" % window):
            for child in reversed(self._window(window).query_tree().children):
                geo = child.get_geometry()
                found.append((child.id, geo.width, geo.height))
        return found

    def focus(self, window, timeout):
        """Give the window the keyboard focus and wait until the server says
        it has it (there is no window manager to do either)."""
        deadline = time.monotonic() + timeout
        with self.checked("focusing window %d" % window, sync=True):
            self._window(window).set_input_focus(X.RevertToParent, X.CurrentTime)
            while True:
                focus = self.display.get_input_focus().focus
                if getattr(focus, "id", focus) == window:
                    return
                if time.monotonic() > deadline:
                    raise HarnessError("window %d did not get the focus within %.0f s" % (window, timeout))
                time.sleep(0.01)

    # -- input --

    def keycodes(self, key):
        """The keycodes of a key or of a chord of keys: keysym names
        ("Right", "space", "Escape", "Tab") or the names of MODIFIERS, joined
        by "+" ("ctrl+s"). Each must be a key's own, unshifted symbol: no
        modifier is pressed along with it."""
        codes = []
        for name in key.split("+"):
            keysym = Xlib.XK.string_to_keysym(MODIFIERS.get(name.lower(), name))
            if keysym == X.NoSymbol:
                raise HarnessError("there is no key called %r (in %r)" % (name, key))
            code = self.display.keysym_to_keycode(keysym)
            if code == 0 or self.display.keycode_to_keysym(code, 0) != keysym:
                raise HarnessError("no key of the keyboard types %r unshifted" % name)
            codes.append(code)
        return codes

    def key(self, key, down):
        """Press (down) or release a key or chord: a chord's keys are pressed
        in their order and released the other way round."""
        codes = self.keycodes(key)
        with self.checked("%s %s" % ("pressing" if down else "releasing", key), sync=True):
            for code in (codes if down else reversed(codes)):
                xtest.fake_input(self.display, X.KeyPress if down else X.KeyRelease, code)

    def move_pointer(self, x, y):
        """Move the pointer to (x, y) of the screen; HarnessError if it is
        not there afterwards."""
        with self.checked("moving the pointer to (%d, %d)" % (x, y)):
            xtest.fake_input(self.display, X.MotionNotify, x=x, y=y, root=self.root)
            self.display.sync()
            at = self.root.query_pointer()
        if (at.root_x, at.root_y) != (x, y):
            raise HarnessError("the pointer went to (%d, %d), not (%d, %d)" % (at.root_x, at.root_y, x, y))

    def button(self, button, down):
        """Press (down) or release a pointer button where the pointer is."""
        with self.checked("%s button %d" % ("pressing" if down else "releasing", button), sync=True):
            xtest.fake_input(self.display, X.ButtonPress if down else X.ButtonRelease, button)

    # -- pixels --

    def image(self, window=None):
        """The pixels of the window (the whole screen when None) as an
        Image: what the screen shows where the window is, its children's
        drawing included."""
        target = self.root if window is None else self._window(window)
        with self.checked("grabbing window %s" % ("root" if window is None else window)):
            geo = target.get_geometry()
            reply = target.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xffffffff)
        return image_from_zpixmap(reply.data, geo.width, geo.height, self._pixel_layout(reply))

    def _pixel_layout(self, reply):
        """A grabbed image's PixelLayout, as the server's set-up describes
        its depth and visual."""
        info = self.display.display.info
        formats = [f for f in info.pixmap_formats if f.depth == reply.depth]
        visuals = [v for d in self.display.screen().allowed_depths for v in d.visuals if v.visual_id == reply.visual]
        if not formats or not visuals:
            raise HarnessError("the X server describes no pixel format for depth %d, visual %d" %
                               (reply.depth, reply.visual))
        return PixelLayout(reply.depth, formats[0].bits_per_pixel, formats[0].scanline_pad,
                           (visuals[0].red_mask, visuals[0].green_mask, visuals[0].blue_mask),
                           info.image_byte_order == X.LSBFirst)
