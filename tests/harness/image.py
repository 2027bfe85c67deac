"""Pictures as the tests see them: the Image class (an RGB numpy array), made
from the pixels the X server hands over for a window (x_display.py) and
from the PNGs of Chromium's screenshots and of the sprite sheets, and saved
as PNG, all through Pillow."""

import collections
import io

import numpy
from PIL import Image as PilImage

from .errors import HarnessError


class Image:
    """An RGB picture: `array` is its pixels, height x width x 3 bytes."""

    def __init__(self, array, taken_at=None):
        self.array = numpy.ascontiguousarray(array, dtype=numpy.uint8)
        self.height, self.width = self.array.shape[:2]
        # time.monotonic() when the grab began and finished (None for decoded
        # files), and a time before the game clock of the frame it shows
        # (None when unknown); see GameSession.screenshot.
        self.started_at = None
        self.taken_at = taken_at
        self.shown_after = None

    def pixel(self, x, y):
        r, g, b = self.array[y, x]
        return (int(r), int(g), int(b))

    def crop(self, x0, y0, x1, y1):
        """The part [x0, x1) x [y0, y1), clipped to the picture."""
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, max(x0, x1)), min(self.height, max(y0, y1))
        part = Image(self.array[y0:y1, x0:x1], self.taken_at)
        part.started_at, part.shown_after = self.started_at, self.shown_after
        return part

    def packed(self):
        """A height x width array of each pixel's colour as one integer (see
        packed_rgb)."""
        return packed_rgb(self.array)

    def packed_part(self, x0, y0, x1, y1):
        """packed() of the part [x0, x1) x [y0, y1) alone."""
        return packed_rgb(self.array[y0:y1, x0:x1])

    def matches(self, colour):
        """A height x width mask of the pixels that have exactly this colour."""
        return numpy.all(self.array == numpy.array(colour, dtype=numpy.uint8), axis=2)

    def count_colour(self, colour):
        """How many pixels have exactly this colour."""
        return int(numpy.count_nonzero(self.matches(colour)))

    def save_png(self, path):
        PilImage.fromarray(self.array, "RGB").save(path, "PNG")


def pack_colour(colour):
    """An (r, g, b) colour as the one integer packed_rgb gives it."""
    r, g, b = colour[:3]
    return (r << 16) | (g << 8) | b


def packed_rgb(array):
    """The RGB pixels of an ... x 3 array as integers r << 16 | g << 8 | b:
    one number per colour, so that a class of colours is a set of integers
    that numpy.isin looks pixels up in, and a comparison of colours is one
    comparison of numbers."""
    wide = array[..., :3].astype(numpy.int32)
    return (wide[..., 0] << 16) | (wide[..., 1] << 8) | wide[..., 2]


def _decoded(data, what):
    try:
        with PilImage.open(io.BytesIO(data)) as picture:
            return numpy.asarray(picture.convert("RGB"))
    except (OSError, ValueError) as e:
        raise HarnessError("cannot read %s (%d bytes starting %r): %s" % (what, len(data), data[:16], e))


# How an X server lays out the pixels of an image it hands over (a ZPixmap):
# depth and bits per pixel, the padding of each row in bits, the (red,
# green, blue) masks of a pixel's value, and whether the value's low byte
# comes first.
PixelLayout = collections.namedtuple("PixelLayout", "depth bits_per_pixel scanline_pad masks lsb_first")
# The one layout the tests meet: a 24-bit TrueColor visual, 8 bits a
# channel, each pixel a 32-bit word with red in its top used byte.
TRUE_COLOUR_MASKS = (0xFF0000, 0x00FF00, 0x0000FF)


def image_from_zpixmap(data, width, height, layout):
    """An Image of the bytes of a ZPixmap of width x height pixels laid out
    as `layout` says; HarnessError for a layout other than 32-bit words of
    8-bit channels."""
    if layout.bits_per_pixel != 32 or layout.scanline_pad != 32 or tuple(layout.masks) != TRUE_COLOUR_MASKS:
        raise HarnessError("cannot read a %d-bit image of %d bits a pixel with masks %s" %
                           (layout.depth, layout.bits_per_pixel, ", ".join("%#x" % m for m in layout.masks)))
    if len(data) != width * height * 4:
        raise HarnessError("a %dx%d image came as %d bytes, not %d" % (width, height, len(data), width * height * 4))
    # The unused byte of each word is skipped (X), whatever it holds.
    raw = "BGRX" if layout.lsb_first else "XRGB"
    return Image(numpy.asarray(PilImage.frombytes("RGB", (width, height), data, "raw", raw)))


def image_from_png(data):
    """An Image of the PNG in `data` (a screenshot); HarnessError if it is not
    one."""
    return Image(_decoded(data, "a PNG"))


def read_png_rgba(path):
    """A PNG file's pixels as (width, height, height x width x 4 array of
    RGBA). Returns None when the file is missing or is no PNG Pillow reads:
    sprite tests use broken files."""
    try:
        with PilImage.open(path) as picture:
            if picture.format != "PNG":
                return None
            rgba = numpy.asarray(picture.convert("RGBA"))
    except (OSError, ValueError, SyntaxError):
        return None
    return rgba.shape[1], rgba.shape[0], rgba
