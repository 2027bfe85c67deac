"""The page around the game, in headless Chromium: how it fits screens from
a phone's to a large monitor's, its crisp pixels, the touch pad, full
screen, the mute button's place and the help line's words to a gamepad's
player, the "click to play" hint, and what it says when it cannot run (no
WebGL 2, a file that did not load, JavaScript turned off). The game's own
plays on the page (walking and punching by touch among them) are
tests/plays/'s; what the mute button and M do to the sound is
page_sound_tests.py's.

    /usr/bin/python3 -m pytest tests/browser/page_tests.py --build build/web
"""

import contextlib
import os
import shutil
import tempfile
import time

import numpy
import pytest

from harness import browser
from harness.facts import WINDOW_SIZE
from harness.image import Image, image_from_png
from harness.checks import check
from harness.scene import not_drawn_reason
from serve_page import PAGE_FILES, PageServer

pytestmark = pytest.mark.platforms("browser")

# Seconds a page may take to show what a test waits for (a notice, a
# hint): far more than it takes, for a busy 2-core machine.
PATIENCE = 60.0

# The screens the page must fit, in CSS pixels, with their device pixels per
# CSS pixel, how the page is laid out there, and the least canvas size it must
# reach: a large monitor, a laptop, a small window, and a phone (a touch
# screen) held sideways and upright.
SCREENS = (
    ("monitor", 1920, 1080, 1, "desk", None),
    ("laptop", 1366, 768, 1, "desk", None),
    ("small", 800, 600, 1, "desk", None),
    ("phone", 844, 390, 3, "sideways", (600, 360)),
    ("phone-upright", 390, 844, 3, "upright", (390, 234)),
)

# The smallest a button may be for a thumb, in CSS pixels.
THUMB = 48

# The touch pad's buttons: element id and accessible name.
PAD = (("left", "Left"), ("right", "Right"), ("punch", "Punch"))

# What the page asks of a player holding the phone upright.
TURN_LINE = "Turn your phone sideways"

# Everything the layout checks read, in one call: rectangles in viewport
# CSS pixels (left, top, right, bottom), and whether each part is shown.
LAYOUT_SCRIPT = r"""
(() => {
  function box(element) {
    if (!element) return null;
    const r = element.getBoundingClientRect();
    return {l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height,
            shown: !element.hidden && r.width > 0 && r.height > 0 && getComputedStyle(element).display !== "none",
            label: element.getAttribute("aria-label"), tag: element.tagName,
            pressed: element.getAttribute("aria-pressed"), disabled: !!element.disabled,
            fits: element.scrollWidth <= element.clientWidth + 1 && element.scrollHeight <= element.clientHeight + 1,
            font: parseFloat(getComputedStyle(element).fontSize)};
  }
  const root = document.documentElement;
  return {vw: innerWidth, vh: innerHeight, sw: root.scrollWidth, sh: root.scrollHeight,
          canvas: box(document.getElementById("canvas")), band: box(document.getElementById("band")),
          help: box(document.getElementById("help")), fullscreen: box(document.getElementById("fullscreen")),
          mute: box(document.getElementById("mute")),
          turn: Object.assign(box(document.getElementById("turn")) || {shown: false}, {text: (document.getElementById("turn") || {}).textContent}),
          rendering: getComputedStyle(document.getElementById("canvas")).imageRendering,
          pads: Object.fromEntries(["left", "right", "punch"].map(id => [id, box(document.getElementById(id))]))};
})()
"""

# What the page says in place of the game, if anything, and the hint's state.
NOTICE_SCRIPT = r"""
(() => {
  const notice = document.getElementById("notice"), hint = document.getElementById("hint");
  const r = notice ? notice.getBoundingClientRect() : null;
  return {notice: notice && !notice.hidden ? notice.textContent : null,
          box: r ? [r.left, r.top, r.right, r.bottom] : null,
          hint: hint && !hint.hidden ? hint.textContent : null};
})()
"""


def inside(part, layout, slack=0.5):
    return (part["l"] >= -slack and part["t"] >= -slack and part["r"] <= layout["vw"] + slack and
            part["b"] <= layout["vh"] + slack)


