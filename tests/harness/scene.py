"""Reading a screenshot of the game: the sprite sheets' colours and frames
(SpriteInfo), the groups of drawn pixels (Box, foreground_boxes), the hen
and the coins told apart (Scene, find_scene), and whether a screenshot is a
frame the game drew at all (not_drawn_reason). Pixels only: the desktop
session and the browser page both read their screenshots with these."""

import os

from .facts import BACKGROUND, COIN_SIDE, COIN_TOP, HEN_FEET_Y, HEN_START_X, WINDOW_SIZE
from .image import read_png_rgba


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
            rows = [[tuple(p) for p in row] for row in rgba.tolist()]
            self.frames[state] = [[row[f * edge:(f + 1) * edge] for row in rows[:edge]] for f in range(w // edge)]
            opaque = {p[:3] for row in rows for p in row if p[3] == 255}
            if state == "coin":
                self.coin_colours = opaque
            else:
                self.hen_colours |= opaque
            boxes = []
            for f in range(w // edge):
                xs, ys = [], []
                for y in range(min(h, edge)):
                    for x in range(f * edge, (f + 1) * edge):
                        if rows[y][x][3] > 0:
                            xs.append(x - f * edge)
                            ys.append(y)
                if xs:
                    boxes.append((min(xs), min(ys), max(xs) + 1, max(ys) + 1))
            self.frame_boxes[state] = boxes
        self.coin_colours.discard(BACKGROUND)
        self.hen_colours.discard(BACKGROUND)
        self.hen_only = self.hen_colours - self.coin_colours
        self.coin_only = self.coin_colours - self.hen_colours

    def heights(self, state="idle"):
        """Content heights of the frames of a state's sheet (empty if unknown)."""
        return [b[3] - b[1] for b in self.frame_boxes.get(state, [])]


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


def foreground_boxes(img, gap=3, sprites=None):
    """Connected groups of pixels that are not background. Pixels up to `gap`
    apart count as connected, so a sprite's detached bits (feet, a strike
    mark) stay with it. Works on a grid of gap-sized cells for speed."""
    w, h, rgb = img.width, img.height, img.rgb
    bg = bytes(BACKGROUND)
    hen_only = {bytes(c) for c in sprites.hen_only} if sprites else set()
    coin_only = {bytes(c) for c in sprites.coin_only} if sprites else set()
    cell = max(1, gap)
    cw, ch = (w + cell - 1) // cell, (h + cell - 1) // cell
    # per cell: [x0, y0, x1, y1, count, hen, coin]
    cells = {}
    bg_row = bg * w
    bg_chunk = bg * cell
    for y in range(h):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        if row == bg_row:
            continue
        cy = y // cell
        for kx in range(cw):
            chunk = row[kx * cell * 3:(kx + 1) * cell * 3]
            if chunk == bg_chunk[:len(chunk)]:
                continue
            for i in range(0, len(chunk), 3):
                px = chunk[i:i + 3]
                if px == bg:
                    continue
                x = kx * cell + i // 3
                key = (kx, cy)
                c = cells.get(key)
                if c is None:
                    c = cells[key] = [x, y, x + 1, y + 1, 0, 0, 0]
                else:
                    if x < c[0]:
                        c[0] = x
                    if x + 1 > c[2]:
                        c[2] = x + 1
                    c[3] = y + 1
                c[4] += 1
                if px in hen_only:
                    c[5] += 1
                elif px in coin_only:
                    c[6] += 1
    # Flood-fill over cells, 8-connected.
    seen = set()
    boxes = []
    for start in cells:
        if start in seen:
            continue
        seen.add(start)
        stack = [start]
        acc = None
        while stack:
            k = stack.pop()
            c = cells[k]
            if acc is None:
                acc = list(c)
            else:
                acc[0] = min(acc[0], c[0])
                acc[1] = min(acc[1], c[1])
                acc[2] = max(acc[2], c[2])
                acc[3] = max(acc[3], c[3])
                acc[4] += c[4]
                acc[5] += c[5]
                acc[6] += c[6]
            kx, ky = k
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    n = (kx + dx, ky + dy)
                    if n in cells and n not in seen:
                        seen.add(n)
                        stack.append(n)
        boxes.append(Box(*acc))
    return boxes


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
    bg = bytes(BACKGROUND)
    stride = img.width * 3
    side = COIN_SIDE * 3
    for y in range(img.height):
        row = img.rgb[y * stride:(y + 1) * stride]
        cleared = row if y < COIN_TOP else row[:side] + row[-side:]
        if cleared != bg * (len(cleared) // 3):
            x = next(i // 3 for i in range(0, len(cleared), 3) if cleared[i:i + 3] != bg)
            if y >= COIN_TOP and x >= COIN_SIDE:
                x += img.width - 2 * COIN_SIDE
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
