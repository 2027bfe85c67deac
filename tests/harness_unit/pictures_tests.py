"""The harness's reading of screenshots (harness.scene, harness.looks) on
small pictures drawn here, where the right answer is known pixel by pixel.

    /usr/bin/python3 -m pytest tests/harness_unit/pictures_tests.py
"""

import unittest

import numpy

from harness.facts import BACKGROUND, HEN_FEET_Y, HEN_START_X, WINDOW_SIZE
from harness.image import Image
from harness.looks import NO_COLOUR, PUNCH_EDGE, drawn_looks, look_distance, mask_distance, mask_of, mirrored
from harness.scene import Box, find_scene, foreground_boxes, not_drawn_reason

HEN = (250, 250, 250)    # a hen-only colour of the fake sheets
COIN = (240, 190, 40)    # a coin-only colour
SHARED = (40, 30, 20)    # in both sheets: counted, but as neither
OTHER = (1, 2, 3)        # in neither sheet


class Sheets:
    """The part of scene.SpriteInfo that the scene and the looks read."""

    def __init__(self, frames=None):
        self.hen_only = {HEN}
        self.coin_only = {COIN}
        self.frames = frames or {}


def picture(size, marks=()):
    """A background picture of size (width, height) with each mark
    (x, y, width, height, colour) filled in, later ones on top."""
    width, height = size
    array = numpy.empty((height, width, 3), dtype=numpy.uint8)
    array[:] = BACKGROUND
    for x, y, w, h, colour in marks:
        array[y:y + h, x:x + w] = colour
    return Image(array)


def fields(box):
    return None if box is None else (box.x0, box.y0, box.x1, box.y1, box.count, box.hen, box.coin)


class ForegroundBoxes(unittest.TestCase):
    def test_groups(self):
        cases = [
            # what it shows, marks on a 23 x 11 picture (its last cells partial), gap, groups (x0, y0, x1, y1, pixels, hen, coin)
            ("background alone has no group", [], 3, []),
            ("a coin: its bounds and its colours counted",
             [(5, 4, 3, 2, COIN)], 3, [(5, 4, 8, 6, 6, 0, 6)]),
            ("a hen and a coin that touch are one group",
             [(2, 2, 4, 6, HEN), (6, 5, 2, 2, COIN)], 3, [(2, 2, 8, 8, 28, 24, 4)]),
            ("colours of both sheets or of neither count as drawn only",
             [(0, 0, 1, 1, SHARED), (1, 0, 1, 1, OTHER), (2, 0, 1, 1, HEN)], 3, [(0, 0, 3, 1, 3, 1, 0)]),
            ("pixels 3 apart, in neighbouring cells, join",
             [(1, 1, 1, 1, COIN), (4, 1, 1, 1, COIN)], 3, [(1, 1, 5, 2, 2, 0, 2)]),
            ("pixels 4 apart, an empty cell between them, stay apart",
             [(2, 1, 1, 1, COIN), (6, 1, 1, 1, COIN)], 3, [(2, 1, 3, 2, 1, 0, 1), (6, 1, 7, 2, 1, 0, 1)]),
            ("cells that meet at a corner join",
             [(2, 2, 1, 1, HEN), (3, 5, 1, 1, HEN)], 3, [(2, 2, 4, 6, 2, 2, 0)]),
            ("a group reaches round a bend through several rows of cells",
             [(0, 0, 1, 10, HEN), (0, 9, 20, 1, HEN), (19, 0, 1, 10, HEN)], 3, [(0, 0, 20, 10, 38, 38, 0)]),
            ("rows of cells with nothing between them stay apart",
             [(4, 0, 2, 2, COIN), (4, 6, 2, 2, COIN)], 3, [(4, 0, 6, 2, 4, 0, 4), (4, 6, 6, 8, 4, 0, 4)]),
            ("groups come in the order they are met: topmost pixel first, then leftmost",
             [(1, 5, 1, 1, COIN), (12, 3, 1, 1, HEN), (20, 3, 1, 1, COIN), (6, 9, 1, 1, HEN)], 3,
             [(12, 3, 13, 4, 1, 1, 0), (20, 3, 21, 4, 1, 0, 1), (1, 5, 2, 6, 1, 0, 1), (6, 9, 7, 10, 1, 1, 0)]),
            ("gap 1: diagonal neighbours join, one pixel between keeps apart",
             [(3, 3, 1, 1, HEN), (4, 4, 1, 1, HEN), (6, 4, 1, 1, HEN)], 1,
             [(3, 3, 5, 5, 2, 2, 0), (6, 4, 7, 5, 1, 1, 0)]),
            ("the picture's last cells are partial",
             [(22, 10, 1, 1, COIN), (20, 8, 1, 1, COIN)], 3, [(20, 8, 23, 11, 2, 0, 2)]),
        ]
        for what, marks, gap, expected in cases:
            with self.subTest(what):
                boxes = foreground_boxes(picture((23, 11), marks), gap=gap, sprites=Sheets())
                self.assertEqual([fields(b) for b in boxes], expected)

    def test_without_sheets_nothing_is_hen_or_coin(self):
        boxes = foreground_boxes(picture((10, 10), [(1, 1, 2, 2, HEN), (2, 3, 2, 1, COIN)]))
        self.assertEqual([fields(b) for b in boxes], [(1, 1, 4, 4, 6, 0, 0)])


