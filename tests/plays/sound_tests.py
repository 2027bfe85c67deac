"""The game's sound, heard on the desktop and under Wine: nothing at the
start, a swish when a punch starts and only then, a chime when a coin is
collected, nothing of either while M has muted them and both again after a
second M; and, with no sound server at all, the game as it is without
sound.

Each sound play runs its game with a sound server of its own that records
everything the game plays (harness/pulse.py), and finds the game's two
sounds in the recording by their own files (harness/sounds.py). Every
sound the plays expect has a window of the recording where it must begin:
after the recording's length when the key that causes it was sent (nothing
the key causes can be in the file before), and before its length at
AUDIO_LATENCY after the frame that acted on the key was presented. Any
other sound, or a second one in a window, fails the play.

The page has its own sound tests; these run where the game is a program
that plays into PulseAudio, natively or through Wine's.
"""

import os
import time

import pytest

from harness.checks import Retry, check
from harness.facts import COIN_REACHES_HEN, GROWTH_SECONDS, HEN_FEET_Y, HEN_START_X, PUNCH_SECONDS, WALK_SPEED
from harness.frame_counter import MS
from harness.log import log
from harness.looks import PUNCH_EDGE, drawn_looks, look_distance
from harness.needs import need_sound_server
from harness.plays import PUNCH, RIGHT, Bot, calm_hen, check_distance, curve_text_check, hen_x, idle_heights, x_tolerance
from harness.processes import signal_name
from harness.pulse import RATE
from harness.scene import Box, overlaps
from harness.sounds import Window, hear, judge, read_wav

SOUND_PLATFORMS = pytest.mark.platforms("desktop", "wine")
MUTE = "mute"
# The longest time (s) from the frame in which the game starts a sound to the
# sound's first frame being in the recording: the game's mixing thread, its
# stream's buffer in the server (or Wine's, in between), the sink and the
# recorder. A few tens of ms on an idle machine (see docs/testing.md); the
# faults it must tell apart are a punch's length, 0.8 s, away.
AUDIO_LATENCY = 0.3
SOUND_NAMES = ("chime", "swish")


def sound_game(ctx, name):
    need_sound_server()
    return ctx.game(name, sound=True)


class Listener:
    """The windows of one sound game's recording where the sounds it
    expects may begin, and what was heard in it once it ended."""

    def __init__(self, game):
        self.game = game
        self.recording = game.recording
        self.expected = []
        self.allowed = []
        self.opens = {}

    def window(self, name, after, by, what):
        """The Window of a sound `name` that the game starts after the
        clock reading `after`, in a frame presented by `by`; waits until the
        recording's length has been read after `by` + AUDIO_LATENCY."""
        self.recording.sample_after(by + AUDIO_LATENCY)
        return Window(name, self.recording.held_by(after), self.recording.held_at_most(by + AUDIO_LATENCY), what)

    def expect(self, name, after, by, what, opens="its key was sent"):
        """Expect a sound `name` in its window (see window()); `opens` says
        what the window's start is the recording's length at, for the log."""
        window = self.window(name, after, by, what)
        self.expected.append(window)
        self.opens[window] = opens
        return window

    def allow(self, name, after, by, what):
        """Allow a sound `name` in its window (see window()), or anywhere
        after `after` when `by` is None."""
        if by is None:
            window = Window(name, self.recording.held_by(after), float("inf"), what)
        else:
            window = self.window(name, after, by, what)
        self.allowed.append(window)
        return window

    def punch(self, what):
        """Tap Space and expect its swish; returns the tap and the time by
        which the frame that began the punch was presented. A tap let go
        late (a busy machine) may have been seen held past the punch's end,
        which starts another: that one's swish is allowed too."""
        tap = self.game.tap(PUNCH, 0.05)
        begun_by = self.game.wait_frames(tap.pressed[1]) + MS
        self.expect("swish", tap.pressed[0], begun_by, what)
        self.allow_late_release(tap, tap.pressed[0], "the punch after " + what)
        return tap, begun_by

    def punch_over(self, tap):
        """Wait until the punch `tap` began is over, and the one a late
        release may have begun after it. The last began at a poll before
        the release arrived and ends at the first poll 0.8 s after that, or
        the next one where the frame times' sum rounds down: by the third
        frame presented after 0.8 s past the release, both have run."""
        self.game.wait_frames(tap.released[1] + PUNCH_SECONDS, count=3)

    def allow_late_release(self, tap, punch_began_after, what):
        """If `tap` was let go after a punch begun after `punch_began_after`
        could have ended, allow the swish of the punch that starts then."""
        if tap.released[1] >= punch_began_after + PUNCH_SECONDS:
            log("%s: Space let go late (%r): another swish is allowed" % (what, tap))
            self.allow("swish", punch_began_after + PUNCH_SECONDS,
                       self.game.wait_frames(tap.released[1]) + MS, what)

    def allow_coins(self, since, what="a coin that fell on the hen"):
        """Chimes from the clock reading `since` on: coins falling on the hen."""
        return self.allow("chime", since, None, what)

    def hear(self):
        """Stop the recording and find the game's sounds in it, by the
        files beside the game under test."""
        track = self.recording.stop()
        folder = os.path.dirname(self.game.binary)
        known = {}
        for name in SOUND_NAMES:
            rate, frames = read_wav(os.path.join(folder, name + ".wav"))
            check(rate == RATE, "%s.wav is at %d Hz, not the sink's %d" % (name, rate, RATE))
            known[name] = frames
        hearing = hear(track, known, RATE)
        log("heard: %s" % hearing.describe())
        return hearing

    def judge(self, hearing):
        found = judge(hearing, self.expected, self.allowed)
        for window, heard in zip(self.expected, found):
            log("%s: the %s began %.1f ms after the recording's length when %s, %.1f ms before the end of its "
                "window" % (window.what, heard.name, 1000.0 * (heard.start - window.lo) / RATE, self.opens[window],
                            1000.0 * (window.hi - heard.start) / RATE))
        return found