def overlap(a, b, slack=0.5):
    return a["l"] < b["r"] - slack and b["l"] < a["r"] - slack and a["t"] < b["b"] - slack and b["t"] < a["b"] - slack


def beside(a, b, gap=16):
    """Whether boxes a and b stand side by side, in a row or a column, at
    most `gap` px apart and clear of each other."""
    rows = a["t"] < b["b"] and b["t"] < a["b"]
    columns = a["l"] < b["r"] and b["l"] < a["r"]
    apart_x = max(b["l"] - a["r"], a["l"] - b["r"])
    apart_y = max(b["t"] - a["b"], a["t"] - b["b"])
    return (rows and -0.5 <= apart_x <= gap) or (columns and -0.5 <= apart_y <= gap)


def layout_problems(layout, kind):
    """What is wrong with the page's layout in its viewport, as messages.
    Everywhere: the canvas whole in view, 5 : 3 and crisp, nothing to
    scroll, the help line readable and the full-screen button in view, both
    clear of the canvas; the mute button (a toggle named "Mute") in view
    beside full screen, clear of the canvas, the help line and the full-screen
    button. Then by `kind`:
    - "desk" (no touch screen): the canvas as large as the viewport allows
      above the band and centred there, the help line under it, no pad;
    - "sideways" (a touch screen wider than high): Left and Right at the left
      edge, Left first, and Punch at the right, beside the canvas in the
      lower half, under the thumbs; full screen and mute in a top corner and
      the help line above the pad, out of the thumbs' way; the canvas as large
      as the space between the pad's columns allows;
    - "upright" (a touch screen higher than wide): the canvas across the
      width, the pad right under it, and a line asking to turn the phone.
    On a touch screen the pad's buttons are real, thumb-sized and clear of
    the canvas, of each other, of the help line and of the small buttons,
    and the mute button is thumb-sized too."""
    vw, vh, canvas, band, help_line = layout["vw"], layout["vh"], layout["canvas"], layout["band"], layout["help"]
    full, mute, turn = layout["fullscreen"], layout["mute"], layout["turn"]
    problems = []

    def want(held, message):
        if not held:
            problems.append(message)

    want(layout["sw"] <= vw and layout["sh"] <= vh,
         "the page scrolls: %gx%g of content in a %dx%d viewport" % (layout["sw"], layout["sh"], vw, vh))
    want(inside(canvas, layout), "the canvas %r is not whole in the viewport" % canvas)
    want(abs(canvas["w"] * 3 - canvas["h"] * 5) <= 2, "the canvas is shown %gx%g, not 5 : 3" % (canvas["w"], canvas["h"]))
    want(layout["rendering"] == "pixelated", "the canvas is scaled with image-rendering %r" % layout["rendering"])
    want(help_line["shown"] and inside(help_line, layout) and not overlap(help_line, canvas),
         "the help line %r is not in view beside the canvas %r" % (help_line, canvas))
    want(help_line["fits"] and help_line["font"] >= 11, "the help line is cut off or too small: %r" % help_line)
    want(full["shown"] and inside(full, layout) and not overlap(full, canvas),
         "the full-screen button %r is not in view beside the canvas" % full)
    want(mute is not None and mute["shown"] and mute["tag"] == "BUTTON" and mute["label"] == "Mute" and
         mute["pressed"] in ("true", "false"), "there is no mute button, a toggle BUTTON named 'Mute': %r" % mute)
    if mute is None or not mute["shown"]:
        return problems
    want(inside(mute, layout) and not overlap(mute, canvas) and not overlap(mute, help_line),
         "the mute button %r is not in view, clear of the canvas %r and the help line %r" % (mute, canvas, help_line))
    want(beside(mute, full), "the mute button %r is not beside the full-screen button %r" % (mute, full))
    if kind != "sideways":
        want(help_line["t"] >= canvas["b"] - 0.5, "the help line %r is not under the canvas %r" % (help_line, canvas))
    want(bool(turn.get("shown")) == (kind == "upright"),
         "the line on turning the phone is %s: %r" % ("missing" if kind == "upright" else "shown", turn))

    if kind == "desk":
        room = vh - band["h"]
        want(canvas["w"] >= vw - 1 or canvas["h"] >= room - 1,
             "the canvas is shown %gx%g where %dx%g is free for it: it could be larger" %
             (canvas["w"], canvas["h"], vw, room))
        want(abs(canvas["l"] - (vw - canvas["r"])) <= 1 and abs(canvas["t"] - (room - canvas["b"])) <= 1,
             "the canvas %r is not centred in the %dx%g above the band" % (canvas, vw, room))
        for name, _ in PAD:
            pad = layout["pads"][name]
            want(pad is None or not pad["shown"], "without a touch screen the %s button is shown: %r" % (name, pad))
        return problems

    pads = {name: layout["pads"][name] for name, _ in PAD}
    for name, label in PAD:
        pad = pads[name]
        want(pad is not None and pad["shown"], "on a touch screen there is no %s button: %r" % (name, pad))
        if pad is None or not pad["shown"]:
            return problems
        want(pad["tag"] == "BUTTON" and pad["label"] == label,
             "the %s button is a %s named %r, expected a BUTTON named %r" % (name, pad["tag"], pad["label"], label))
        want(pad["w"] >= THUMB and pad["h"] >= THUMB, "the %s button is %gx%g, smaller than a thumb's %d px" %
             (name, pad["w"], pad["h"], THUMB))
        want(inside(pad, layout) and not overlap(pad, canvas),
             "the %s button %r is not in view, clear of the canvas %r" % (name, pad, canvas))
        for other, what in ((help_line, "the help line"), (full, "the full-screen button"), (mute, "the mute button"),
                            (turn, "the turn line")):
            want(not other.get("shown") or not overlap(pad, other), "the %s button %r overlaps %s %r" %
                 (name, pad, what, other))
    shown = list(pads.values())
    want(not any(overlap(a, b) for i, a in enumerate(shown) for b in shown[i + 1:]),
         "the touch buttons overlap: %r" % shown)
    left, right, punch = pads["left"], pads["right"], pads["punch"]
    want(left["r"] <= right["l"] + 0.5 and right["r"] <= punch["l"] + 0.5,
         "the buttons are not Left, Right, Punch from left to right: %r" % shown)
    want(mute["w"] >= THUMB and mute["h"] >= THUMB, "the mute button is %gx%g, smaller than a thumb's %d px" %
         (mute["w"], mute["h"], THUMB))

    if kind == "sideways":
        want(max(left["r"], right["r"]) <= canvas["l"] + 0.5 and punch["l"] >= canvas["r"] - 0.5,
             "Left and Right %r, %r are not left of the canvas %r and Punch %r right of it" %
             (left, right, canvas, punch))
        want(all(pad["t"] + pad["b"] >= vh for pad in shown),
             "the buttons are not in the lower half, under the thumbs: %r" % shown)
        for button, what in ((full, "full-screen"), (mute, "mute")):
            want(button["b"] <= vh / 3 and (button["l"] >= canvas["r"] - 0.5 or button["r"] <= canvas["l"] + 0.5),
                 "the %s button %r is not in a top corner beside the canvas" % (what, button))
        want(help_line["b"] <= min(pad["t"] for pad in shown) + 0.5,
             "the help line %r reaches down among the buttons %r" % (help_line, shown))
        # The canvas fills the height, or the width between the pad's columns
        # but for a gap on each side.
        room = punch["l"] - max(left["r"], right["r"], help_line["r"])
        want(canvas["h"] >= vh - 17 or canvas["w"] >= room - 17,
             "the canvas is shown %gx%g where %gx%d is free for it: it could be larger" %
             (canvas["w"], canvas["h"], room, vh))
    else:
        want(canvas["w"] >= vw - 0.5, "the canvas %r is not across the %d px width" % (canvas, vw))
        want(all(canvas["b"] - 0.5 <= pad["t"] <= canvas["b"] + 24 for pad in shown),
             "the buttons %r are not right under the canvas %r" % (shown, canvas))
        want(turn.get("text", "").startswith(TURN_LINE) and inside(turn, layout) and turn["fits"] and
             turn["t"] >= canvas["b"] - 0.5, "the line on turning the phone is not in view under the canvas, "
             "saying %r: %r" % (TURN_LINE, turn))
    return problems