class Scenes(unittest.TestCase):
    def test_hen_and_coins(self):
        feet = HEN_FEET_Y
        cases = [
            # what it shows, marks, with the sheets, hen, clean, coins
            ("a hen and a coin apart", [(320, feet - 30, 26, 30, HEN), (600, 100, 16, 16, COIN)], True,
             (320, feet - 30, 346, feet, 780, 780, 0), True, [(600, 100, 616, 116, 256, 0, 256)]),
            ("a coin in the hen's group makes it unmeasurable",
             [(320, feet - 30, 26, 30, HEN), (346, feet - 20, 8, 8, COIN)], True,
             (320, feet - 30, 354, feet, 844, 780, 64), False, []),
            ("a coin between the hen's detached bits makes it unmeasurable",
             [(320, feet - 30, 10, 30, HEN), (345, feet - 30, 10, 30, HEN), (333, feet - 20, 6, 6, COIN)], True,
             (320, feet - 30, 355, feet, 600, 600, 0), False, [(333, feet - 20, 339, feet - 14, 36, 0, 36)]),
            ("the hen's detached bits, far apart, are one hen",
             [(320, feet - 30, 10, 30, HEN), (340, feet - 30, 10, 30, HEN)], True,
             (320, feet - 30, 350, feet, 600, 600, 0), True, []),
            ("without the sheets, the largest group on the feet line is the hen",
             [(100, feet - 5, 5, 5, COIN), (320, feet - 30, 26, 30, SHARED), (600, 100, 16, 16, COIN)], False,
             (320, feet - 30, 346, feet, 780, 0, 0), True,
             [(600, 100, 616, 116, 256, 0, 0), (100, feet - 5, 105, feet, 25, 0, 0)]),
            ("no hen", [(600, 100, 16, 16, COIN)], True, None, False, [(600, 100, 616, 116, 256, 0, 256)]),
        ]
        for what, marks, with_sheets, hen, clean, coins in cases:
            with self.subTest(what):
                scene = find_scene(picture(WINDOW_SIZE, marks), Sheets() if with_sheets else None)
                self.assertEqual(fields(scene.hen), hen)
                self.assertEqual(scene.hen_clean, clean)
                self.assertEqual([fields(c) for c in scene.coins], coins)


class NotDrawnReason(unittest.TestCase):
    def test_reasons(self):
        hen_at_start = (HEN_START_X - 13, HEN_FEET_Y - 30, 26, 30, HEN)
        background = "expected the background %r" % (BACKGROUND,)
        cases = [
            # what it shows, picture size, marks, with the sheets, reason (None: a drawn frame)
            ("a frame of another size", (999, 600), [], False, "the screenshot is 999x600, not 1000x600"),
            ("the background alone", WINDOW_SIZE, [], False, None),
            ("a coin where coins fall", WINDOW_SIZE, [(500, 300, 16, 16, COIN)], False, None),
            ("a pixel in the top rows", WINDOW_SIZE, [(500, 23, 1, 1, OTHER)], False,
             "pixel (500, 23) is (1, 2, 3), " + background),
            ("a pixel in the left columns", WINDOW_SIZE, [(3, 300, 1, 1, OTHER)], False,
             "pixel (3, 300) is (1, 2, 3), " + background),
            ("a pixel in the right columns", WINDOW_SIZE, [(996, 599, 1, 1, OTHER)], False,
             "pixel (996, 599) is (1, 2, 3), " + background),
            ("the first stray pixel row by row: the top rows before the sides", WINDOW_SIZE,
             [(0, 100, 1, 1, OTHER), (900, 20, 1, 1, COIN)], False, "pixel (900, 20) is (240, 190, 40), " + background),
            ("the first stray pixel row by row: right before left on a lower row", WINDOW_SIZE,
             [(0, 101, 1, 1, OTHER), (999, 100, 1, 1, COIN)], False, "pixel (999, 100) is (240, 190, 40), " + background),
            ("X's black before the first frame", WINDOW_SIZE, [(0, 0, 1000, 600, (0, 0, 0))], False,
             "pixel (0, 0) is (0, 0, 0), " + background),
            ("more than 5 % drawn", WINDOW_SIZE, [(100, 100, 300, 110, OTHER)], False,
             "only 94.5% of the window is background"),
            ("the hen at its start", WINDOW_SIZE, [hen_at_start], True, None),
        ]
        for what, size, marks, with_sheets, reason in cases:
            with self.subTest(what):
                self.assertEqual(not_drawn_reason(picture(size, marks), Sheets() if with_sheets else None), reason)

    def test_hen_away_from_its_start(self):
        cases = [
            # what it shows, marks
            ("no hen", []),
            ("the hen elsewhere", [(600, HEN_FEET_Y - 30, 26, 30, HEN)]),
            ("the hen off its feet line", [(HEN_START_X - 13, HEN_FEET_Y - 33, 26, 30, HEN)]),
        ]
        for what, marks in cases:
            with self.subTest(what):
                reason = not_drawn_reason(picture(WINDOW_SIZE, marks), Sheets())
                self.assertTrue(reason and reason.startswith("the hen is not drawn at its start"), reason)


