#!/usr/bin/python3
"""Checks the sprite sheets in assets/ against the way the game draws them.

    /usr/bin/python3 tests/sprites/check_sprites.py [REPO]

The game cuts each sheet into square frames of a fixed edge, anchors the hen at the
middle of its feet (frame centre x, frame bottom) and the coin at its centre, and
cycles frames through the texture's repeating wrap. A sheet that breaks one of these
makes the hen float, slide or jump in size, so each is tested here; the sheets must
also be exactly what tools/sprites/make_sprites.py draws from its text sources.

The same script draws the application icon into src/linux/icons/ at the sizes the
desktop asks for; those files are checked against the 32-pixel drawing they come from.
"""

import io
import os
import struct
import sys
import unittest
import zlib

import numpy
from PIL import Image

REPO = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(REPO, "assets")
ICONS = os.path.join(REPO, "src", "linux", "icons")
# The generator's sources in the tree under check (the module itself comes
# from PYTHONPATH, and draws from whichever folder it is given).
SOURCES = os.path.join(REPO, "tools", "sprites")
# Importing the generator must not leave a bytecode cache in the source tree.
sys.dont_write_bytecode = True
import make_sprites  # noqa: E402

# file, frame edge, fewest frames, most frames, holds the hen
SHEETS = [
    ("chicken_idle.png", 32, 4, None, True),
    ("chicken_run.png", 32, 6, None, True),
    ("chicken_punch.png", 64, 8, 8, True),
    ("coin.png", 16, 6, None, False),
]
# The frame's middle may miss the feet's middle by this many pixels.
FEET_TOLERANCE = 3.0
# The icon is drawn at ICON_EDGE pixels; the packaging installs each of these sizes.
ICON_EDGE = 32
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


# PNG's colour type of RGBA, and the sample depth the sheets are written with.
PNG_RGBA, PNG_DEPTH = 6, 8