def wait_until(read, done, what, timeout=PATIENCE):
    """read() once done(its value) holds; Fail after `timeout`, with
    what(the last value) saying what was waited for and seen."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value):
            return value
        check(time.monotonic() < deadline, "%s (not within %.0f s)" % (what(value), timeout))
        time.sleep(0.02)


def wait_for(tab, expression, what, timeout=PATIENCE):
    """The value of the page's `expression` once it is truthy; Fail after
    `timeout`."""
    return wait_until(lambda: tab.evaluate(expression), bool, lambda value: what, timeout)


# ----------------------------------------------------------------------------
# Fitting the screen


def test_fit(ctx):
    """On each screen of SCREENS the page is laid out as layout_problems
    wants for its kind, the canvas at least the screen's least size; the
    game is seen there, drawn as at 1000 x 600."""
    for name, width, height, scale, kind, least in SCREENS:
        with ctx.game("fit-%s" % name, viewport=(width, height), scale=scale, touch=kind != "desk") as game:
            layout = game.tab.evaluate(LAYOUT_SCRIPT)
            canvas = layout["canvas"]
            game.log("%s, %dx%d at %gx: canvas %gx%g at %g, %g" % (name, width, height, scale, canvas["w"], canvas["h"],
                                                                  canvas["l"], canvas["t"]))
            problems = layout_problems(layout, kind)
            if least:
                want_w, want_h = least
                if canvas["w"] < want_w - 0.5 or canvas["h"] < want_h - 0.5:
                    problems.append("the canvas is shown %gx%g, smaller than %dx%d" %
                                    (canvas["w"], canvas["h"], want_w, want_h))
            check(not problems, "%s (%dx%d): %s" % (name, width, height, "; ".join(problems)))
            # The whole page as a player sees it, at its size in CSS pixels,
            # for the docs' pictures, once a second of play has brought coins.
            game.wait_frames(game.frames.end(game.frames.refresh()) + 1.0)
            game.save(image_from_png(game.tab.capture((0, 0, width, height), scale=1.0 / scale)), "page")
            if kind == "desk":
                # The band under the game, at twice its size.
                band = layout["band"]
                game.save(image_from_png(game.tab.capture((0, band["t"], width, band["h"]), scale=2.0)), "band")


def test_crisp(ctx):
    """Shown at twice its size (on a screen of 2 device pixels per CSS
    pixel, and twice as many CSS pixels on one of 1), every pixel of the
    canvas is a 2 x 2 square of one colour: sprite edges stay a pixel wide,
    never smoothed; and those squares are the game's frame, hen and all."""
    for viewport, scale in (((1000, 640), 2), ((2000, 1240), 1)):
        with ctx.game("crisp-%dx" % scale, viewport=viewport, scale=scale) as game:
            info = game.canvas_info()
            check(abs(info["w"] * info["dpr"] - 2 * WINDOW_SIZE[0]) < 1,
                  "the canvas is shown %g device px wide, expected 2000" % (info["w"] * info["dpr"]))
            shown = image_from_png(game.tab.capture(game.clip, scale=1))
            check((shown.width, shown.height) == (2 * WINDOW_SIZE[0], 2 * WINDOW_SIZE[1]),
                  "the screenshot of the canvas is %dx%d, expected 2000x1200" % (shown.width, shown.height))
            pixels = shown.array
            top_left = pixels[0::2, 0::2]
            unlike = numpy.zeros(top_left.shape[:2], dtype=bool)
            for dy, dx in ((0, 1), (1, 0), (1, 1)):
                unlike |= (pixels[dy::2, dx::2] != top_left).any(axis=2)
            if unlike.any():
                game.save(shown, "smoothed")
            y, x = numpy.unravel_index(int(unlike.argmax()), unlike.shape)
            check(not unlike.any(), "%d of the 600000 2x2 squares hold more than one colour (the first at canvas "
                  "pixel %d, %d): the scaled canvas is smoothed" % (int(unlike.sum()), x, y))
            frame = Image(numpy.ascontiguousarray(top_left))
            reason = not_drawn_reason(frame, game.sprites if game.sprites.hen_only else None)
            check(reason is None, "the canvas at twice its size, halved again, is not the game's frame: %s" % reason)