def coins_from(game):
    """A time from which a coin can have fallen on the hen: none can before
    it has fallen COIN_REACHES_HEN s of game time, from a frame after the launch."""
    return game.launched_at + COIN_REACHES_HEN


def finish_quiet(game):
    code = game.quit()
    check(code == 0, "Escape ended the game with exit code %s" % signal_name(code))


# ----------------------------------------------------------------------------
# The plays


@SOUND_PLATFORMS
def test_sound_start_quiet(ctx):
    """The game opens its sound before its first frame, after the window, the
    curve and the sheets, and plays nothing for two seconds with no key
    pressed (no coin can reach the hen that soon); then a tap of Space
    swishes. It closes its sound before its window."""
    with sound_game(ctx, "sound-start") as game:
        game.focus()
        players = game.pulse.players()
        check(players, "the game plays no stream into the sound server at its first frame")
        listener = Listener(game)
        game.recording.sample_after(game.launched_at + 2.0)
        quiet = game.recording.held_by(game.launched_at + 2.0)
        log("%.3f s of the recording came before two seconds of the game" % (quiet / float(RATE)))
        listener.punch("the tap of Space after two quiet seconds")
        listener.allow_coins(coins_from(game))
        finish_quiet(game)
        out = game.output()
        hearing = listener.hear()
    check(all(h.start >= quiet for h in hearing.heard) and all(u.start >= quiet for u in hearing.unknown),
          "a sound began in the first two seconds (the first %.3f s of the recording): %s" %
          (quiet / float(RATE), hearing.describe()))
    listener.judge(hearing)
    curve_text_check(out, True, ctx.line_end)
    # The order of what raylib and the game logged, the lines that tell it.
    order = [l for l in out.splitlines() if any(w in l for w in (b"AUDIO: Device", b"Loading Curve", b".png]",
                                                                  b"Window closed"))]
    opened, closed = out.find(b"AUDIO: Device initialized"), out.find(b"AUDIO: Device closed")
    check(opened > out.find(b"chicken_punch.png") > out.find(b"Loading Curve: ") >= 0,
          "the sound did not open after the curve and the hen's sheets were read: %r" % order)
    check(0 < closed < out.find(b"Window closed"), "the sound did not close before the window: %r" % order)


@SOUND_PLATFORMS
def test_sound_swish(ctx):
    """A tap of Space swishes once, as the punch starts; Space again during
    the punch neither interrupts it nor swishes; Space held for two seconds
    gives one swish per 0.8 s punch, each as its punch starts, and nothing
    after it is let go."""
    with sound_game(ctx, "sound-swish") as game:
        game.focus()
        calm_hen(game)
        listener = Listener(game)
        listener.allow_coins(coins_from(game))
        tap, _ = listener.punch("the first tap")
        listener.punch_over(tap)
        tap, begun_by = listener.punch("the second tap")
        # A third tap while the second's punch goes on: no swish of its own.
        time.sleep(max(0.0, begun_by + 0.3 - game.now()))
        inside = game.tap(PUNCH, 0.05)
        listener.allow_late_release(inside, tap.pressed[0], "the tap inside the punch")
        listener.punch_over(inside)

        hold = game.hold(PUNCH, 2.0)
        held_until = game.wait_frames(hold.released[1]) + MS
        surely = expect_held_punches(listener, hold, held_until)
        finish_quiet(game)
        hearing = listener.hear()
    found = listener.judge(hearing)
    held = found[len(found) - surely:]
    for a, b in zip(held, held[1:]):
        check(b.start - a.start >= (PUNCH_SECONDS - AUDIO_LATENCY) * RATE,
              "two swishes of Space held began %.3f s apart, less than a punch: %s" %
              ((b.start - a.start) / float(RATE), hearing.describe()))


