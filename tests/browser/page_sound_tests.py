"""The page's sound, heard in the page itself (harness/page_audio.py taps
every connection to an audio context's output), in a headless Chromium that
keeps the browser's autoplay rule, as a player's does: an audio context made
before the player's first gesture (a key, a click, a touch's end) starts
suspended, and what is played into it then comes out at the first click.
So the game opens its sound only after that gesture, and what happened
before it is never heard.

    /usr/bin/python3 -m pytest tests/browser/page_sound_tests.py --build build/web

Timing: sounds are judged by the game frame that would play them and by the
audio context's own time, never by how long the test slept: a window of
silence is one that the tap read from end to end (page_audio.listen).
"""

import re
import time

import pytest

from harness import game_page
from harness.checks import Retry, check
from harness.facts import PUNCH_SECONDS
from harness.page_audio import TAP_SCRIPT, PageAudio
from harness.platforms import TOUCH_VIEWPORTS

pytestmark = pytest.mark.platforms("browser")

# Times a punch is tried again when the tap could not read all of the time
# its swish would sound in (a page that ran no animation frame for most of a
# second): a window that was not read whole says nothing.
PUNCH_TRIES = 3

# The game's random generator is seeded from the clock's second at start-up
# (raylib's InitWindow: time(), which emscripten reads from Date.now()).
# CLOCK_SCRIPT holds Date.now() at this second until the game has run its
# first frame: with it the game drops its first coin in frame 2 at x = 333,
# onto the standing hen, and no other coin within 60 px of it for some 900
# frames. Found by running raylib's generator (rprand: SplitMix64 seeding
# Xoshiro128**) in Python over the seconds from 1 700 000 000 on, as the
# frame draws it (GetRandomValue(0, 100) == 44, then GetRandomValue(20,
# 980)), for the first coin within 8 px of 333 in the first 40 frames and
# no other coin near the grown hen after it; test_early_coin sees the hen
# grow before any input.
EARLY_COIN_SEED = 1700028268
CLOCK_SCRIPT = r"""
(() => {
  const real = Date.now.bind(Date), held = SEED * 1000 + 500;
  let base = null;
  Date.now = function () {
    const m = window.Module;
    if (!(m && typeof m.gameFrames === "number")) return held;
    if (base === null) base = real();
    return held + (real() - base);
  };
})();
""".replace("SEED", str(EARLY_COIN_SEED))
# Game seconds from the first coin's spawn by when it has fallen out below
# the window (600 px at 200 px/s) or reached the hen (518 px) and grown it
# for the 0.75 s a growth takes.
EARLY_COIN_GONE = 3.5
# The least height of the hen grown by one coin (towards scale 3), as a
# multiple of its standing height.
GROWN = 1.8

# What the browser may say about the page's sound: emscripten 3.1.6's
# miniaudio plays through a ScriptProcessorNode, which Chromium calls
# deprecated. Anything else about audio is a fault.
AUDIO_TALK = re.compile(r"audio|sound|autoplay|gesture|miniaudio|\.wav", re.I)
ACCEPTED = re.compile(r"The ScriptProcessorNode is deprecated")
# raylib's own log lines, which come to the console as plain output.
RAYLIB_TROUBLE = re.compile(r"^(WARNING|ERROR|FATAL):")

MUTE_STATE = ("[Module.muted === true, document.getElementById('mute').getAttribute('aria-pressed'),"
              " Module.soundStarted === true]")


def check_browser_rule(game, audio):
    """The browser keeps the autoplay rule: none of its switches lifts it,
    its output is muted, and an audio context made before a gesture starts
    suspended."""
    switches = game.browser.switches()
    check("--mute-audio" in switches, "the browser is not muted: %r" % switches)
    lifted = [s for s in switches if s.startswith("--autoplay-policy")]
    check(not lifted, "the browser's autoplay rule is changed by %r" % lifted)
    state = audio.probe()
    check(state == "suspended", "before a gesture an audio context starts %r, expected suspended" % state)


def audio_complaints(game):
    """What the browser and the game said about sound, as warnings or
    errors, that is not ACCEPTED."""
    said = [e for e in game.tab.console if e["level"] in ("warning", "error") or RAYLIB_TROUBLE.match(e["text"])]
    said += [e for e in game.tab.log if e["level"] in ("warning", "error")]
    return [e["text"] for e in said if AUDIO_TALK.search(e["text"]) and not ACCEPTED.search(e["text"])]