# ----------------------------------------------------------------------------
# The touch pad


def key_events(game, since, code):
    """The key events of keyCode `code` the page received after index
    `since` of its record, as (type, page time)."""
    game.frames.refresh()
    return [(e[0], e[1]) for e in game.frames.keys[since:] if e[2] == code]


def test_touch_pad(ctx):
    """On a touch screen the Left, Right and Punch buttons press and release
    the keyboard's keys for as long as a touch is on them: Left and Right
    held together are both down, as on a keyboard; a touch that slides off
    its button lets go of the key at once, and lifting it then presses
    nothing; a page that is hidden lets go of what is held."""
    codes = {key: browser.KEYS[key]["windowsVirtualKeyCode"] for key in ("ArrowLeft", "ArrowRight", "Space")}
    with ctx.game("touch-pad", touch=True) as game:
        # Both arrows held at once.
        start = len(game.frames.keys)
        game.key_down("right")
        game.key_down("left")
        both = [e for e in game.frames.keys[start:] if e[0] == "keydown"]
        check([e[2] for e in both] == [codes["ArrowRight"], codes["ArrowLeft"]],
              "two touches on Right and Left sent %r, expected keydowns of Right then Left" % both)
        game.wait_frames(both[-1][1], 2)
        check(not [e for e in game.frames.keys[start:] if e[0] == "keyup"],
              "a key was let go while both buttons were touched: %r" % game.frames.keys[start:])
        game.key_up("left")
        game.key_up("right")

        # Punch.
        start = len(game.frames.keys)
        tap = game.tap("punch", 0.05)
        check([e[0] for e in key_events(game, start, codes["Space"])] == ["keydown", "keyup"],
              "a tap on Punch sent %r, expected one keydown and one keyup of Space" %
              key_events(game, start, codes["Space"]))
        game.log("punch tapped: %r" % tap)

        # A touch that slides off Right, onto the canvas, lets go of it there.
        start = len(game.frames.keys)
        game.key_down("right")
        info = game.canvas_info()
        released = game.slide_touch("ArrowRight", info["x"] + info["w"] / 2, info["y"] + info["h"] / 2)
        check(released is not None, "sliding the touch off Right onto the canvas did not let go of Right")
        game.lift_touch("ArrowRight")
        game.wait_frames(released, 3)
        events = key_events(game, start, codes["ArrowRight"])
        check([e[0] for e in events] == ["keydown", "keyup"],
              "touching Right, sliding off and lifting sent %r, expected one keydown and one keyup" % events)

        # Hidden behind another tab while Right is held: the page lets go.
        start = len(game.frames.keys)
        game.key_down("right")
        game.tab.call("Emulation.setFocusEmulationEnabled", {"enabled": False})
        other = game.tab.call("Target.createTarget", {"url": "about:blank"})
        try:
            wait_until(lambda: key_events(game, start, codes["ArrowRight"]),
                       lambda events: [e[0] for e in events] == ["keydown", "keyup"],
                       lambda events: "hidden behind another tab, the page still holds Right: %r" % events)
        finally:
            game.tab.call("Target.closeTarget", {"targetId": other["targetId"]})
        game.lift_touch("ArrowRight")


