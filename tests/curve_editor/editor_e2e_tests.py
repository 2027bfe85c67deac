"""The curve editor's end-to-end tests: the built `curve_editor` on its own
Xvfb, in a working directory of its own that holds a copy of the shipped
Grow.curve, driven with real keys and the mouse (XTEST) and
judged by the pixels it draws, the lines it prints and the files it leaves.

    /usr/bin/python3 -m pytest --build build tests/curve_editor/editor_e2e_tests.py [-k drag]

Each test opens the build's editor (test-build.json's curve_editor) with the
shipped assets, once for each of its cases.

A saved file is compared with the editor's own text of the original
(`curve_editor FILE --save-as OUT`, the form every save writes) number by
number, so a failure names the values that changed and a pass means every
other one kept its bits.

Timing: as in tests/e2e, nothing is judged by the time slept. The editor
reads its keys and buttons once a frame, as edges (IsKeyPressed,
IsMouseButtonPressed): a press, and the release before the next press, must
each be seen by a frame of their own, so every key, button and pointer event
here is followed by a wait for two frames presented after it (wait_frames):
the second of them was updated from a poll that came after the event.
"""

import contextlib
import os
import re
import shutil
import struct
import subprocess
import tempfile

import numpy
import pytest
import scipy.ndimage

from harness.errors import HarnessError
from harness.facts import BACKGROUND
from harness.game_session import GameSession
from harness.plays import expect_height
from harness.processes import signal_name
from harness.checks import Fail, check
from harness.scene import EIGHT_WAYS, Box, SpriteInfo, find_scene

# The editor is a desktop program; nothing random gets in its way, so a test runs once.
pytestmark = [pytest.mark.platforms("desktop"), pytest.mark.attempts(1)]

# ----------------------------------------------------------------------------
# What the tests know of the editor's window without looking

TITLE = "Vorrindel curve editor"
SIZE = (1200, 720)
# Boxes as (x0, y0, x1, y1), the end columns and rows outside.
PLOT = (70, 50, 690, 460)
# The points are drawn up to this far outside the plot (its clipping).
PLOT_REACH = 10
# The hen's preview, the one place filled with the game's background.
PREVIEW = (740, 50, 1170, 280)
ANCHOR = (30, 30, 36)
SELECTED = (220, 20, 110)
GRID = (214, 210, 200)
PROMPT_BAND = (255, 214, 102)
SAVED_TEXT = (24, 120, 60)
ERROR_TEXT = (178, 24, 24)
PROMPT = b"Unsaved changes: Ctrl+S saves, Escape again quits without saving"
# The preview's growth and its two rests take 1.65 s of the editor's clock,
# which a frame advances by 1/60 s at least (SetTargetFPS(60)): 2000 frames
# hold a dozen growths and more, 300 three.
GROWTH_FRAMES = 2000
ONLY_FRAMES = 300
# How far the drag test pulls the last anchor down (px). Its y stays within
# the plot's fitted range, so the view keeps its scale when the drag ends.
DRAG_PIXELS = 60


def anchor_y_index(line):
    """Where the anchor's y stands among a line's numbers: the first line
    has no left handle ("x y rx ry"), the others do ("lx ly x y rx ry")."""
    return 1 if line == 0 else 3


# ----------------------------------------------------------------------------
# Reading the editor's pixels


class Blob(Box):
    """Pixels of one colour that touch (8 ways): a Box of the window with
    their bounds [x0, x1) x [y0, y1) and their count (none of them the
    hen's or a coin's)."""

    def __init__(self, points, count=None):
        ys, xs = zip(*points)
        super().__init__(min(xs), min(ys), max(xs) + 1, max(ys) + 1, len(points) if count is None else count, 0, 0)

    def moved(self, dx, dy):
        """The same pixels dx, dy further on."""
        return Blob([(y + dy, x + dx) for y, x in self.corners()], self.count)

    def corners(self):
        return [(self.y0, self.x0), (self.y1 - 1, self.x1 - 1)]

    def __repr__(self):
        return "Blob(x %d..%d, y %d..%d, %d px)" % (self.x0, self.x1, self.y0, self.y1, self.count)


