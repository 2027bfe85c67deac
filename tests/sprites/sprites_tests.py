"""The sprite sheets in assets/ against the way the game draws them.

The game cuts each sheet into square frames of a fixed edge, anchors the hen at the
middle of its feet (frame centre x, frame bottom) and the coin at its centre, and
cycles frames through the texture's repeating wrap. A sheet that breaks one of these
makes the hen float, slide or jump in size, so each is tested here; the sheets must
also be exactly what tools/sprites/make_sprites.py draws from its text sources.

The same script draws the application icon into src/linux/icons/ at the sizes the
desktop asks for; those files are checked against the 32-pixel drawing they come from.
And the measures themselves are tried on hand-made frames, so a broken measure cannot
pass everything.
"""

import io
import os
import struct
import zlib

import numpy
import pytest
from PIL import Image

import make_sprites

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(REPO, "assets")
ICONS = os.path.join(REPO, "src", "linux", "icons")
# The generator's sources in the tree under check (the module draws from whichever
# folder it is given).
SOURCES = os.path.join(REPO, "tools", "sprites")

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



def hen_frames(name, edge):
    """(index, frame) of each frame of a hen sheet."""
    _, _, rows = read_sheet(name)
    return list(enumerate(frames_of(rows, edge)))


def icon_drawing():
    """The icon as composed from the parts, before any scaling: the pixels every
    size must follow, taken from the sources so a faulty scaler cannot set them."""
    drawings = {name: (sizes, rows) for name, sizes, rows in make_sprites.icon_drawings(SOURCES)}
    assert sorted(drawings) == ["vorrindel"]
    sizes, rows = drawings["vorrindel"]
    assert sorted(sizes) == sorted(ICON_SIZES)
    assert (len(rows), len(rows[0])) == (ICON_EDGE, ICON_EDGE)
    return rows


SHEET_IDS = [name for name, *_ in SHEETS]
HEN_SHEETS = [pytest.param(name, edge, id=name) for name, edge, _, _, hen in SHEETS if hen]


# ----------------------------------------------------------------------------
# The sheets


@pytest.mark.parametrize("name, edge, fewest, most, hen", SHEETS, ids=SHEET_IDS)
def test_strip_of_square_frames(name, edge, fewest, most, hen):
    """Each sheet is one row of square frames, as many as the game cycles."""
    width, height, _ = read_sheet(name)
    assert height == edge
    assert width % edge == 0, "width is not a whole number of frames"
    assert width // edge >= fewest
    if most is not None:
        assert width // edge <= most


@pytest.mark.parametrize("name, edge, fewest, most, hen", SHEETS, ids=SHEET_IDS)
def test_every_frame_has_art_on_a_clear_background(name, edge, fewest, most, hen):
    _, _, rows = read_sheet(name)
    for index, frame in enumerate(frames_of(rows, edge)):
        assert bounding_box(frame) is not None, "frame %d: empty frame" % index
        for x, y in ((0, 0), (edge - 1, 0)):
            assert frame[y][x][3] == 0, "frame %d: background is not transparent" % index


def test_sheet_sources_redraw_the_same_bytes():
    """The sheets are what make_sprites.py draws from its sources, the same
    bytes on every drawing."""
    built = make_sprites.build_all(SOURCES)
    # A second drawing from the same sources, to catch output that varies between runs.
    again = make_sprites.build_all(SOURCES)
    assert sorted(built) == sorted(SHEET_IDS)
    for name, data in built.items():
        with open(os.path.join(ASSETS, name), "rb") as stream:
            assert stream.read() == data, "%s: run tools/sprites/make_sprites.py" % name
        assert again[name] == data, "%s: output is not deterministic" % name


@pytest.mark.parametrize("name, edge", HEN_SHEETS)
def test_feet_stand_on_the_bottom_row_under_the_middle(name, edge):
    for index, frame in hen_frames(name, edge):
        offset = feet_offset(frame)
        assert offset is not None, "frame %d: nothing stands on the bottom row" % index
        assert abs(offset) <= FEET_TOLERANCE, "frame %d: the feet are %.1f px off the middle" % (index, offset)


@pytest.mark.parametrize("name, edge", [p for p in HEN_SHEETS if p.values[1] == 32])
def test_small_frames_are_not_clipped(name, edge):
    """The hen fills its 32-pixel box but must not run into the box's top or sides."""
    for index, frame in hen_frames(name, edge):
        left, top, right, _ = bounding_box(frame)
        assert left > 0, "frame %d" % index
        assert top > 0, "frame %d" % index
        assert right < 32, "frame %d" % index