# A phone's viewport held sideways and upright, with the orientation its
# screen reports.
PHONE_TURNS = (("sideways", (844, 390), {"type": "landscapePrimary", "angle": 90}),
               ("upright", (390, 844), {"type": "portraitPrimary", "angle": 0}))


def test_turn(ctx):
    """Turning a phone while a button is held: the page is laid out for the
    new way at once, and the key the thumb held is let go, as the button
    moved away from under it; a touch on the button where it is now presses
    its key again. Both ways round."""
    code = browser.KEYS["ArrowRight"]["windowsVirtualKeyCode"]
    (_, first, _), _ = PHONE_TURNS
    with ctx.game("turn", viewport=first, scale=3, touch=True) as game:
        problems = layout_problems(game.tab.evaluate(LAYOUT_SCRIPT), "sideways")
        check(not problems, "before turning: %s" % "; ".join(problems))
        for kind, (width, height), orientation in PHONE_TURNS[1:] + PHONE_TURNS[:1]:
            start = len(game.frames.keys)
            game.key_down("right")
            game.tab.call("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 3, "mobile": False,
                "screenOrientation": orientation})
            problems = layout_problems(game.tab.evaluate(LAYOUT_SCRIPT), kind)
            check(not problems, "turned %s: %s" % (kind, "; ".join(problems)))
            events = wait_until(lambda: key_events(game, start, code),
                                lambda events: [e[0] for e in events] == ["keydown", "keyup"],
                                lambda events: "turned %s with Right held, the page still holds it: %r" %
                                (kind, events))
            game.log("turned %s: Right %r" % (kind, events))
            game.lift_touch("ArrowRight")
            # The button where the turn put it.
            start = len(game.frames.keys)
            game.tap("right", 0.05)
            events = key_events(game, start, code)
            check([e[0] for e in events] == ["keydown", "keyup"],
                  "turned %s, a tap on Right sent %r, expected one keydown and one keyup" % (kind, events))