def blobs(img, colour, box):
    """The Blobs of `colour` inside `box` of a screenshot, left to right."""
    x0, y0, x1, y1 = box
    mask = img.crop(x0, y0, x1, y1).matches(colour)
    labels, count = scipy.ndimage.label(mask, structure=EIGHT_WAYS)
    if not count:
        return []
    sizes = numpy.bincount(labels.ravel(), minlength=count + 1)
    found = [Blob([(y0 + rows.start, x0 + columns.start), (y0 + rows.stop - 1, x0 + columns.stop - 1)],
                  int(sizes[label]))
             for label, (rows, columns) in enumerate(scipy.ndimage.find_objects(labels), start=1)]
    return sorted(found, key=lambda b: (b.cx, b.cy))


def bounds(found):
    """One Blob spanning all the given ones."""
    return Blob([corner for b in found for corner in b.corners()], sum(b.count for b in found))


def plot_reach():
    x0, y0, x1, y1 = PLOT
    return (x0 - PLOT_REACH, y0 - PLOT_REACH, x1 + PLOT_REACH, y1 + PLOT_REACH)


def anchor_squares(img):
    """The anchors drawn in the plot, left to right: filled squares of the
    anchor colour (8 x 8; the grid and the curves are drawn under them)."""
    return [b for b in blobs(img, ANCHOR, plot_reach()) if b.count >= 40]