def expect_held_punches(listener, hold, held_until):
    """The windows of the swishes of Space held (`hold`, every frame that
    saw it down presented by `held_until`); returns how many punches surely
    began. Punch k begins at a poll at least 0.8 s after punch k - 1 began
    (the game's clock is the time between its polls), so at least k x 0.8 s
    after the press was sent. Punch k - 1 ends at the first poll 0.8 s after
    it began, which is that of a frame presented by the second present
    after that time, and punch k begins in the next frame (one more for a
    sum of frame times rounded down): presented by the fourth. A punch
    surely began if its frame was presented before the release was sent;
    it may have, if it could begin before the release had surely arrived."""
    game = listener.game
    by = game.wait_frames(hold.pressed[1]) + MS
    surely, k = 0, 0
    while hold.pressed[0] + k * PUNCH_SECONDS < hold.released[1]:
        after = hold.pressed[0] + k * PUNCH_SECONDS
        what = "punch %d of Space held" % (k + 1)
        if by < hold.released[0]:
            listener.expect("swish", after, by, what)
            surely += 1
        else:
            listener.allow("swish", after, min(by, held_until), what)
        by = game.wait_frames(by + PUNCH_SECONDS, count=4) + MS
        k += 1
    log("Space held %s: %d punches surely, %d at most" % (hold, surely, k))
    return surely


@SOUND_PLATFORMS
def test_sound_chime(ctx):
    """The bot walks the hen under a coin; the chime rings as the coin is
    collected, and nothing else sounds."""
    with sound_game(ctx, "sound-chime") as game:
        game.focus()
        player = Bot(game)
        _, sc = calm_hen(game)
        listener = Listener(game)
        grown, lead = player.collect(sc.hen.height, 1)
        listener.expect("chime", collected_after(game, grown, lead), grown.taken_at, "the coin collected",
                        "the coin was surely not yet collected")
        later = listener.allow_coins(grown.taken_at, "a coin collected after the first")
        finish_quiet(game)
        hearing = listener.hear()
    first = listener.expected[0]
    if len([h for h in hearing.named("chime") if first.holds(h)]) > 1:
        raise Retry("more than one coin fell on the hen as the bot caught one: %s" % hearing.describe())
    later.lo = first.hi + 1
    listener.judge(hearing)


def collected_after(game, grown, lead):
    """A time before which the coin whose growth `grown` (the first look
    that shows it) shows was not yet collected: the last clear look before
    it shows the hen not yet grown, and a growth takes GROWTH_SECONDS to be
    complete, so the coin came at most that long before that look's frame.
    Never before a coin can reach the hen at all."""
    grown_above = max(idle_heights(game.sprites)) + 8
    before = coins_from(game)
    for img in reversed(lead[:-1]):
        sc = game.scene(img)
        if sc.hen is not None and sc.hen_clean and sc.hen.height <= grown_above:
            return max(before, img.shown_after - GROWTH_SECONDS)
    return before


@SOUND_PLATFORMS
def test_sound_mute(ctx):
    """M mutes on its press: a punch while it is still held, a punch after
    it is let go and a coin collected then make no sound; M again brings
    the sound back."""
    with sound_game(ctx, "sound-mute") as game:
        game.focus()
        player = Bot(game)
        _, sc = calm_hen(game)
        listener = Listener(game)
        tap, _ = listener.punch("the tap before M")
        listener.punch_over(tap)
        pressed = game.key_down(MUTE)
        muted_by = game.wait_frames(pressed[1]) + MS
        # Chimes of coins that the hen met before the mute took effect.
        before = listener.allow("chime", game.launched_at, muted_by, "a coin collected before M")
        # A punch while M is still held, and one after it was let go.
        tap = game.tap(PUNCH, 0.05)
        listener.punch_over(tap)
        game.key_up(MUTE)
        tap = game.tap(PUNCH, 0.05)
        listener.punch_over(tap)
        grown, lead = player.collect(sc.hen.height, 1)
        if game.recording.held_by(collected_after(game, grown, lead)) <= before.hi:
            raise Retry("the coin the bot caught may have come before M was seen")
        # The collection's chime, had it rung, is in the recording before M is pressed again.
        game.recording.sample_after(grown.taken_at + AUDIO_LATENCY)
        unmute = game.tap(MUTE, 0.05)
        listener.allow_coins(unmute.pressed[0], "a coin collected after the second M")
        game.wait_frames(unmute.released[1])
        listener.punch("the tap after the second M")
        finish_quiet(game)
        hearing = listener.hear()
    # M stops what still rings: a chime of a coin that fell on the hen just
    # before it, cut short, is heard as no whole sound of the game's.
    cut = [u for u in hearing.unknown if before.lo <= u.end and u.start <= before.hi]
    if cut and pressed[0] > coins_from(game):
        raise Retry("a coin's chime may have rung as M was pressed, and been cut short: %s" % hearing.describe())
    listener.judge(hearing)