# ----------------------------------------------------------------------------
# Full screen and the focus hint


# Whether the page is in full screen, and what its button says.
FULLSCREEN_STATE = ("[!!document.fullscreenElement, document.getElementById('fullscreen').getAttribute('aria-pressed'),"
                    " document.getElementById('fullscreen').getAttribute('aria-label')]")


def click(tab, x, y):
    for kind in ("mousePressed", "mouseReleased"):
        tab.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})


def test_fullscreen(ctx):
    """The full-screen button and the F key put the page alone on the screen
    and back, the button telling which it does; a punch after a click on
    the button does not press it again; the canvas still fits."""
    with ctx.game("fullscreen") as game:
        tab = game.tab
        button = tab.evaluate(LAYOUT_SCRIPT)["fullscreen"]
        check(button["shown"] and button["label"] == "Full screen", "no full-screen button: %r" % button)
        steps = (("the button", lambda: click(tab, (button["l"] + button["r"]) / 2, (button["t"] + button["b"]) / 2)),
                 ("Space", lambda: game.tap("punch", 0.05)),
                 ("F", lambda: game.tap("KeyF", 0.05)),
                 ("F", lambda: game.tap("KeyF", 0.05)),
                 ("the button", lambda: click(tab, (button["l"] + button["r"]) / 2, (button["t"] + button["b"]) / 2)))
        want = [True, True, False, True, False]
        for (what, step), full in zip(steps, want):
            step()
            # The button is told on fullscreenchange, which follows the switch
            # by a frame: the whole state is waited for.
            expected = [full] + (["true", "Leave full screen"] if full else ["false", "Full screen"])
            wait_until(lambda: tab.evaluate(FULLSCREEN_STATE), lambda state: state == expected,
                       lambda state: "after %s the page and its button say %r, expected %r" % (what, state, expected))
            problems = layout_problems(tab.evaluate(LAYOUT_SCRIPT), "desk")
            check(not problems, "after %s: %s" % (what, "; ".join(problems)))
        check(not game.thrown(), "the page threw: %r" % game.thrown())