def check_quiet_console(game):
    complaints = audio_complaints(game)
    check(not complaints, "the page warned about its sound: %r" % complaints)
    check(not game.thrown(), "the page threw: %r" % game.thrown())


def check_no_sound_yet(game, audio, before):
    """Nothing of the sound is there `before` the player's first gesture:
    no audio context, no reading, no soundStarted."""
    audio.refresh()
    check(not audio.contexts and not audio.samples,
          "%s the page made audio contexts: %s" % (before, audio.summary()))
    check(not game.tab.evaluate("!!Module.soundStarted"), "%s the page says its sound started" % before)
    check(game.tab.evaluate("navigator.userActivation.hasBeenActive") is False,
          "%s the browser counts a gesture on the page already" % before)


def check_opened_after(audio, since, what):
    """Every audio context the page made came after the page time `since`,
    with the gesture counted, and the one it plays into runs."""
    audio.refresh()
    early = [c for c in audio.contexts if c["made"] < since or not c["gestured"]]
    check(not early, "audio contexts were made before %s (at %.4f): %s" % (what, since, audio.summary()))
    playing = audio.contexts[audio.playing()]
    check(playing["state"] == "running", "the page's audio context started %s: %s" % (playing["state"],
                                                                                     audio.summary()))


def wait_sound_started(game):
    deadline = time.monotonic() + game_page.STALL
    while not game.tab.evaluate("!!Module.soundStarted"):
        check(time.monotonic() < deadline, "the page's sound did not start within %.0f s" % game_page.STALL)
        time.sleep(0.02)


def punch(game, audio, hear):
    """Space tapped once the hen stands again and the page is silent; the
    swish heard from the frame that may have started the punch on, or
    (hear False) nothing heard there. Returns the Listening. A window that
    was not read whole is tried again with another punch, up to PUNCH_TRIES."""
    for attempt in range(1, PUNCH_TRIES + 1):
        game.frames.refresh()
        audio.wait_quiet()
        tap = game.tap("punch", 0.05)
        first, _ = tap.frames_maybe_seen(game.frames)
        heard = audio.listen(first, until_heard=hear)
        game.log("punch %d (frames from %d): %s" % (attempt, first, heard.describe()))
        # The next punch only after this one is over.
        game.wait_frames(tap.released + PUNCH_SECONDS + 0.1)
        if heard.heard or not heard.gaps:
            return heard
    return heard


def check_punch(game, audio, hear, what):
    heard = punch(game, audio, hear)
    if hear:
        check(heard.heard, "%s, a punch made no sound: %s; %s" % (what, heard.describe(), audio.summary()))
    else:
        check(not heard.heard, "%s, a punch was heard: %s" % (what, heard.describe()))


def test_first_key(ctx):
    """Nothing sounds, and no audio context is made, before the player's
    first key; the first Space press then opens the sound and its swish is
    heard."""
    with ctx.game("sound-first-key", init_scripts=(TAP_SCRIPT,)) as game:
        audio = PageAudio(game)
        check_browser_rule(game, audio)
        # Half a second of play without a gesture.
        game.wait_frames(game.frames.end(game.frames.refresh()) + 0.5)
        check_no_sound_yet(game, audio, "before the first key")
        tap = game.tap("punch", 0.05)
        first, _ = tap.frames_maybe_seen(game.frames)
        wait_sound_started(game)
        check_opened_after(audio, tap.pressed, "the first key")
        heard = audio.listen(first, until_heard=True)
        game.log("the first Space: %s" % heard.describe())
        if not heard.heard and heard.gaps:
            raise Retry("the tap could not read the first swish whole: %s" % heard.describe())
        check(heard.heard, "the first Space press made no sound: %s; %s" % (heard.describe(), audio.summary()))
        check_quiet_console(game)


# The player's first gesture, after a coin was collected: a click or a tap on
# the canvas (where miniaudio resumes a suspended context), or a key the game
# does not use.
FIRST_GESTURES = ("click", "touch", "key")


def first_gesture(game, kind):
    """Make the player's first gesture of `kind` on the canvas; returns the
    page time just before it."""
    at = game.tab.evaluate("performance.now()") / 1000.0
    info = game.canvas_info()
    x, y = info["x"] + info["w"] / 2, info["y"] + info["h"] / 3
    if kind == "click":
        for kind in ("mousePressed", "mouseReleased"):
            game.tab.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                       "clickCount": 1})
    elif kind == "touch":
        game.tab.send_touch("touchStart", [(1, x, y)], "touch on the canvas")
        game.tab.send_touch("touchEnd", [], "lift off the canvas")
        check(game.tab.wait_answers(game_page.STALL), "the touch on the canvas was not answered")
    else:
        game.tap("ArrowDown", 0.05)
    return at


