"""Reading a screenshot of the game: the sprite sheets' colours and frames
(SpriteInfo), the groups of drawn pixels (Box, foreground_boxes), the hen
and the coins told apart (Scene, find_scene), and whether a screenshot is a
frame the game drew at all (not_drawn_reason). Pixels only: the desktop
session and the browser page both read their screenshots with these."""

import os

import numpy
import scipy.ndimage

from .facts import BACKGROUND, COIN_SIDE, COIN_TOP, HEN_FEET_Y, HEN_START_X, WINDOW_SIZE
from .image import pack_colour, packed_rgb, read_png_rgba


class SpriteInfo:
    """What the tests need to know about the sprite sheets they ship: the
    opaque colours of the hen and of the coin, and the content height of each
    hen frame (the hen is drawn anchored at its feet, so its on-screen height
    is that content height times its scale)."""

    def __init__(self, assets_dir):
        self.hen_colours = set()
        self.coin_colours = set()
        # state name -> list of per-frame (left, top, right, bottom) content boxes
        self.frame_boxes = {}
        # state name -> list of frames, each a list of rows of (r, g, b, a)
        self.frames = {}
        for name, state, edge in (("chicken_idle.png", "idle", 32), ("chicken_run.png", "run", 32),
                                  ("chicken_punch.png", "punch", 64), ("coin.png", "coin", 16)):
            png = read_png_rgba(os.path.join(assets_dir, name))
            if png is None:
                continue
            w, h, rgba = png
            count = w // edge
            # A frame is the sheet's first `edge` rows (all of them, if it
            # is shorter) under the frame's columns.
            cut = [rgba[:edge, f * edge:(f + 1) * edge] for f in range(count)]
            self.frames[state] = [[[tuple(p) for p in row] for row in frame.tolist()] for frame in cut]
            opaque = {colour_of(v) for v in numpy.unique(packed_rgb(rgba[rgba[..., 3] == 255])).tolist()}
            if state == "coin":
                self.coin_colours = opaque
            else:
                self.hen_colours |= opaque
            boxes = []
            for frame in cut:
                inked = frame[..., 3] > 0
                if inked.any():
                    xs, ys = numpy.flatnonzero(inked.any(axis=0)), numpy.flatnonzero(inked.any(axis=1))
                    boxes.append((int(xs[0]), int(ys[0]), int(xs[-1]) + 1, int(ys[-1]) + 1))
            self.frame_boxes[state] = boxes
        self.coin_colours.discard(BACKGROUND)
        self.hen_colours.discard(BACKGROUND)
        self.hen_only = self.hen_colours - self.coin_colours
        self.coin_only = self.coin_colours - self.hen_colours

    def heights(self, state="idle"):
        """Content heights of the frames of a state's sheet (empty if unknown)."""
        return [b[3] - b[1] for b in self.frame_boxes.get(state, [])]


def colour_of(value):
    """The (r, g, b) tuple of a colour packed as packed_rgb packs it."""
    return (value >> 16, (value >> 8) & 255, value & 255)


class Box:
    """A group of foreground pixels: bounds [x0, x1) x [y0, y1), pixel count,
    and how many of its pixels have hen-only and coin-only colours."""

    def __init__(self, x0, y0, x1, y1, count, hen, coin):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.count = count
        self.hen = hen
        self.coin = coin

    @property
    def width(self):
        return self.x1 - self.x0

    @property
    def height(self):
        return self.y1 - self.y0

    @property
    def cx(self):
        return (self.x0 + self.x1) / 2.0

    @property
    def cy(self):
        return (self.y0 + self.y1) / 2.0

    def __repr__(self):
        return "Box(x %d..%d, y %d..%d, %dx%d, %d px, hen %d, coin %d)" % (
            self.x0, self.x1, self.y0, self.y1, self.width, self.height, self.count, self.hen, self.coin)


def _colour_class(colours):
    """A set of (r, g, b) colours as the array numpy.isin looks packed
    pixels up in."""
    return numpy.array(sorted(pack_colour(c) for c in colours), dtype=numpy.int32)