# A gamepad connecting or going away, as the browser tells the page (a
# stand-in for the event's gamepad: a headless browser has none to connect).
GAMEPAD_EVENT = r"""
(() => {
  const e = new Event("gamepad%s");
  Object.defineProperty(e, "gamepad", {value: {index: 0, id: "a pad", connected: %s, mapping: "standard",
                                               timestamp: 0, axes: [], buttons: []}});
  window.dispatchEvent(e);
})()
"""
PAD_CONNECTS = GAMEPAD_EVENT % ("connected", "true")
PAD_GOES = GAMEPAD_EVENT % ("disconnected", "false")
# What the help line tells a gamepad's player: the pad's controls, and before
# the sound has started, what starts it.
PAD_NOTE = "Gamepad: d-pad or left stick walks, A or Cross punches."
SOUND_NOTE = "Sound starts after a first tap, click or key."
HELP_TEXT = "document.getElementById('help').innerText"


def test_gamepad_note(ctx):
    """A gamepad seen: the help line names its controls for as long as it is
    connected, and, before the sound has started (a pad's buttons are no
    gesture to a browser), adds that the sound starts after a first tap,
    click or key; the page still fits the screen. The first key takes the
    sound's word away, and a gamepad seen after that brings none. On a small
    window and on a phone both ways."""
    for name, width, height, scale, kind, _ in SCREENS:
        if name not in ("small", "phone", "phone-upright"):
            continue
        with ctx.game("gamepad-%s" % name, viewport=(width, height), scale=scale, touch=kind != "desk") as game:
            tab = game.tab

            def help_says(pad, sound, when):
                text = tab.evaluate(HELP_TEXT)
                check((PAD_NOTE in text, SOUND_NOTE in text) == (pad, sound),
                      "%s: %s the help line says %r, expected %s the pad's controls and %s the sound's word" %
                      (name, when, text, "with" if pad else "without", "with" if sound else "without"))

            help_says(False, False, "without a gamepad")
            tab.evaluate(PAD_CONNECTS)
            help_says(True, True, "with a gamepad seen")
            problems = layout_problems(tab.evaluate(LAYOUT_SCRIPT), kind)
            check(not problems, "%s with the gamepad's words: %s" % (name, "; ".join(problems)))
            game.tap("ArrowDown", 0.05)
            wait_until(lambda: tab.evaluate(HELP_TEXT), lambda text: SOUND_NOTE not in text,
                       lambda text: "%s: after the first key the help line still says %r" % (name, text))
            help_says(True, False, "after the first key")
            tab.evaluate(PAD_GOES)
            help_says(False, False, "with the gamepad gone")
            tab.evaluate(PAD_CONNECTS)
            help_says(True, False, "with a gamepad seen after the first key")
            check(not game.thrown(), "%s: the page threw: %r" % (name, game.thrown()))


def test_focus_hint(ctx):
    """A page that has lost the keyboard's focus shows "Click to play" over
    the canvas, and a click on it takes the hint away; a page that has the
    focus shows none."""
    with ctx.game("focus-hint") as game:
        tab = game.tab
        check(tab.evaluate(NOTICE_SCRIPT)["hint"] is None, "a page with the focus shows the hint")
        tab.call("Emulation.setFocusEmulationEnabled", {"enabled": False})
        other = tab.call("Target.createTarget", {"url": "about:blank"})
        try:
            shown = wait_for(tab, "(%s).hint" % NOTICE_SCRIPT.strip(), "a page behind another tab shows the hint")
            check(shown == "Click to play", "the hint says %r" % shown)
            hint = tab.evaluate("(() => { const r = document.getElementById('hint').getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            info = game.canvas_info()
            check(info["x"] <= hint[0] <= info["x"] + info["w"] and info["y"] <= hint[1] <= info["y"] + info["h"],
                  "the hint at %r is not over the canvas %r" % (hint, info))
            click(tab, hint[0], hint[1])
            wait_for(tab, "(%s).hint === null" % NOTICE_SCRIPT.strip(), "a click takes the hint away")
        finally:
            tab.call("Target.closeTarget", {"targetId": other["targetId"]})


# ----------------------------------------------------------------------------
# When the game cannot run


@contextlib.contextmanager
def bare_page(ctx, name, page_dir=None, browser_args=(), scripts=True):
    """The page served and opened in a browser of its own, without waiting
    for the game: yields (tab, server). With scripts=False the page's
    scripts do not run."""
    with PageServer(page_dir or ctx.build.game_dir) as server, browser.Browser(extra_args=browser_args) as chromium:
        tab = chromium.tab
        if not scripts:
            tab.call("Emulation.setScriptExecutionDisabled", {"value": True})
        try:
            tab.navigate(server.url + "index.html")
            yield tab, server
        except BaseException:
            if ctx.build.artifacts:
                os.makedirs(ctx.build.artifacts, exist_ok=True)
                with open(os.path.join(ctx.build.artifacts, "%s-failed.log" % name), "w") as f:
                    f.write("requests: %r\n\n%s\n\n== browser log (but the console)\n%s\n\n== chromium\n%s\n" %
                            (server.requests, tab.console_text(), tab.log_text(), chromium.log_tail(20000)))
            raise


def notice_shown(tab, what):
    """The notice the page shows over the canvas once it shows one."""
    notice = wait_for(tab, "(() => { const n = (%s); return n.notice ? n : null; })()" % NOTICE_SCRIPT.strip(), what)
    canvas = tab.evaluate("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                          " return [r.left, r.top, r.right, r.bottom]; })()")
    l, t, r, b = notice["box"]
    check(l >= canvas[0] - 0.5 and t >= canvas[1] - 0.5 and r <= canvas[2] + 0.5 and b <= canvas[3] + 0.5 and r > l,
          "the notice %r is not where the game would be, %r" % (notice["box"], canvas))
    return notice["notice"]