@pytest.mark.parametrize("name, edge", HEN_SHEETS)
def test_hen_keeps_its_size_in_every_sheet(name, edge):
    """The punch frames are twice as large on screen; the hen inside them is not."""
    _, _, rows = read_sheet("chicken_idle.png")
    idle = [hen_height(frame) for frame in frames_of(rows, 32)]
    assert None not in idle
    assert min(idle) >= 26, "the standing hen should nearly fill 32 pixels"
    for index, frame in hen_frames(name, edge):
        height = hen_height(frame)
        assert height is not None, "frame %d: no comb found" % index
        assert min(idle) - 2 <= height <= max(idle) + 2, "frame %d: the hen is %d px tall" % (index, height)


def test_coin_is_centred_and_fills_its_height():
    _, _, rows = read_sheet("coin.png")
    widths = []
    for index, frame in enumerate(frames_of(rows, 16)):
        left, top, right, bottom = bounding_box(frame)
        assert abs((left + right) / 2.0 - 8.0) <= 1.0, "frame %d" % index
        assert abs((top + bottom) / 2.0 - 8.0) <= 1.0, "frame %d" % index
        assert bottom - top >= 14, "frame %d" % index
        widths.append(right - left)
    # A spin shows the full face and, somewhere, a view much narrower than it.
    assert max(widths) >= 14
    assert min(widths) <= max(widths) // 3


# ----------------------------------------------------------------------------
# The icons


def test_icon_sources_redraw_the_same_bytes():
    built = make_sprites.build_icons(SOURCES)
    again = make_sprites.build_icons(SOURCES)
    assert sorted(built) == sorted(icon_name(size) for size in ICON_SIZES)
    for name, data in built.items():
        with open(os.path.join(ICONS, name), "rb") as stream:
            assert stream.read() == data, "%s: run tools/sprites/make_sprites.py" % name
        assert again[name] == data, "%s: output is not deterministic" % name


@pytest.mark.parametrize("size", ICON_SIZES)
def test_icon_is_square_with_art_on_clear_corners(size):
    # decode_png refuses anything but 8-bit RGBA.
    width, height, rows = read_icon(size)
    assert (width, height) == (size, size)
    assert any(pixel[3] == 255 for row in rows for pixel in row), "no opaque pixel"
    for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
        assert rows[y][x] == (0, 0, 0, 0), f"corner {x},{y} is not clear"


def test_hen_stands_whole_inside_the_icon_drawing():
    rows = icon_drawing()
    left, top, right, _ = bounding_box(rows)
    assert left > 0
    assert top > 0
    assert right < ICON_EDGE
    assert (hen_height(rows) or 0) >= 26, "the hen should nearly fill the icon"


