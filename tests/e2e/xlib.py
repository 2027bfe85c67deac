"""The few Xlib calls the tests make in-process, through ctypes on the
system's libX11, libXtst and libXdamage: sending key events (XTEST) and
reading a window's pixels (XGetImage). In-process, each takes a millisecond
or two where spawning xdotool or ImageMagick's import takes tens to hundreds
on a busy machine, so the times measured around them stay tight.
"""

import ctypes

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xdamage = ctypes.CDLL("libXdamage.so.1")

# The frame counter reads its connection from a thread of its own.
x11.XInitThreads()
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
for _name in ("XPending", "XConnectionNumber", "XFlush", "XCloseDisplay"):
    getattr(x11, _name).argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Errors (a window gone at the end, a grab of an unmapped window) must not end
# the process, which is what Xlib's default handler does; calls that fail
# return nothing instead.
_handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _handler_type(lambda display, event: 0)
x11.XSetErrorHandler.argtypes = [_handler_type]
x11.XSetErrorHandler(_ignore_errors)


class _XImage(ctypes.Structure):
    """The leading fields of XImage from <X11/Xlib.h>."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


x11.XGetImage.restype = ctypes.POINTER(_XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2
_LSB_FIRST = 0


class Connection:
    """One client connection to an X server, for the test's own thread."""

    def __init__(self, display_name):
        self.dpy = x11.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise OSError("cannot open display %s" % display_name)
        self.root = x11.XDefaultRootWindow(self.dpy)

    def key(self, name, press):
        """Send a key press or release (keysym name: Right, space, Escape)
        to the focused window, and return once the server has handled it."""
        keycode = x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(name.encode()))
        if not keycode:
            raise ValueError("no key for keysym %r" % name)
        xtst.XTestFakeKeyEvent(self.dpy, keycode, 1 if press else 0, 0)
        x11.XSync(self.dpy, 0)

    def grab(self, window, width, height):
        """The window's pixels (width x height from its top left corner) as
        packed RGB rows, or None if the server refused (say, the window is
        gone)."""
        image = x11.XGetImage(self.dpy, window, 0, 0, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return None
        try:
            im = image.contents
            if (im.bits_per_pixel, im.byte_order, im.red_mask, im.green_mask, im.blue_mask) != \
                    (32, _LSB_FIRST, 0xFF0000, 0x00FF00, 0x0000FF):
                raise OSError("unexpected pixel format: %d bits, byte order %d, masks %x %x %x" %
                              (im.bits_per_pixel, im.byte_order, im.red_mask, im.green_mask, im.blue_mask))
            stride = im.bytes_per_line
            raw = ctypes.string_at(im.data, stride * im.height)
        finally:
            x11.XFree(image.contents.data)
            x11.XFree(image)
        # Each pixel is 4 bytes, blue first; rows may be padded.
        if stride != width * 4:
            raw = b"".join(raw[y * stride:y * stride + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return bytes(rgb)

    def close(self):
        if self.dpy:
            x11.XCloseDisplay(self.dpy)
            self.dpy = None