def page_thrown(tab):
    return [e["text"] for e in tab.console if e["kind"] == "exception"]


def test_no_webgl2(ctx):
    """In a browser without WebGL 2 the page says so where the game would be,
    and loads none of the game's files."""
    with bare_page(ctx, "no-webgl2", browser_args=("--disable-webgl2",)) as (tab, server):
        check(not tab.evaluate("!!document.createElement('canvas').getContext('webgl2')"),
              "Chromium with --disable-webgl2 still offers WebGL 2: the test cannot see the page without it")
        text = notice_shown(tab, "the page says it needs WebGL 2")
        check(text.startswith("This game needs WebGL 2"), "the page says %r" % text)
        # The page decides before its load event, which navigate() waited for.
        scripts = tab.evaluate("[...document.scripts].map(s => s.src).filter(src => src)")
        fetched = [path for _, path, _ in server.requests if not path.endswith("index.html")]
        check(not scripts and not fetched, "without WebGL 2 the page still loads %r and fetched %r" %
              (scripts, fetched))
        check(not page_thrown(tab), "the page threw: %r" % page_thrown(tab))


def test_missing_files(ctx):
    """A page whose .wasm or .data does not load says which file, and that
    reloading may help, where the game would be."""
    for missing in ("index.wasm", "index.data"):
        folder = tempfile.mkdtemp(prefix="vorrindel-page-")
        try:
            for name in PAGE_FILES:
                if name != missing:
                    shutil.copy(os.path.join(ctx.build.game_dir, name), folder)
            with bare_page(ctx, "missing-" + missing, page_dir=folder) as (tab, server):
                text = notice_shown(tab, "the page says %s did not load" % missing)
                check(missing in text and "Reloading the page may help" in text,
                      "without %s the page says %r" % (missing, text))
                check((("GET", "/" + missing, 404) in server.requests), "the page never asked for %s: %r" %
                      (missing, server.requests))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def test_noscript(ctx):
    """With JavaScript turned off the page says the game needs it, where the
    game would be, and fetches nothing of the game."""
    with bare_page(ctx, "noscript", scripts=False) as (tab, server):
        shown = tab.evaluate("(() => { const p = document.getElementById('no-script');"
                             " if (!p) return null; const r = p.getBoundingClientRect();"
                             " return {text: p.textContent, w: r.width, h: r.height}; })()")
        check(shown and shown["w"] > 0 and shown["h"] > 0 and "JavaScript" in shown["text"],
              "with JavaScript off the page shows %r" % shown)
        fetched = [path for _, path, _ in server.requests if not path.endswith("index.html")]
        check(not fetched, "with JavaScript off the page fetched %r" % fetched)