def foreground_boxes(img, gap=3, sprites=None):
    """Connected groups of pixels that are not background. Pixels up to `gap`
    apart count as connected, so a sprite's detached bits (feet, a strike
    mark) stay with it: the picture is cut into gap x gap cells, and cells
    holding a drawn pixel are connected to their 8 neighbours. Groups come
    in the order their first cell is met reading the picture row by row
    (a cell is met at its topmost pixel)."""
    cell = max(1, gap)
    h, w = img.height, img.width
    ch, cw = -(-h // cell), -(-w // cell)
    # Most of a screenshot is background: only the rows of cells that hold a
    # drawn pixel are looked at pixel by pixel, padded to whole cells with
    # background.
    background = numpy.array(BACKGROUND, dtype=numpy.uint8)
    drawn_rows = numpy.zeros(ch * cell, dtype=bool)
    drawn_rows[:h] = (img.array.reshape(h, w * 3) != numpy.tile(background, w)).any(axis=1)
    cell_rows = numpy.flatnonzero(drawn_rows.reshape(ch, cell).any(axis=1))
    if not cell_rows.size:
        return []
    band = numpy.empty((cell_rows.size * cell, cw * cell, 3), dtype=numpy.uint8)
    band[:] = background
    rows = (cell_rows[:, None] * cell + numpy.arange(cell)).ravel()
    band[:, :w][rows < h] = img.array[rows[rows < h]]

    packed = packed_rgb(band)
    drawn = packed != pack_colour(BACKGROUND)
    hen = numpy.isin(packed, _colour_class(sprites.hen_only if sprites else ()))
    coin = numpy.isin(packed, _colour_class(sprites.coin_only if sprites else ())) & ~hen

    # Per cell (n cell rows x cw): where its drawn pixels lie, and how many
    # of them there are of each colour class. Each mask is regrouped as
    # (row inside the cell, column inside the cell, cell row, cell column), so
    # that the sums and searches run over whole planes of cells at once.
    def cells(mask):
        return numpy.ascontiguousarray(mask.reshape(cell_rows.size, cell, cw, cell).transpose(1, 3, 0, 2))

    grid = cells(drawn)
    occupied = grid.any(axis=(0, 1))
    columns = grid.any(axis=0)  # which columns of each cell are drawn
    lines = grid.any(axis=1)    # which rows of each cell are drawn
    kx = numpy.arange(cw) * cell
    ky = (cell_rows * cell)[:, None]
    cell_x0 = kx + columns.argmax(axis=0)
    cell_x1 = kx + cell - columns[::-1].argmax(axis=0)
    cell_y0 = ky + lines.argmax(axis=0)
    cell_y1 = ky + cell - lines[::-1].argmax(axis=0)
    cell_count = grid.sum(axis=(0, 1))
    cell_hen = cells(hen).sum(axis=(0, 1))
    cell_coin = cells(coin).sum(axis=(0, 1))

    labels = _cell_groups(occupied, cell_rows)
    ys, xs = numpy.nonzero(occupied)
    group = labels[ys, xs]
    order = numpy.argsort(group, kind="stable")
    group, ys, xs = group[order], ys[order], xs[order]
    starts = numpy.flatnonzero(numpy.r_[True, group[1:] != group[:-1]])

    def each(values, reduce):
        return reduce.reduceat(values[ys, xs], starts)

    x0, y0 = each(cell_x0, numpy.minimum), each(cell_y0, numpy.minimum)
    x1, y1 = each(cell_x1, numpy.maximum), each(cell_y1, numpy.maximum)
    count, hens, coins = each(cell_count, numpy.add), each(cell_hen, numpy.add), each(cell_coin, numpy.add)
    # A group is met at its first cell: topmost pixel, then leftmost cell.
    met = each(cell_y0 * cw + numpy.arange(cw), numpy.minimum)
    return [Box(int(x0[i]), int(y0[i]), int(x1[i]), int(y1[i]), int(count[i]), int(hens[i]), int(coins[i]))
            for i in numpy.argsort(met, kind="stable")]


# Cells touching by a side or a corner are connected.
EIGHT_WAYS = numpy.ones((3, 3), dtype=bool)


def _cell_groups(occupied, cell_rows):
    """Labels (from 1; 0 where empty) of the 8-connected groups of occupied
    cells, the rows of `occupied` being the picture's rows of cells
    `cell_rows` (rows missing between them are empty, so they part the
    rows on either side)."""
    grid = numpy.zeros((int(cell_rows[-1]) + 1, occupied.shape[1]), dtype=bool)
    grid[cell_rows] = occupied
    labels, _ = scipy.ndimage.label(grid, structure=EIGHT_WAYS)
    return labels[cell_rows]


def union_box(boxes):
    """One Box spanning all the given ones, with their counts summed."""
    return Box(min(b.x0 for b in boxes), min(b.y0 for b in boxes), max(b.x1 for b in boxes),
               max(b.y1 for b in boxes), sum(b.count for b in boxes), sum(b.hen for b in boxes),
               sum(b.coin for b in boxes))


def overlaps(a, b, margin=0):
    return a.x0 - margin < b.x1 and b.x0 - margin < a.x1 and a.y0 - margin < b.y1 and b.y0 - margin < a.y1


class Scene:
    """The hen and the coins found in one window screenshot.

    hen: the Box of the hen, or None. hen_clean is False when a coin touches
    the hen's box (then the hen's bounds include the coin and must not be
    measured). coins: Boxes of the coins apart from the hen."""

    def __init__(self, hen, hen_clean, coins, boxes):
        self.hen = hen
        self.hen_clean = hen_clean
        self.coins = coins
        self.boxes = boxes

    def __repr__(self):
        return "Scene(hen=%r, clean=%s, coins=%r)" % (self.hen, self.hen_clean, self.coins)


def find_scene(img, sprites=None):
    """Tell the hen from the coins. With sprite colours: a group holding
    hen-only colours is (or contains) the hen; one with coin colours and no
    hen colour is a coin. Without colours (unreadable sheets) fall back on
    position: the hen's box ends at the feet line, y near 590, and is the
    largest group doing so; anything else is taken for a coin."""
    boxes = foreground_boxes(img, sprites=sprites)
    hen = None
    coins = []
    if sprites and sprites.hen_only:
        # There is one hen: the union of every group with hen colours (its
        # sprite can have detached bits further apart than the gap).
        hens = [b for b in boxes if b.hen > 0]
        others = [b for b in boxes if b.hen == 0]
        if hens:
            hen = union_box(hens)
    else:
        feet = [b for b in boxes if abs(b.y1 - HEN_FEET_Y) <= 3]
        others = list(boxes)
        if feet:
            hen = max(feet, key=lambda b: b.count)
            others.remove(hen)
    coins = others
    # A coin touching the hen merges into its group (coin-only colours in
    # it) or stands right next to it: the hen's bounds are not measurable.
    clean = hen is not None and hen.coin == 0 and not any(overlaps(hen, c, margin=2) for c in coins)
    return Scene(hen, clean, coins, boxes)


def not_drawn_reason(img, sprites=None):
    """Why a screenshot of the game's window is not a frame the game drew, or
    None if it is one. Until its first frame is presented the window holds
    whatever X put there (black). A frame of the game is the window's size,
    cleared to the background wherever no coin can be (the rows above
    COIN_TOP and COIN_SIDE columns at each side), mostly background
    elsewhere (the hen and a few coins cover well under 5 %), and, when
    `sprites` is given (the idle sheet is the shipped one), shows the hen
    standing at its start: a box of hen colours over x 333 with its feet on
    y 590. Without a readable idle sheet the game draws no hen, and the
    background alone proves the frame."""
    if (img.width, img.height) != WINDOW_SIZE:
        return "the screenshot is %dx%d, not %dx%d" % ((img.width, img.height) + WINDOW_SIZE)
    # The first pixel, row by row, that is not background where only
    # background may be: in the top rows, then in the columns at each side.
    width, bg = img.width, pack_colour(BACKGROUND)
    top = img.packed_part(0, 0, width, COIN_TOP) != bg
    sides = numpy.concatenate((img.packed_part(0, COIN_TOP, COIN_SIDE, img.height),
                               img.packed_part(width - COIN_SIDE, COIN_TOP, width, img.height)), axis=1) != bg
    for stray, y0, columns in ((top, 0, numpy.arange(width)),
                               (sides, COIN_TOP, numpy.r_[0:COIN_SIDE, width - COIN_SIDE:width])):
        if stray.any():
            y, x = divmod(int(stray.argmax()), stray.shape[1])
            x, y = int(columns[x]), y0 + y
            return "pixel (%d, %d) is %r, expected the background %r" % (x, y, img.pixel(x, y), BACKGROUND)
    boxes = foreground_boxes(img, sprites=sprites)
    drawn = sum(b.count for b in boxes)
    if drawn > 0.05 * img.width * img.height:
        return "only %.1f%% of the window is background" % (100.0 - 100.0 * drawn / (img.width * img.height))
    if sprites is not None and sprites.hen_only:
        hens = [b for b in boxes if b.hen > 0]
        hen = union_box(hens) if hens else None
        if hen is None or not (hen.x0 <= HEN_START_X < hen.x1 and abs(hen.y1 - HEN_FEET_Y) <= 1):
            return "the hen is not drawn at its start (over x %d, feet on y %d): %r" % (HEN_START_X, HEN_FEET_Y, hen)
    return None