@SOUND_PLATFORMS
def test_no_sound_server(ctx):
    """With no sound server to reach (the socket it is told of has nobody
    listening, and no server may be spawned) and no sound card, the game
    starts, punches and walks as ever, ends with 0 on Escape, and prints
    nothing of its own but its curve line; raylib warns that it found no
    playback device, and ALSA may complain on standard error."""
    with ctx.game("no-sound") as game:
        game.focus()
        img0, sc0 = calm_hen(game)
        see_punch(game)
        x0 = hen_x(game.sprites, sc0.hen)
        walk = game.hold(RIGHT, 0.5)
        img1, sc1 = calm_hen(game, newer_than=walk.released_by)
        check_distance("holding Right moved the hen", hen_x(game.sprites, sc1.hen) - x0, WALK_SPEED,
                       walk.game_time(game.frames), 2 * x_tolerance(game.sprites),
                       "%s: %r -> %r" % (walk.describe(game.frames), sc0.hen, sc1.hen))
        code = game.quit()
        out, err = game.stdout(), game.stderr()
    check(code == 0, "Escape ended the game without sound with exit code %s" % signal_name(code))
    check(b"WARNING: AUDIO: Failed to initialize playback device" in out,
          "raylib did not report that it found no playback device: %r" % out[-2000:])
    curve_text_check(out, True, ctx.line_end)
    stray = [l for l in err.splitlines() if l and not l.startswith(b"ALSA lib ")]
    check(not stray, "the game printed on standard error: %r" % stray[:5])


# Taps of Space allowed for one look to land inside a punch.
PUNCH_TAPS = 10


def see_punch(game):
    """A tap of Space shows a punch frame at the hen's start: a look whose
    game time is certainly inside the punch matches one of its frames drawn
    unlike a standing one (tried again, up to PUNCH_TAPS times, on a machine
    too busy for any look to land there). A look with a coin in front of
    the hen is no view of it, and a coin that grew it spoils the play."""
    looks = drawn_looks(game.sprites)
    idle = [c for s, _, c in looks if s == "idle"]
    distinct = {(s, i): c for s, i, c in looks if s == "punch" and c not in idle}
    check(distinct, "the shipped punch sheet has no frame drawn unlike a standing one")
    square = Box(HEN_START_X - PUNCH_EDGE // 2, HEN_FEET_Y - PUNCH_EDGE, HEN_START_X + PUNCH_EDGE // 2, HEN_FEET_Y,
                 0, 0, 0)
    for attempt in range(PUNCH_TAPS):
        tap = game.tap(PUNCH, 0.05)
        clock = game.punch_clock(tap)
        while True:
            img = game.screenshot()
            if img.shown_after >= clock.over:
                break
            sc = game.scene(img)
            if sc.hen is not None and sc.hen.height > PUNCH_EDGE + 4:
                raise Retry("the hen is %d px tall: a coin grew it" % sc.hen.height)
            if any(overlaps(c, square) for c in sc.coins) or sc.hen is not None and sc.hen.coin > 0:
                continue
            allowed = clock.allowed(img)
            if allowed <= set(distinct):
                best = min(look_distance(img, distinct[a], HEN_START_X) for a in allowed)
                check(best <= 8, "%s: the hen is drawn as none of the punch frames %r (at best %d px differ)" %
                      (clock.describe(img), sorted(allowed), best))
                game.wait_frames(clock.calm if clock.late else clock.over)
                return
        game.wait_frames(clock.calm if clock.late else clock.over)
    check(False, "in %d taps of Space no look fell certainly inside a punch" % PUNCH_TAPS)