def packed(colour):
    r, g, b = colour
    return (r << 16) | (g << 8) | b


class Looks(unittest.TestCase):
    def test_mask_of_a_box(self):
        img = picture((6, 4), [(1, 1, 2, 1, HEN), (2, 2, 1, 1, COIN)])
        mask = mask_of(img, Box(1, 1, 4, 3, 0, 0, 0))
        h, c, n = packed(HEN), packed(COIN), NO_COLOUR
        self.assertEqual(mask.tolist(), [[h, h, n], [n, c, n]])
        self.assertEqual(mirrored(mask).tolist(), [[n, h, h], [n, c, n]])

    def test_mask_distance(self):
        h, c, n = packed(HEN), packed(COIN), NO_COLOUR
        cases = [
            # what it shows, mask a, mask b, pixels that differ
            ("a mask against itself", [[h, c], [n, h]], [[h, c], [n, h]], 0),
            ("one colour changed", [[h, c], [n, h]], [[h, h], [n, h]], 1),
            ("a background pixel against a drawn one", [[h, n]], [[h, h]], 1),
            ("a lower mask lies on the same bottom row", [[h, h], [c, c]], [[c, c]], 2),
            ("a narrower mask lies on the same left column", [[h, c]], [[h]], 1),
            ("where neither reaches, both are background", [[h, n, n], [h, n, n]], [[n], [h]], 1),
        ]
        for what, a, b, expected in cases:
            with self.subTest(what):
                a, b = numpy.array(a), numpy.array(b)
                self.assertEqual(mask_distance(a, b), expected)
                self.assertEqual(mask_distance(b, a), expected)

    def test_drawn_looks_and_their_distance(self):
        clear, glass = (0, 0, 0, 0), (9, 9, 9, 128)
        ink = HEN + (255,)
        # A 32-pixel frame, clear but for three pixels on its bottom row, and
        # a 64-pixel frame of one ink pixel at its top-left corner.
        small = [[clear] * 32 for _ in range(32)]
        small[31][0], small[31][1], small[31][31] = ink, glass, ink
        large = [[clear] * PUNCH_EDGE for _ in range(PUNCH_EDGE)]
        large[0][0] = ink
        looks = drawn_looks(Sheets({"idle": [small, small], "punch": [large]}))
        self.assertEqual([(state, index) for state, index, _ in looks], [("idle", 0), ("idle", 1), ("punch", 0)])
        idle, again, punch = (canvas for _, _, canvas in looks)
        self.assertEqual(idle, again)
        self.assertNotEqual(idle, punch)
        self.assertNotIn(punch, [idle, again])
        # The small frame stands at the bottom middle of the square.
        bottom = idle.colours[PUNCH_EDGE - 1]
        self.assertEqual(bottom[16:48].tolist(), [packed(HEN), NO_COLOUR] + [packed(BACKGROUND)] * 29 + [packed(HEN)])
        self.assertTrue((idle.colours[:PUNCH_EDGE - 1] == packed(BACKGROUND)).all())

        left = HEN_START_X - PUNCH_EDGE // 2
        square_top = HEN_FEET_Y - PUNCH_EDGE
        cases = [
            # what it shows, marks, canvas, pixels that differ
            ("the small frame drawn exactly", [(left + 16, HEN_FEET_Y - 1, 1, 1, HEN), (left + 47, HEN_FEET_Y - 1, 1, 1, HEN)],
             idle, 0),
            ("a blended pixel matches whatever is shown there",
             [(left + 16, HEN_FEET_Y - 1, 2, 1, HEN), (left + 47, HEN_FEET_Y - 1, 1, 1, HEN)], idle, 0),
            ("one pixel missing", [(left + 16, HEN_FEET_Y - 1, 1, 1, HEN)], idle, 1),
            ("a stray pixel in the square", [(left + 16, HEN_FEET_Y - 1, 1, 1, HEN), (left + 47, HEN_FEET_Y - 1, 1, 1, HEN),
                                            (left + 5, square_top + 5, 1, 1, COIN)], idle, 1),
            ("drawn one pixel to the right", [(left + 17, HEN_FEET_Y - 1, 1, 1, HEN), (left + 48, HEN_FEET_Y - 1, 1, 1, HEN)],
             idle, 3),
            ("outside the square is not looked at", [(left - 1, square_top, 1, 1, HEN), (left, square_top, 1, 1, HEN)],
             punch, 0),
        ]
        for what, marks, canvas, expected in cases:
            with self.subTest(what):
                self.assertEqual(look_distance(picture(WINDOW_SIZE, marks), canvas, HEN_START_X + 0.7), expected)