def png_header(data):
    """(depth, colour type, interlace) from a PNG's IHDR, read straight from
    its bytes: Pillow reads a 16-bit RGBA file as mode "RGBA" too, so its mode
    alone cannot tell the depth, and the header, always the first chunk,
    holds it at a fixed place."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR" or len(data) < 29:
        raise ValueError("not a PNG")
    depth, colour_type, _, _, interlace = struct.unpack(">5B", data[24:29])
    return depth, colour_type, interlace


def decode_png(data):
    """Returns (width, height, rows of RGBA tuples) of an 8-bit RGBA PNG; the
    game's sheets and icons are no other kind. ValueError for anything else
    or a damaged file."""
    depth, colour_type, interlace = png_header(data)
    if (depth, colour_type, interlace) != (PNG_DEPTH, PNG_RGBA, 0):
        raise ValueError(f"expected 8-bit RGBA without interlace, got depth {depth}, colour type {colour_type}"
                         f", interlace {interlace}")
    try:
        with Image.open(io.BytesIO(data)) as picture:
            if picture.format != "PNG" or picture.mode != "RGBA":
                raise ValueError(f"Pillow reads a {picture.format} of mode {picture.mode}, not an RGBA PNG")
            pixels = numpy.asarray(picture)
    except (OSError, SyntaxError) as error:  # Pillow's errors for a damaged file
        raise ValueError(f"damaged PNG: {error}")
    rows = [[tuple(pixel) for pixel in row] for row in pixels.tolist()]
    return pixels.shape[1], pixels.shape[0], rows


def frames_of(rows, edge):
    """Cuts a strip into edge x edge frames (lists of rows)."""
    count = len(rows[0]) // edge
    return [[row[index * edge:(index + 1) * edge] for row in rows] for index in range(count)]


def opaque(pixel):
    return pixel[3] > 0


def feet_offset(frame):
    """How far the middle of the bottom row's opaque run lies from the frame's middle."""
    edge = len(frame)
    columns = [x for x, pixel in enumerate(frame[-1]) if opaque(pixel)]
    if not columns:
        return None
    return (columns[0] + columns[-1] + 1) / 2.0 - edge / 2.0


def is_comb(pixel):
    red, green, blue, alpha = pixel
    return alpha == 255 and red > 180 and green < 90 and blue < 90


def hen_height(frame):
    """Rows from the top of the comb down to the bottom of the frame."""
    for y, row in enumerate(frame):
        if any(is_comb(pixel) for pixel in row):
            return len(frame) - y
    return None


def bounding_box(frame):
    points = [(x, y) for y, row in enumerate(frame) for x, pixel in enumerate(row) if opaque(pixel)]
    if not points:
        return None
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def read_sheet(name):
    with open(os.path.join(ASSETS, name), "rb") as stream:
        return decode_png(stream.read())


def icon_name(size):
    return f"vorrindel-{size}.png"


def read_icon(size):
    with open(os.path.join(ICONS, icon_name(size)), "rb") as stream:
        return decode_png(stream.read())


def footprint(rows, x, y, size):
    """The pixels of the square drawing `rows` that lie under pixel (x, y) of the same
    drawing shown at size x size: every one the output pixel overlaps, even in part."""
    edge = len(rows)

    def span(index):
        return range(index * edge // size, -(-(index + 1) * edge // size))

    return [rows[source_y][source_x] for source_y in span(y) for source_x in span(x)]


class SheetLayout(unittest.TestCase):
    def test_strip_of_square_frames(self):
        for name, edge, fewest, most, _ in SHEETS:
            with self.subTest(sheet=name):
                width, height, _ = read_sheet(name)
                self.assertEqual(height, edge)
                self.assertEqual(width % edge, 0, "width is not a whole number of frames")
                self.assertGreaterEqual(width // edge, fewest)
                if most is not None:
                    self.assertLessEqual(width // edge, most)

    def test_every_frame_has_art_on_a_clear_background(self):
        for name, edge, _, _, _ in SHEETS:
            _, _, rows = read_sheet(name)
            for index, frame in enumerate(frames_of(rows, edge)):
                with self.subTest(sheet=name, frame=index):
                    self.assertIsNotNone(bounding_box(frame), "empty frame")
                    for x, y in ((0, 0), (edge - 1, 0)):
                        self.assertEqual(frame[y][x][3], 0, "background is not transparent")

    def test_sources_redraw_the_same_bytes(self):
        built = make_sprites.build_all(SOURCES)
        # A second drawing from the same sources, to catch output that varies between runs.
        again = make_sprites.build_all(SOURCES)
        self.assertEqual(sorted(built), sorted(name for name, *_ in SHEETS))
        for name, data in built.items():
            with self.subTest(sheet=name):
                with open(os.path.join(ASSETS, name), "rb") as stream:
                    self.assertEqual(stream.read(), data, "run tools/sprites/make_sprites.py")
                self.assertEqual(again[name], data, "output is not deterministic")


class HenFrames(unittest.TestCase):
    def hen_frames(self):
        for name, edge, _, _, hen in SHEETS:
            if hen:
                _, _, rows = read_sheet(name)
                for index, frame in enumerate(frames_of(rows, edge)):
                    yield name, index, frame

    def test_feet_stand_on_the_bottom_row_under_the_middle(self):
        for name, index, frame in self.hen_frames():
            with self.subTest(sheet=name, frame=index):
                offset = feet_offset(frame)
                self.assertIsNotNone(offset, "nothing stands on the bottom row")
                self.assertLessEqual(abs(offset), FEET_TOLERANCE)

    def test_small_frames_are_not_clipped(self):
        # The hen fills its 32-pixel box but must not run into the box's top or sides.
        for name, index, frame in self.hen_frames():
            if len(frame) != 32:
                continue
            with self.subTest(sheet=name, frame=index):
                left, top, right, _ = bounding_box(frame)
                self.assertGreater(left, 0)
                self.assertGreater(top, 0)
                self.assertLess(right, 32)

    def test_hen_keeps_its_size_in_every_sheet(self):
        # The punch frames are twice as large on screen; the hen inside them is not.
        _, _, rows = read_sheet("chicken_idle.png")
        idle = [hen_height(frame) for frame in frames_of(rows, 32)]
        self.assertNotIn(None, idle)
        self.assertGreaterEqual(min(idle), 26, "the standing hen should nearly fill 32 pixels")
        for name, index, frame in self.hen_frames():
            with self.subTest(sheet=name, frame=index):
                height = hen_height(frame)
                self.assertIsNotNone(height, "no comb found")
                self.assertGreaterEqual(height, min(idle) - 2)
                self.assertLessEqual(height, max(idle) + 2)


class CoinFrames(unittest.TestCase):
    def test_coin_is_centred_and_fills_its_height(self):
        _, _, rows = read_sheet("coin.png")
        widths = []
        for index, frame in enumerate(frames_of(rows, 16)):
            with self.subTest(frame=index):
                left, top, right, bottom = bounding_box(frame)
                self.assertLessEqual(abs((left + right) / 2.0 - 8.0), 1.0)
                self.assertLessEqual(abs((top + bottom) / 2.0 - 8.0), 1.0)
                self.assertGreaterEqual(bottom - top, 14)
                widths.append(right - left)
        # A spin shows the full face and, somewhere, a view much narrower than it.
        self.assertGreaterEqual(max(widths), 14)
        self.assertLessEqual(min(widths), max(widths) // 3)


class IconFiles(unittest.TestCase):
    def drawing(self):
        """The icon as composed from the parts, before any scaling: the pixels every
        size must follow, taken from the sources so a faulty scaler cannot set them."""
        drawings = {name: (sizes, rows) for name, sizes, rows in make_sprites.icon_drawings(SOURCES)}
        self.assertEqual(sorted(drawings), ["vorrindel"])
        sizes, rows = drawings["vorrindel"]
        self.assertEqual(sorted(sizes), sorted(ICON_SIZES))
        self.assertEqual((len(rows), len(rows[0])), (ICON_EDGE, ICON_EDGE))
        return rows

    def test_sources_redraw_the_same_bytes(self):
        built = make_sprites.build_icons(SOURCES)
        again = make_sprites.build_icons(SOURCES)
        self.assertEqual(sorted(built), sorted(icon_name(size) for size in ICON_SIZES))
        for name, data in built.items():
            with self.subTest(icon=name):
                with open(os.path.join(ICONS, name), "rb") as stream:
                    self.assertEqual(stream.read(), data, "run tools/sprites/make_sprites.py")
                self.assertEqual(again[name], data, "output is not deterministic")

    def test_square_with_art_on_clear_corners(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                # decode_png refuses anything but 8-bit RGBA.
                width, height, rows = read_icon(size)
                self.assertEqual((width, height), (size, size))
                self.assertTrue(any(pixel[3] == 255 for row in rows for pixel in row),
                                "no opaque pixel")
                for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
                    self.assertEqual(rows[y][x], (0, 0, 0, 0), f"corner {x},{y} is not clear")

    def test_hen_stands_whole_inside_the_drawing(self):
        rows = self.drawing()
        left, top, right, _ = bounding_box(rows)
        self.assertGreater(left, 0)
        self.assertGreater(top, 0)
        self.assertLess(right, ICON_EDGE)
        self.assertGreaterEqual(hen_height(rows) or 0, 26, "the hen should nearly fill the icon")

    def test_whole_multiples_are_exact_blocks(self):
        base = self.drawing()
        for size in ICON_SIZES:
            if size % ICON_EDGE:
                continue
            scale = size // ICON_EDGE
            with self.subTest(size=size):
                _, _, rows = read_icon(size)
                # The first wrong pixel, not a diff of two whole grids (far too slow to print).
                wrong = next(((x, y) for y in range(size) for x in range(size)
                              if rows[y][x] != base[y // scale][x // scale]), None)
                self.assertIsNone(wrong, "pixel differs from its block's drawn pixel")

    def test_every_size_follows_the_drawn_hen(self):
        # Compares each pixel with the drawn pixels under it: solid ground stays opaque,
        # empty ground stays clear, and an edge pixel takes its colour from the hen pixels
        # it covers only, never from the clear background (a dark fringe) or from a
        # neighbour it does not touch (sampling one pixel off).
        base = self.drawing()
        base_alpha = sum(pixel[3] for row in base for pixel in row)
        for size in ICON_SIZES:
            with self.subTest(size=size):
                _, _, rows = read_icon(size)
                mixed = 0
                for y, row in enumerate(rows):
                    for x, pixel in enumerate(row):
                        under = footprint(base, x, y, size)
                        inked = [source for source in under if source[3] > 0]
                        where = f"pixel {x},{y}"
                        if all(source[3] == 255 for source in under):
                            self.assertEqual(pixel[3], 255, where + " lies on the hen")
                        elif not inked:
                            self.assertEqual(pixel, (0, 0, 0, 0), where + " lies off the hen")
                        else:
                            mixed += 1
                        if pixel[3] == 0:
                            continue
                        for channel in range(3):
                            low = min(source[channel] for source in inked)
                            high = max(source[channel] for source in inked)
                            self.assertTrue(low <= pixel[channel] <= high,
                                            f"{where}: {pixel} strays from the hen's {inked}")
                # Averaging keeps the hen's area; each edge pixel may round by half a step.
                alpha = sum(pixel[3] for row in rows for pixel in row)
                self.assertLessEqual(abs(alpha * ICON_EDGE ** 2 - base_alpha * size ** 2),
                                     mixed * ICON_EDGE ** 2 / 2, "the hen's area changed")


class Resampling(unittest.TestCase):
    def test_small_grids(self):
        clear = (0, 0, 0, 0)
        red = (255, 0, 0, 255)
        blue = (0, 0, 255, 255)
        white = (255, 255, 255, 255)
        ink = (52, 30, 28, 255)
        glass = (10, 20, 30, 128)
        cases = [
            # what it shows, source rows, width, height, expected rows
            ("a whole multiple repeats each pixel as a block",
             [[red, clear], [blue, glass]], 4, 4,
             [[red, red, clear, clear], [red, red, clear, clear],
              [blue, blue, glass, glass], [blue, blue, glass, glass]]),
            ("halving thins the alpha but keeps the colour",
             [[white, clear], [clear, clear]], 1, 1, [[(255, 255, 255, 64)]]),
            ("a clear pixel lends no colour",
             [[(255, 0, 0, 0), blue]], 1, 1, [[(0, 0, 255, 128)]]),
            ("colours weigh by their alpha",
             [[red, (0, 0, 255, 85)]], 1, 1, [[(191, 0, 64, 170)]]),
            ("two pixels out of three: weights two to one",
             [[ink, white, red]], 2, 1, [[(120, 105, 104, 255), (255, 85, 85, 255)]]),
            ("three out of two: the middle one straddles both, halves round up",
             [[ink, white]], 3, 1, [[ink, (154, 143, 142, 255), white]]),
            ("rows are scaled on their own axis",
             [[red], [blue], [white]], 1, 2, [[(170, 0, 85, 255)], [(170, 170, 255, 255)]]),
            ("coverage that rounds to nothing is clear",
             [[(255, 255, 255, 1), clear, clear, clear]], 1, 1, [[clear]]),
        ]
        for what, source, width, height, expected in cases:
            with self.subTest(what):
                self.assertEqual(make_sprites.resample(source, width, height), expected)


class CheckerSelfTest(unittest.TestCase):
    """The measures above on hand-made frames, so a broken measure cannot pass everything."""

    def test_measures_on_fixtures(self):
        clear = (0, 0, 0, 0)
        red = (226, 48, 48, 255)
        foot = (250, 178, 48, 255)

        def frame(feet_columns, comb_row):
            rows = [[clear] * 32 for _ in range(32)]
            for x in feet_columns:
                rows[31][x] = foot
            if comb_row is not None:
                rows[comb_row][16] = red
            return rows

        cases = [
            # feet columns, comb row, feet offset, hen height
            (range(11, 21), 2, 0.0, 30),
            (range(2, 8), 5, -11.0, 27),
            (range(24, 32), None, 12.0, None),
            ((), 0, None, 32),
        ]
        for columns, comb_row, offset, height in cases:
            with self.subTest(feet=list(columns), comb=comb_row):
                sample = frame(columns, comb_row)
                self.assertEqual(feet_offset(sample), offset)
                self.assertEqual(hen_height(sample), height)

    def test_footprint_on_a_fixture(self):
        rows = [[(x, y, 0, 255) for x in range(4)] for y in range(4)]
        cases = [
            # output pixel, output size, source pixels under it
            ((1, 0), 8, [(0, 0)]),
            ((0, 0), 2, [(0, 0), (1, 0), (0, 1), (1, 1)]),
            ((1, 2), 3, [(1, 2), (2, 2), (1, 3), (2, 3)]),  # [4/3, 8/3) across, [8/3, 4) down
        ]
        for (x, y), size, expected in cases:
            with self.subTest(pixel=(x, y), size=size):
                self.assertEqual(footprint(rows, x, y, size),
                                 [(sx, sy, 0, 255) for sx, sy in expected])

    def test_png_round_trip(self):
        # Clear pixels keep their colour too: the bytes are the pixels as drawn.
        rows = [[(x * 40, y * 60, 7, 255 if (x + y) % 2 else 0) for x in range(5)] for y in range(3)]
        width, height, decoded = decode_png(make_sprites.encode_rgba(rows))
        self.assertEqual((width, height), (5, 3))
        self.assertEqual(decoded, rows)

    def test_only_8_bit_rgba_is_read(self):
        def saved(picture):
            out = io.BytesIO()
            picture.save(out, "PNG")
            return out.getvalue()

        def interlaced(data):
            # Pillow writes no interlaced PNG: the header's flag is set by
            # hand, and the header's CRC made again.
            data = bytearray(data)
            data[28] = 1
            data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])))
            return bytes(data)

        rgba = Image.new("RGBA", (4, 2), (10, 20, 30, 255))
        cases = [
            # what it is, its bytes
            ("RGB", saved(Image.new("RGB", (4, 2), (10, 20, 30)))),
            ("palette", saved(rgba.convert("P"))),
            ("grey and alpha", saved(rgba.convert("LA"))),
            ("16-bit grey", saved(Image.new("I;16", (4, 2), 1000))),
            ("interlaced RGBA", interlaced(saved(rgba))),
            ("RGBA cut short", saved(rgba)[:40]),
            ("not a PNG", b"GIF89a" + bytes(40)),
        ]
        for what, data in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    decode_png(data)
        self.assertEqual(decode_png(saved(rgba))[:2], (4, 2))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