def unit_rows(img):
    """The rows of the plot's grid lines at y 0 and y 1, (row of 1, row of
    0): the rows inside the plot's frame that are grid colour over most of
    its width (the curves cross them in a few columns only)."""
    x0, y0, x1, y1 = PLOT
    inside = img.crop(x0 + 1, y0 + 1, x1 - 1, y1 - 1).matches(GRID)
    rows = [y0 + 1 + int(r) for r in numpy.flatnonzero(inside.sum(axis=1) > inside.shape[1] // 2)]
    check(len(rows) == 2, "expected the two grid lines of y 0 and y 1 across the plot, found rows %r" % rows)
    return rows[0], rows[1]


def preview_hen(img, sprites):
    """The hen's Box in the preview (in the preview's own coordinates), or
    None: the box holds the game's background and the hen, nothing else."""
    return find_scene(img.crop(*PREVIEW), sprites).hen


def first_frame_check(sprites):
    """The editor's first drawn frame: the window's size, the game's
    background filling exactly the preview's box (the one place it is
    drawn), and the hen's colours inside it."""

    def reason(img):
        if (img.width, img.height) != SIZE:
            return "the screenshot is %dx%d, not %dx%d" % ((img.width, img.height) + SIZE)
        ys, xs = numpy.nonzero(img.matches(BACKGROUND))
        if not ys.size:
            return "the game's background %r is nowhere" % (BACKGROUND,)
        found = (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)
        if found != PREVIEW:
            return "the game's background spans %r, expected the preview's box %r" % (found, PREVIEW)
        hen = preview_hen(img, sprites)
        if hen is None or hen.hen < 20:
            return "no hen in the preview: %r" % hen
        return None

    return reason


# ----------------------------------------------------------------------------
# Driving the editor


def settled(game, event):
    """Send an input event (a call returning the clock readings around it)
    and wait until a frame has polled after it; returns the readings."""
    sent = event()
    game.wait_frames(sent[1])
    return sent


def press(game, key):
    """One press of a key, its keysym's name ("Tab", "Up", "ctrl+s" for a
    chord): held until a frame saw it down, let go, and waited for until a
    frame saw it up, so the next press is an edge of its own. Fail, naming
    the key, when the editor ended on it."""
    try:
        tap = game.tap(key, seconds=0.0)
        game.wait_frames(tap.released_by)
    except HarnessError:
        if not game.alive():
            raise Fail("the editor ended (exit code %s) on %s" % (signal_name(game.exit_code()), key))
        raise
    return tap


def press_all(game, keys):
    for key in keys:
        press(game, key)


def stdout_lines(game):
    return game.stdout().split(b"\n")


def saved_line(shown):
    return b"curve_editor: Saved " + shown.encode()


def shipped_curve(ctx):
    with open(os.path.join(ctx.assets, "Grow.curve"), "rb") as f:
        return f.read()


# ----------------------------------------------------------------------------
# Comparing curve files


def anchor_count(text):
    """How many anchors a curve text in the editor's form has: one a line."""
    return text.count(b"\n")


def numbers(text):
    """A curve text as its lines' numbers, split at exactly one space and one
    "\\n": two texts with the same lists are the same bytes."""
    return [line.split(" ") for line in text.decode().split("\n")]


def changed_numbers(original, saved):
    """(line, index) of every number of `saved` that differs from the same
    place in `original`; Fail when their lines or numbers do not pair up."""
    a, b = numbers(original), numbers(saved)
    shape_a, shape_b = [len(line) for line in a], [len(line) for line in b]
    check(shape_a == shape_b, "the saved file's lines hold %r numbers, the original's %r:\n%s" %
          (shape_b, shape_a, saved.decode(errors="replace")))
    return [(i, j) for i, line in enumerate(a) for j, value in enumerate(line) if b[i][j] != value]


def float32(token):
    """The float32 a decimal reads as."""
    return numpy.float32(struct.unpack("<f", struct.pack("<f", float(token)))[0])


def bits(value):
    return struct.unpack("<I", struct.pack("<f", float(value)))[0]


def significant_digits(token):
    """The digits of a decimal without its sign, point, exponent and the
    zeros that lead or trail."""
    return re.sub(r"[-+.]", "", token.lower().split("e")[0]).strip("0")


def check_shortest(token, what):
    """`token` is the shortest decimal that reads back as its float32."""
    shortest = numpy.format_float_positional(float32(token), unique=True, trim="-")
    check(len(significant_digits(token)) <= len(significant_digits(shortest)),
          "%s is written %r, longer than the shortest form of the same float, %r" % (what, token, shortest))


def check_saved_values(canonical, saved, changes):
    """The saved text is the editor's text of the original with only the
    numbers at `changes` changed ({(line, number): the float32 steps added
    to it in turn}), each to the float those additions give, written in its
    shortest form."""
    changed = changed_numbers(canonical, saved)
    check(changed == sorted(changes), "the saved file differs from the original at (line, number) %r, expected %r:"
          "\n%s" % (changed, sorted(changes), saved.decode(errors="replace")))
    for (line, at), steps in sorted(changes.items()):
        was = numbers(canonical)[line][at]
        want = float32(was)
        for step in steps:
            want = numpy.float32(want + numpy.float32(step))
        token = numbers(saved)[line][at]
        what = "number %d of line %d" % (at + 1, line + 1)
        check(bits(float32(token)) == bits(want), "%s was saved as %r (bits %08x), expected the float %r (bits %08x: "
              "%s plus %s, one float addition each)" % (what, token, bits(float32(token)), want, bits(want), was,
                                                        " plus ".join(map(str, steps))))
        check_shortest(token, what)


# ----------------------------------------------------------------------------
# The tests


def watch_first_nudges(game, work, keys, original):
    """The first case's keys, watched on the screen: Tab outlines the first
    anchor, and ten Ups draw it 0.1 higher on the plot's scale (its y 0 and
    y 1 grid lines), with the file untouched until Ctrl+S."""
    first = game.screenshot()
    anchors = anchor_squares(first)
    one_row, zero_row = unit_rows(first)
    check(keys[0] == "Tab" and keys[1:] == ["Up"] * 10, "the watched case is Tab and ten Ups, not %r" % keys)
    tab = press(game, "Tab")
    img = game.screenshot(newer_than=tab.released_by)
    game.save(img, "selected")
    outline = blobs(img, SELECTED, plot_reach())
    check(outline, "Tab outlined no point on the plot")
    around = bounds(outline)
    check(abs(around.cx - anchors[0].cx) <= 1 and abs(around.cy - anchors[0].cy) <= 1,
          "Tab outlined %r, not the first anchor %r" % (around, anchors[0]))

    press_all(game, keys[1:])
    img = game.screenshot(newer_than=game.now())
    check(img.count_colour(SAVED_TEXT) == 0, "before Ctrl+S the window shows the saved colour %r" % (SAVED_TEXT,))
    moved = anchor_squares(img)
    rise = 0.1 * (zero_row - one_row)
    check(len(moved) == len(anchors) and abs((anchors[0].cy - moved[0].cy) - rise) <= 1.5,
          "after ten Ups the first anchor is drawn at %r, expected %.1f px above %r (0.1 at %d px a unit)" %
          (moved[:1], rise, anchors[0], zero_row - one_row))
    with open(os.path.join(work, "Grow.curve"), "rb") as f:
        check(f.read() == original, "the file changed before Ctrl+S")
    check(os.listdir(work) == ["Grow.curve"], "before Ctrl+S the working directory holds %r" %
          sorted(os.listdir(work)))


# Each case: the keys pressed after the start, the numbers they change
# ({(line, number): the float32 steps added to it in turn}; lines are
# "x y rx ry" first and "lx ly x y rx ry" after), and what watches the keys
# on the screen. Tab walks the points in x order, each anchor's left handle
# (none on the first), the anchor, its right handle; Shift+Tab walks back,
# from the last point when none is selected.
NUDGE_CASES = [
    ("first anchor, Up ten times", ["Tab"] + ["Up"] * 10, {(0, 1): [0.01] * 10}, watch_first_nudges),
    ("its right handle, Right and Shift+Up", ["Tab", "Tab", "Right", "shift+Up"], {(0, 2): [0.01], (0, 3): [0.1]},
     None),
    ("the last right handle, Down", ["shift+Tab", "Down"], {(3, 5): [-0.01]}, None),
    ("the second anchor, Left", ["Tab"] * 4 + ["Left"], {(1, 2): [-0.01]}, None),
]


def nudge_case(ctx, name, keys, changes, watch):
    original = shipped_curve(ctx)
    canonical = ctx.canonical(original)
    with ctx.workdir(original) as work:
        path = os.path.join(work, "Grow.curve")
        with ctx.editor("nudge-" + re.sub(r"\W+", "-", name), work) as game:
            game.focus()
            if watch:
                watch(game, work, keys, original)
            else:
                press_all(game, keys)
            press(game, "ctrl+s")
            check(saved_line("Grow.curve") in stdout_lines(game),
                  "Ctrl+S printed no %r line; stdout: %r" % (saved_line("Grow.curve"), game.stdout()[-500:]))
            img = game.screenshot(newer_than=game.now())
            check(img.count_colour(SAVED_TEXT) > 0,
                  "after Ctrl+S the window shows no message in the saved colour %r" % (SAVED_TEXT,))
            quits_at_once(game, "Escape after the save")

        check(sorted(os.listdir(work)) == ["Grow.curve", "Grow.curve~"],
              "after the save the working directory holds %r, expected the file and Grow.curve~" %
              sorted(os.listdir(work)))
        with open(path + "~", "rb") as f:
            check(f.read() == original, "Grow.curve~ does not hold the original bytes")
        with open(path, "rb") as f:
            saved = f.read()
    check_saved_values(canonical, saved, changes)


@pytest.mark.timeout(180)
def test_nudge_save(ctx):
    """The keys select a point and move it by 0.01 (Shift: 0.1) in the
    file's x or y, one float addition a press; nothing reaches the file
    before Ctrl+S, which writes the editor's text of the original with only
    those numbers changed, keeps the old bytes as FILE~ and says so, on
    stdout and in the window; then Escape quits at once (nothing unsaved)
    with exit code 0 (NUDGE_CASES)."""
    for name, keys, changes, watch in NUDGE_CASES:
        try:
            nudge_case(ctx, name, keys, changes, watch)
        except (Fail, HarnessError) as e:
            raise Fail("case %r (keys: %s): %s" % (name, " ".join(keys), e))


@pytest.mark.timeout(90)
def test_drag(ctx):
    """The file is given on the command line. The last anchor, found on the
    screen as the rightmost anchor square, is pulled down with the mouse in
    three steps: its square follows the pointer and the others stay; one
    Ctrl+Z takes the whole drag back and Ctrl+Y does it again; Ctrl+S saves
    the anchor's y lowered by the distance dragged on the plot's scale, its x
    and handles and every other anchor unchanged to the bit."""
    original = shipped_curve(ctx)
    canonical = ctx.canonical(original)
    count = anchor_count(canonical)
    shown = "curves/hen.curve"
    with ctx.workdir(original, shown) as work:
        with ctx.editor("drag", work, args=[shown]) as game:
            game.focus()
            before = game.screenshot()
            anchors = anchor_squares(before)
            check(len(anchors) == count, "%d anchor squares on the plot, the file has %d anchors: %r" %
                  (len(anchors), count, anchors))
            one_row, zero_row = unit_rows(before)
            grab = anchors[-1]
            x, y = int(round(grab.cx)), int(round(grab.cy))
            settled(game, lambda: game.mouse_move(x, y))
            settled(game, game.mouse_down)
            for step in (1, 2, 3):
                settled(game, lambda: game.mouse_move(x, y + DRAG_PIXELS * step // 3))
            up = settled(game, game.mouse_up)

            def drawn_as(label, since, want):
                img = game.screenshot(newer_than=since)
                seen = anchor_squares(img)
                game.save(img, label.replace(" ", "-").replace("+", ""))
                check(len(seen) == len(want) and all(abs(a.cx - b.cx) <= 1 and abs(a.cy - b.cy) <= 1
                                                     for a, b in zip(seen, want)),
                      "%s the anchors are drawn at %r, expected %r" % (label, seen, want))

            dragged = anchors[:-1] + [grab.moved(0, DRAG_PIXELS)]
            drawn_as("after the drag", up[1], dragged)
            drawn_as("after one Ctrl+Z", press(game, "ctrl+z").released_by, anchors)
            drawn_as("after Ctrl+Y", press(game, "ctrl+y").released_by, dragged)
            press(game, "ctrl+s")
            check(saved_line(shown) in stdout_lines(game),
                  "Ctrl+S printed no %r line; stdout: %r" % (saved_line(shown), game.stdout()[-500:]))
            quits_at_once(game, "Escape after the save")
        with open(os.path.join(work, shown), "rb") as f:
            saved = f.read()

    last = count - 1
    at = anchor_y_index(last)
    changed = changed_numbers(canonical, saved)
    check(changed == [(last, at)], "the saved file differs from the original at (line, number) %r, expected only the "
          "last anchor's y %r:\n%s" % (changed, (last, at), saved.decode(errors="replace")))
    token = numbers(saved)[last][at]
    old, new = float32(numbers(canonical)[last][at]), float32(token)
    unit = zero_row - one_row
    want = old - DRAG_PIXELS / float(unit)
    check(abs(new - want) <= 1.5 / unit, "the dragged anchor's y went from %s to %s, expected about %.4f (%d px down "
          "at %d px a unit)" % (old, new, want, DRAG_PIXELS, unit))
    check_shortest(token, "the dragged anchor's y")


@pytest.mark.timeout(90)
def test_failed_save(ctx):
    """A save that cannot be made (the old file's backup name, FILE~, is
    taken by a folder: no permission bits stop root, who may run the tests)
    says why on stdout and in the window's error colour, leaves the file and
    the folder as they were, keeps the edits: the first Escape still asks,
    the second quits with exit code 0."""
    original = shipped_curve(ctx)
    with ctx.workdir(original) as work:
        os.mkdir(os.path.join(work, "Grow.curve~"))
        with ctx.editor("failed-save", work) as game:
            game.focus()
            press_all(game, ["Tab", "Up"])
            img = game.screenshot(newer_than=game.now())
            check(img.count_colour(ERROR_TEXT) == 0, "before Ctrl+S the window shows the error colour %r" %
                  (ERROR_TEXT,))
            saved = press(game, "ctrl+s")
            lines = [line for line in stdout_lines(game) if line.startswith(b"curve_editor: Could not save Grow.curve")]
            check(len(lines) == 1, "Ctrl+S printed %d \"Could not save Grow.curve\" lines; stdout: %r" %
                  (len(lines), game.stdout()[-500:]))
            img = game.screenshot(newer_than=saved.released_by)
            if img.count_colour(ERROR_TEXT) == 0:
                game.save(img, "no-error")
            check(img.count_colour(ERROR_TEXT) > 0, "after the failed save the window shows nothing in the error colour "
                  "%r" % (ERROR_TEXT,))
            check(saved_line("Grow.curve") not in stdout_lines(game), "the failed save also printed %r" %
                  saved_line("Grow.curve"))
            step(game, "Escape")
            check(stdout_lines(game).count(b"curve_editor: " + PROMPT) == 1,
                  "after the failed save the first Escape did not ask; stdout: %r" % game.stdout()[-500:])
            quits_at_once(game, "the second Escape")
        with open(os.path.join(work, "Grow.curve"), "rb") as f:
            check(f.read() == original, "the failed save changed the file")
        check(sorted(os.listdir(work)) == ["Grow.curve", "Grow.curve~"] and
              os.listdir(os.path.join(work, "Grow.curve~")) == [],
              "the failed save left %r in the working directory" % sorted(os.listdir(work)))


@pytest.mark.timeout(90)
def test_new_file(ctx):
    """A file that does not exist opens the shipped curve (its anchors on
    the plot); Ctrl+S creates the file in the editor's form of the shipped
    curve, with no FILE~, as the file was not there; then Escape quits at
    once."""
    canonical = ctx.canonical(shipped_curve(ctx))
    with ctx.workdir(None) as work:
        with ctx.editor("new-file", work) as game:
            game.focus()
            anchors = anchor_squares(game.screenshot())
            check(len(anchors) == anchor_count(canonical), "%d anchor squares on the plot, the shipped curve has %d: "
                  "%r" % (len(anchors), anchor_count(canonical), anchors))
            press(game, "ctrl+s")
            check(saved_line("Grow.curve") in stdout_lines(game),
                  "Ctrl+S printed no %r line; stdout: %r" % (saved_line("Grow.curve"), game.stdout()[-500:]))
            quits_at_once(game, "Escape after the save")
        check(os.listdir(work) == ["Grow.curve"], "the working directory holds %r" % sorted(os.listdir(work)))
        with open(os.path.join(work, "Grow.curve"), "rb") as f:
            created = f.read()
    check(created == canonical, "the new file is not the editor's text of the shipped curve:\n%s\nexpected:\n%s" %
          (created.decode(errors="replace"), canonical.decode()))


# The window's close button (a close request, as a window manager sends it
# when it is clicked), in a list of keys.
CLOSE = "close button"
QUIT_REQUESTS = ("Escape", CLOSE)


def quits_at_once(game, what, how="Escape"):
    """A quit request (Escape or CLOSE) ends the editor, with exit code 0."""
    try:
        if how == CLOSE:
            game.request_close()
            code = game.wait_exit()
        else:
            code = game.quit()
    except HarnessError as e:
        raise Fail("%s did not end the editor: %s; stdout: %r" % (what, e, game.stdout()[-300:]))
    check(code == 0, "%s ended the editor with exit code %s" % (what, signal_name(code)))


def step(game, key):
    """press(), or for CLOSE a close request that a frame has seen; returns
    a time after which a frame has. Fail when the editor ended on it."""
    if key != CLOSE:
        return press(game, key).released_by
    try:
        return settled(game, game.request_close)[1]
    except HarnessError:
        if not game.alive():
            raise Fail("the editor ended (exit code %s) on its close button" % signal_name(game.exit_code()))
        raise


# The first quit request (Escape, the close button) with unsaved changes
# only asks; any other quits. Each case: the keys pressed after the start (a
# quit request among them must only ask), the quit request after them, and
# whether it asks too.
QUIT_CASES = [
    ("untouched", [], "Escape", False),
    ("untouched", [], CLOSE, False),
    ("nudged", ["Tab", "Up"], "Escape", True),
    ("nudged", ["Tab", "Up"], CLOSE, True),
    ("nudged, undone", ["Tab", "Up", "ctrl+z"], "Escape", False),
    ("asked, then nudged again", ["Tab", "Up", "Escape", "Up"], "Escape", True),
    ("asked by the close button", ["Tab", "Up", CLOSE], "Escape", False),
]


def prompt_band(img):
    """The bounds of the prompt's band colour in a screenshot, a Blob's
    (None when it is nowhere)."""
    ys, xs = numpy.nonzero(img.matches(PROMPT_BAND))
    return bounds([Blob(list(zip(ys.tolist(), xs.tolist())))]) if ys.size else None


def quit_case(ctx, name, keys, how, asks):
    original = shipped_curve(ctx)
    prompt = b"curve_editor: " + PROMPT
    with ctx.workdir(original) as work:
        with ctx.editor("quit-" + re.sub(r"\W+", "-", "%s %s" % (name, how)), work) as game:
            game.focus()
            for key in keys:
                step(game, key)
            asked = sum(keys.count(request) for request in QUIT_REQUESTS)
            if asks:
                seen = step(game, how)
                asked += 1
                img = game.screenshot(newer_than=seen)
                band = prompt_band(img)
                across = band is not None and (band.x0, band.x1, band.y1) == (0, SIZE[0], SIZE[1]) and \
                    band.height <= 60 and img.count_colour(PROMPT_BAND) > 0.8 * band.width * band.height
                if not across:
                    game.save(img, "no-prompt")
                check(across, "after the first %s no band of the prompt's colour %r is across the window's bottom "
                      "(the colour spans %r)" % (how, PROMPT_BAND, band))
            printed = stdout_lines(game).count(prompt)
            check(printed == asked, "the prompt was printed %d times, expected %d; stdout: %r" %
                  (printed, asked, game.stdout()[-500:]))
            quits_at_once(game, "the last " + how, how)
            check(stdout_lines(game).count(prompt) == asked, "the last %s printed the prompt again" % how)
        with open(os.path.join(work, "Grow.curve"), "rb") as f:
            check(f.read() == original, "the file changed")
        check(os.listdir(work) == ["Grow.curve"], "the working directory holds %r" % sorted(os.listdir(work)))


@pytest.mark.timeout(180)
def test_unsaved_quit(ctx):
    """Escape and the window's close button quit with exit code 0, leaving
    the file as it was and no other file beside it; with unsaved changes
    the first of them only asks, on the screen (a band across the window's
    bottom) and on stdout, and another change makes the next one ask again
    (QUIT_CASES)."""
    for name, keys, how, asks in QUIT_CASES:
        try:
            quit_case(ctx, name, keys, how, asks)
        except (Fail, HarnessError) as e:
            raise Fail("case %r (keys: %s; then %s): %s" % (name, ", ".join(keys) or "none", how, e))


def height_range(sprites, scale):
    """The hen's heights at `scale` that expect_height takes, as it names
    them."""
    return expect_height(sprites, scale, Blob([(0, 0)]))[1]


# The preview's hen along a curve file: the scales (1 + 2 x the curve's
# value) it must be seen at, and whether it is never seen at any other. A
# curve that holds one value from p 0 on takes the hen there in the growth's
# first step (which already samples past p 0) and keeps it there.
GROWTH_CASES = [
    ("shipped", None, (1, 3), False),
    ("flat at 0.5", b"0 0.5 0 0\n0 0 1 0.5 0 0\n", (1, 2), True),
]


def growth_case(ctx, name, curve, scales, only):
    with ctx.workdir(curve or shipped_curve(ctx)) as work:
        with ctx.editor("hen-grows-" + re.sub(r"\W+", "-", name), work) as game:
            sprites = game.sprites
            start = game.frames.events
            missing = list(scales)
            heights = set()
            img = game.screenshot()
            # A curve of only these sizes is watched for a few growths at least.
            while (missing or (only and game.frames.events - start < ONLY_FRAMES)) and \
                    game.frames.events - start < GROWTH_FRAMES:
                img = game.screenshot(newer_than=img.taken_at)
                hen = preview_hen(img, sprites)
                heights.add(hen.height if hen else 0)
                fits = [s for s in scales if hen is not None and expect_height(sprites, s, hen)[0]]
                if only and not fits:
                    game.save(img, "other-size")
                    raise Fail("the preview's hen is %r, as at none of the scales %s (%s px)" %
                               (hen, " and ".join(map(str, scales)),
                                " and ".join(height_range(sprites, s) for s in scales)))
                for scale in [s for s in missing if s in fits]:
                    missing.remove(scale)
                    game.save(img, "scale-%d" % scale)
            wanted = ["scale %d (%s px)" % (s, height_range(sprites, s)) for s in missing]
            check(not missing, "in %d frames the preview's hen was never as tall as at %s; its heights were %r" %
                  (game.frames.events - start, " or ".join(wanted), sorted(heights)))


@pytest.mark.timeout(180)
def test_hen_grows(ctx):
    """The preview's hen grows along the curve file it was opened with: it
    is seen at scale 1 and at the scale the curve takes it to, as tall as
    the idle frames times the scale, within GROWTH_FRAMES frames; along a
    flat curve at no other size (GROWTH_CASES)."""
    for name, curve, scales, only in GROWTH_CASES:
        try:
            growth_case(ctx, name, curve, scales, only)
        except (Fail, HarnessError) as e:
            raise Fail("curve %r: %s" % (name, e))


class Context:
    """What the tests open the editor with."""

    def __init__(self, build):
        self.binary = build.curve_editor
        self.assets = build.assets
        self.artifacts = build.artifacts
        self.first_frame = first_frame_check(SpriteInfo(self.assets))

    @contextlib.contextmanager
    def workdir(self, curve, file_name="Grow.curve"):
        """A working directory of its own that holds `curve` (bytes) as
        `file_name` and nothing else (the editor finds the hen's sheets
        beside itself), or nothing at all when `curve` is None; removed
        after the block."""
        tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-editor-")
        try:
            work = os.path.join(tmp, "work")
            os.makedirs(os.path.dirname(os.path.join(work, file_name)))
            if curve is not None:
                with open(os.path.join(work, file_name), "wb") as f:
                    f.write(curve)
            yield work
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def editor(self, name, work, args=()):
        """A session of the editor started in `work` with the command-line
        `args`, for a `with` block: it has drawn its first frame, and it has
        the keyboard once focus() was called."""
        return GameSession(self.binary, self.assets, workdir=work, artifacts=self.artifacts, name="editor-" + name,
                           title=TITLE, args=args, first_frame=self.first_frame)

    def canonical(self, curve):
        """The editor's own text of a curve file's bytes (--save-as, no
        window)."""
        tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-editor-text-")
        try:
            given, out = os.path.join(tmp, "given.curve"), os.path.join(tmp, "out.curve")
            with open(given, "wb") as f:
                f.write(curve)
            p = subprocess.run([self.binary, given, "--save-as", out], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            check(p.returncode == 0, "curve_editor --save-as ended with %s: %s" %
                  (signal_name(p.returncode), p.stderr.decode(errors="replace")))
            with open(out, "rb") as f:
                return f.read()
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


@pytest.fixture
def ctx(e2e_build):
    """The editor's context on the Linux build (the only platform it is
    tested on: pytestmark)."""
    if not getattr(e2e_build, "curve_editor", None):
        pytest.skip("the build in %s has no curve editor" % e2e_build.build_dir)
    return Context(e2e_build)
