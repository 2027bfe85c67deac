"""How the hen looks in a screenshot compared with how its sheets say it must
look: its pixels in a box (mask_of), two such masks laid over each other
(mask_distance), and every frame of a state as the game draws it at scale 1
(drawn_looks) matched against the square around the hen's feet
(look_distance).

Colours are packed into one integer each (image.packed_rgb), so a mask or a
look is a 2-D integer array and comparing two is one numpy comparison."""

import numpy

from .facts import BACKGROUND, HEN_FEET_Y
from .image import pack_colour, packed_rgb

# The punch frames' edge: the largest frames, so every look is drawn on a
# square of this size.
PUNCH_EDGE = 64
# No colour: in a mask, a background pixel; in a look, a pixel whose colour
# the sheet leaves to blending (neither opaque nor clear), which any
# screenshot matches.
NO_COLOUR = -1


def mask_of(img, box):
    """The hen's pixels in its box: a box-sized array of packed colours,
    NO_COLOUR where background."""
    part = img.packed_part(box.x0, box.y0, box.x1, box.y1)
    return numpy.where(part == pack_colour(BACKGROUND), NO_COLOUR, part)


def mask_distance(a, b):
    """Pixels that differ between two masks laid over each other, aligned at
    their bottom-left corner; where one mask does not reach, it counts as
    background."""
    height, width = max(a.shape[0], b.shape[0]), max(a.shape[1], b.shape[1])

    def placed(mask):
        out = numpy.full((height, width), NO_COLOUR, dtype=numpy.int32)
        out[height - mask.shape[0]:, :mask.shape[1]] = mask
        return out

    return int(numpy.count_nonzero(placed(a) != placed(b)))


def mirrored(mask):
    """A mask flipped left to right."""
    return mask[:, ::-1]


class Canvas:
    """One frame as the game draws it at scale 1 on the PUNCH_EDGE square:
    `colours`, PUNCH_EDGE x PUNCH_EDGE packed colours, NO_COLOUR where the
    sheet leaves the colour to blending. Two canvases are equal when every
    pixel is, so a list of them answers `in`."""

    def __init__(self, colours):
        self.colours = colours

    def __eq__(self, other):
        return isinstance(other, Canvas) and numpy.array_equal(self.colours, other.colours)

    __hash__ = None

    def __repr__(self):
        return "Canvas(%d fixed pixels)" % numpy.count_nonzero(self.colours != NO_COLOUR)


def drawn_looks(sprites, states=(("idle", 32), ("punch", PUNCH_EDGE))):
    """Every frame of the given states as the game draws it at scale 1,
    facing right, on the PUNCH_EDGE square whose bottom middle is the hen's
    feet: (state, index, Canvas), the background around smaller frames and
    under their clear pixels."""
    looks = []
    for state, edge in states:
        for index, frame in enumerate(sprites.frames.get(state, [])):
            colours = numpy.full((PUNCH_EDGE, PUNCH_EDGE), pack_colour(BACKGROUND), dtype=numpy.int32)
            if frame:
                rgba = numpy.array(frame, dtype=numpy.uint8).reshape(len(frame), -1, 4)
                alpha = rgba[..., 3]
                ox, oy = (PUNCH_EDGE - edge) // 2, PUNCH_EDGE - edge
                region = colours[oy:oy + rgba.shape[0], ox:ox + rgba.shape[1]]
                inked = alpha > 0
                region[inked] = numpy.where(alpha == 255, packed_rgb(rgba), NO_COLOUR)[inked]
            looks.append((state, index, Canvas(colours)))
    return looks


def look_distance(img, canvas, x):
    """Pixels of the square around the hen at x that differ from a look (its
    NO_COLOUR pixels never do). The square must lie inside the screenshot."""
    x0, y0 = int(x) - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE
    if x0 < 0 or y0 < 0 or x0 + PUNCH_EDGE > img.width or y0 + PUNCH_EDGE > img.height:
        raise ValueError("the square around x %d leaves the %dx%d screenshot" % (int(x), img.width, img.height))
    shown = img.packed_part(x0, y0, x0 + PUNCH_EDGE, y0 + PUNCH_EDGE)
    fixed = canvas.colours != NO_COLOUR
    return int(numpy.count_nonzero(fixed & (shown != canvas.colours)))