@pytest.mark.parametrize("gesture", FIRST_GESTURES)
def test_early_coin(ctx, gesture):
    """A coin collected before the player's first gesture rings into no
    sound at all: the gesture, a click, a touch or a key, opens the sound
    and nothing of that chime comes out after it; a punch then is heard.
    The game's first coin falls onto the standing hen (EARLY_COIN_SEED), and
    the hen is seen grown before the gesture."""
    options = {"touch": True, "viewport": TOUCH_VIEWPORTS["sideways"]} if gesture == "touch" else {}
    with ctx.game("sound-early-coin-%s" % gesture, init_scripts=(CLOCK_SCRIPT, TAP_SCRIPT), **options) as game:
        audio = PageAudio(game)
        check_browser_rule(game, audio)
        standing = max(game.sprites.heights("idle"))
        game.wait_frames(game.frames.start(2) + EARLY_COIN_GONE)
        _, scene = game.clean_hen(timeout=game_page.STALL)
        game.log("before any gesture: %r" % scene)
        if scene.hen.height < GROWN * standing:
            raise Retry("the early coin did not grow the hen (%r, standing %d px high): it missed it" %
                        (scene.hen, standing))
        check_no_sound_yet(game, audio, "after the early coin, before the first %s" % gesture)

        at = first_gesture(game, gesture)
        since = game.wait_frames(at)
        wait_sound_started(game)
        check_opened_after(audio, at, "the first %s" % gesture)
        after = audio.listen(since)
        game.log("after the first %s: %s" % (gesture, after.describe()))
        check(not after.heard, "after the first %s the page sounded (the early coin's chime?): %s; %s" %
              (gesture, after.describe(), audio.summary()))
        check_punch(game, audio, True, "after the first %s" % gesture)
        check_quiet_console(game)


def press_mute(game):
    """A click on the page's mute button, or on a touch screen a tap."""
    x, y = game.tab.evaluate("(() => { const r = document.getElementById('mute').getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    if game.touch:
        game.tab.send_touch("touchStart", [(1, x, y)], "touch on the mute button")
        game.tab.send_touch("touchEnd", [], "lift off the mute button")
        check(game.tab.wait_answers(game_page.STALL), "the tap on the mute button was not answered")
        return
    for kind in ("mousePressed", "mouseReleased"):
        game.tab.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})


# Each step and the mute state it leaves: the button first, as the player's
# first gesture (so the sound starts muted), then each way with the button
# and with M, and the one undoing the other.
MUTE_STEPS = (
    ("the button", True),
    ("M", False),
    ("the button", True),
    ("the button", False),
    ("M", True),
    ("M", False),
    ("M", True),
    ("the button", False),
)


@pytest.mark.parametrize("screen", ["desk", "touch"])
def test_mute(ctx, screen):
    """The mute button and M mute and unmute the page's sound: muted, a punch
    is not heard; unmuted, it is again. The button says which it is
    (aria-pressed), whichever of them changed it, and keeps the game's keys:
    Space after a click punches and does not press the button again. A
    click on it as the first gesture starts the sound, muted. On a touch
    screen the same with taps, the punches on the touch pad."""
    options = {"touch": True, "viewport": TOUCH_VIEWPORTS["sideways"]} if screen == "touch" else {}
    with ctx.game("sound-mute-%s" % screen, init_scripts=(TAP_SCRIPT,), **options) as game:
        audio = PageAudio(game)
        check_browser_rule(game, audio)
        state = game.tab.evaluate(MUTE_STATE)
        check(state == [False, "false", False], "before any gesture the page's mute state is %r" % (state,))
        for number, (what, muted) in enumerate(MUTE_STEPS):
            at = game.tab.evaluate("performance.now()") / 1000.0
            if what == "M":
                game.tap("KeyM", 0.05)
            else:
                press_mute(game)
            want = [muted, "true" if muted else "false", True]
            deadline = time.monotonic() + game_page.STALL
            while True:
                state = game.tab.evaluate(MUTE_STATE)
                if state == want:
                    break
                check(time.monotonic() < deadline, "after %s (step %d) the page says [muted, aria-pressed, sound "
                      "started] %r, expected %r" % (what, number + 1, state, want))
                time.sleep(0.02)
            if number == 0:
                check_opened_after(audio, at, "the first press of the mute button")
            check_punch(game, audio, not muted, "muted" if muted else "unmuted by %s" % what)
        check_quiet_console(game)
