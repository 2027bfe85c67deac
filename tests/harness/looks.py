"""How the hen looks in a screenshot compared with how its sheets say it must
look: its pixels in a box (mask_of), two such masks laid over each other
(mask_distance), and every frame of a state as the game draws it at scale 1
(drawn_looks) matched against the square around the hen's feet
(look_distance)."""

from .facts import BACKGROUND, HEN_FEET_Y

# The punch frames' edge: the largest frames, so every look is drawn on a
# square of this size.
PUNCH_EDGE = 64


def mask_of(img, box):
    """The hen's pixels in its box as rows of colour tuples (None where
    background)."""
    rows = []
    for y in range(box.y0, box.y1):
        row = []
        for x in range(box.x0, box.x1):
            p = img.pixel(x, y)
            row.append(None if p == BACKGROUND else p)
        rows.append(row)
    return rows


def mask_distance(a, b):
    """Pixels that differ between two masks laid over each other, aligned at
    their bottom-left corner."""
    height = max(len(a), len(b))
    width = max(max((len(r) for r in a), default=0), max((len(r) for r in b), default=0))
    diff = 0
    for y in range(height):
        ra = a[len(a) - height + y] if len(a) - height + y >= 0 else []
        rb = b[len(b) - height + y] if len(b) - height + y >= 0 else []
        for x in range(width):
            pa = ra[x] if x < len(ra) else None
            pb = rb[x] if x < len(rb) else None
            if pa != pb:
                diff += 1
    return diff


def mirrored(mask):
    """A mask flipped left to right."""
    return [list(reversed(r)) for r in mask]


def drawn_looks(sprites, states=(("idle", 32), ("punch", PUNCH_EDGE))):
    """Every frame of the given states as the game draws it at scale 1,
    facing right, on the PUNCH_EDGE square whose bottom middle is the hen's
    feet: (state, index, rows of RGB, None where the sheet's pixel is
    neither opaque nor clear), background around smaller frames."""
    looks = []
    for state, edge in states:
        for index, frame in enumerate(sprites.frames.get(state, [])):
            canvas = [[BACKGROUND] * PUNCH_EDGE for _ in range(PUNCH_EDGE)]
            ox, oy = (PUNCH_EDGE - edge) // 2, PUNCH_EDGE - edge
            for y, row in enumerate(frame):
                for x, p in enumerate(row):
                    if p[3] == 255:
                        canvas[oy + y][ox + x] = p[:3]
                    elif p[3] > 0:
                        canvas[oy + y][ox + x] = None
            looks.append((state, index, canvas))
    return looks


def look_distance(img, canvas, x):
    """Pixels of the square around the hen at x that differ from a look."""
    x0, y0 = int(x) - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE
    return sum(1 for dy, row in enumerate(canvas) for dx, want in enumerate(row)
               if want is not None and img.pixel(x0 + dx, y0 + dy) != want)