@pytest.mark.parametrize("size", [size for size in ICON_SIZES if size % ICON_EDGE == 0])
def test_whole_multiples_are_exact_blocks(size):
    base = icon_drawing()
    scale = size // ICON_EDGE
    _, _, rows = read_icon(size)
    # The first wrong pixel, not a diff of two whole grids (far too slow to print).
    wrong = next(((x, y) for y in range(size) for x in range(size)
                  if rows[y][x] != base[y // scale][x // scale]), None)
    assert wrong is None, "pixel %s differs from its block's drawn pixel" % (wrong,)


@pytest.mark.parametrize("size", ICON_SIZES)
def test_every_icon_size_follows_the_drawn_hen(size):
    """Each pixel against the drawn pixels under it: solid ground stays opaque,
    empty ground stays clear, and an edge pixel takes its colour from the hen pixels
    it covers only, never from the clear background (a dark fringe) or from a
    neighbour it does not touch (sampling one pixel off)."""
    base = icon_drawing()
    base_alpha = sum(pixel[3] for row in base for pixel in row)
    _, _, rows = read_icon(size)
    mixed = 0
    for y, row in enumerate(rows):
        for x, pixel in enumerate(row):
            under = footprint(base, x, y, size)
            inked = [source for source in under if source[3] > 0]
            where = f"pixel {x},{y}"
            if all(source[3] == 255 for source in under):
                assert pixel[3] == 255, where + " lies on the hen"
            elif not inked:
                assert pixel == (0, 0, 0, 0), where + " lies off the hen"
            else:
                mixed += 1
            if pixel[3] == 0:
                continue
            for channel in range(3):
                low = min(source[channel] for source in inked)
                high = max(source[channel] for source in inked)
                assert low <= pixel[channel] <= high, f"{where}: {pixel} strays from the hen's {inked}"
    # Averaging keeps the hen's area; each edge pixel may round by half a step.
    alpha = sum(pixel[3] for row in rows for pixel in row)
    assert abs(alpha * ICON_EDGE ** 2 - base_alpha * size ** 2) <= mixed * ICON_EDGE ** 2 / 2, \
        "the hen's area changed"


CLEAR = (0, 0, 0, 0)
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
INK = (52, 30, 28, 255)
GLASS = (10, 20, 30, 128)


@pytest.mark.parametrize("source, width, height, expected", [
    pytest.param([[RED, CLEAR], [BLUE, GLASS]], 4, 4,
                 [[RED, RED, CLEAR, CLEAR], [RED, RED, CLEAR, CLEAR],
                  [BLUE, BLUE, GLASS, GLASS], [BLUE, BLUE, GLASS, GLASS]],
                 id="a whole multiple repeats each pixel as a block"),
    pytest.param([[WHITE, CLEAR], [CLEAR, CLEAR]], 1, 1, [[(255, 255, 255, 64)]],
                 id="halving thins the alpha but keeps the colour"),
    pytest.param([[(255, 0, 0, 0), BLUE]], 1, 1, [[(0, 0, 255, 128)]], id="a clear pixel lends no colour"),
    pytest.param([[RED, (0, 0, 255, 85)]], 1, 1, [[(191, 0, 64, 170)]], id="colours weigh by their alpha"),
    pytest.param([[INK, WHITE, RED]], 2, 1, [[(120, 105, 104, 255), (255, 85, 85, 255)]],
                 id="two pixels out of three: weights two to one"),
    pytest.param([[INK, WHITE]], 3, 1, [[INK, (154, 143, 142, 255), WHITE]],
                 id="three out of two: the middle one straddles both, halves round up"),
    pytest.param([[RED], [BLUE], [WHITE]], 1, 2, [[(170, 0, 85, 255)], [(170, 170, 255, 255)]],
                 id="rows are scaled on their own axis"),
    pytest.param([[(255, 255, 255, 1), CLEAR, CLEAR, CLEAR]], 1, 1, [[CLEAR]],
                 id="coverage that rounds to nothing is clear"),
])
def test_resampling_small_grids(source, width, height, expected):
    """make_sprites' scaler, which draws the icons' sizes, on small grids."""
    assert make_sprites.resample(source, width, height) == expected


# ----------------------------------------------------------------------------
# The measures above on hand-made frames, so a broken measure cannot pass everything


def made_frame(feet_columns, comb_row):
    """A clear 32-pixel frame with feet on the bottom row and a comb pixel."""
    rows = [[CLEAR] * 32 for _ in range(32)]
    for x in feet_columns:
        rows[31][x] = (250, 178, 48, 255)
    if comb_row is not None:
        rows[comb_row][16] = (226, 48, 48, 255)
    return rows


@pytest.mark.parametrize("columns, comb_row, offset, height", [
    (range(11, 21), 2, 0.0, 30),
    (range(2, 8), 5, -11.0, 27),
    (range(24, 32), None, 12.0, None),
    ((), 0, None, 32),
])
def test_measures_on_made_frames(columns, comb_row, offset, height):
    sample = made_frame(columns, comb_row)
    assert feet_offset(sample) == offset
    assert hen_height(sample) == height


@pytest.mark.parametrize("pixel, size, expected", [
    ((1, 0), 8, [(0, 0)]),
    ((0, 0), 2, [(0, 0), (1, 0), (0, 1), (1, 1)]),
    ((1, 2), 3, [(1, 2), (2, 2), (1, 3), (2, 3)]),  # [4/3, 8/3) across, [8/3, 4) down
])
def test_footprint_on_a_made_grid(pixel, size, expected):
    """The source pixels under an output pixel of a 4-pixel grid shown at `size`."""
    rows = [[(x, y, 0, 255) for x in range(4)] for y in range(4)]
    x, y = pixel
    assert footprint(rows, x, y, size) == [(sx, sy, 0, 255) for sx, sy in expected]


def test_png_round_trip():
    # Clear pixels keep their colour too: the bytes are the pixels as drawn.
    rows = [[(x * 40, y * 60, 7, 255 if (x + y) % 2 else 0) for x in range(5)] for y in range(3)]
    width, height, decoded = decode_png(make_sprites.encode_rgba(rows))
    assert (width, height) == (5, 3)
    assert decoded == rows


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


RGBA = Image.new("RGBA", (4, 2), (10, 20, 30, 255))


@pytest.mark.parametrize("data", [
    pytest.param(saved(Image.new("RGB", (4, 2), (10, 20, 30))), id="RGB"),
    pytest.param(saved(RGBA.convert("P")), id="palette"),
    pytest.param(saved(RGBA.convert("LA")), id="grey and alpha"),
    pytest.param(saved(Image.new("I;16", (4, 2), 1000)), id="16-bit grey"),
    pytest.param(interlaced(saved(RGBA)), id="interlaced RGBA"),
    pytest.param(saved(RGBA)[:40], id="RGBA cut short"),
    pytest.param(b"GIF89a" + bytes(40), id="not a PNG"),
])
def test_only_8_bit_rgba_is_read(data):
    with pytest.raises(ValueError):
        decode_png(data)


def test_8_bit_rgba_is_read():
    assert decode_png(saved(RGBA))[:2] == (4, 2)
