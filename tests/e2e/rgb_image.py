"""Pictures as the tests see them: the Image class (packed RGB rows), the
binary PPM that ImageMagick's import grabs a window as, and PNG files
through tools/png_file.py (screenshots saved, sprite sheets and Chromium's
screenshots read)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import png_file  # noqa: E402
from harness_errors import HarnessError  # noqa: E402


class Image:
    """An RGB picture: width, height and a bytes object of packed RGB rows."""

    def __init__(self, width, height, rgb, taken_at=None):
        self.width = width
        self.height = height
        self.rgb = rgb
        # time.monotonic() when the grab began and finished (None for decoded
        # files), and a time before the game clock of the frame it shows
        # (None when unknown); see GameSession.screenshot.
        self.started_at = None
        self.taken_at = taken_at
        self.shown_after = None

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return (self.rgb[i], self.rgb[i + 1], self.rgb[i + 2])

    def crop(self, x0, y0, x1, y1):
        """The part [x0, x1) x [y0, y1), clipped to the picture."""
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        rows = [self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3] for y in range(y0, y1)]
        part = Image(max(0, x1 - x0), max(0, y1 - y0), b"".join(rows), self.taken_at)
        part.started_at, part.shown_after = self.started_at, self.shown_after
        return part

    def count_colour(self, colour):
        """How many pixels have exactly this colour."""
        r, g, b = colour
        pattern = bytes((r, g, b))
        rgb = self.rgb
        return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == pattern)

    def save_png(self, path):
        png_file.write_rgb(path, self.width, self.height, self.rgb)


def parse_ppm(data):
    """Decode a binary PPM (P6), 8 or 16 bits per sample, into an Image."""
    if data[:2] != b"P6":
        raise HarnessError("not a P6 PPM (starts with %r)" % data[:16])
    fields = []
    pos = 2
    while len(fields) < 3:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1  # the single white space after maxval
    width, height, maxval = fields
    if maxval < 256:
        rgb = data[pos:pos + width * height * 3]
    else:
        words = data[pos:pos + width * height * 6]
        rgb = bytes(words[0::2])  # high byte of each big-endian sample
    if len(rgb) != width * height * 3:
        raise HarnessError("PPM too short: %d of %d bytes" % (len(rgb), width * height * 3))
    return Image(width, height, rgb)


def image_from_png(data):
    """An Image of the PNG in `data` (a screenshot); png_file.PngError, a
    ValueError, if it is not one png_file reads."""
    png = png_file.decode(data)
    return Image(png.width, png.height, png.rgb())


def read_png_rgba(path):
    """Decode an 8-bit, non-interlaced PNG file (grey, RGB, palette, grey +
    alpha or RGBA) into (width, height, list of rows of (r, g, b, a)).
    Returns None when the file is missing or is not such a PNG: sprite tests
    use broken files."""
    try:
        with open(path, "rb") as f:
            png = png_file.decode(f.read())
    except (OSError, png_file.PngError):
        return None
    return png.width, png.height, png.rgba_rows()
