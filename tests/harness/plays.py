"""What the plays (tests/plays/plays_tests.py) share: what the shipped
sprites predict of the hen's size and place, a calm hen to measure, the
distance checks, the game's end, the coin track's and the curve texts'
checks, and the bot that plays from the screen alone. The judgement tables
here are tested on made-up readings in tests/harness_unit."""

import time

from .facts import COIN_REACHES_HEN, FALL_SPEED, HEN_FEET_Y, WALK_SPEED, WINDOW_SIZE
from .errors import HarnessError, NoClearView
from .log import log
from .looks import mask_distance, mask_of, mirrored
from .processes import signal_name
from .checks import Fail, Retry, check

# The keys a play presses; each session knows their names on its platform.
RIGHT, LEFT, PUNCH = "right", "left", "punch"


# ----------------------------------------------------------------------------
# What the shipped sprites predict


def idle_heights(sprites):
    heights = sprites.heights("idle")
    return heights or [32]


def expect_height(sprites, scale, box, tolerance=3):
    """The hen is drawn anchored at its feet, so its on-screen height is the
    content height of the idle frame shown times the scale. Frames may
    differ by a row or two (breathing), hence the range; `tolerance` covers
    the rest (rounding of the drawn rectangle)."""
    hs = idle_heights(sprites)
    lo, hi = min(hs) * scale - tolerance, max(hs) * scale + tolerance
    return lo <= box.height <= hi, "%d..%d" % (lo, hi)


def frame_centre_offset(sprites, state="idle", edge=32):
    """Where the content of a state's frames sits horizontally, relative to
    the middle of the frame (the hen's x): the mean over frames."""
    boxes = sprites.frame_boxes.get(state)
    if not boxes:
        return 0.0
    return sum((b[0] + b[2]) / 2.0 - edge / 2.0 for b in boxes) / len(boxes)


def hen_x(sprites, box, facing_right=True):
    """The hen's x (middle of its feet) from its drawn box at scale 1."""
    off = frame_centre_offset(sprites)
    return box.cx - (off if facing_right else -off)


def x_tolerance(sprites, state="idle", edge=32):
    """How far hen_x can be from the hen's true x at scale 1: the content
    of one frame may sit off the frames' mean, and the drawn rectangle is
    snapped to whole pixels."""
    boxes = sprites.frame_boxes.get(state) or [(0, 0, edge, edge)]
    mean = frame_centre_offset(sprites, state, edge)
    return max(abs((b[0] + b[2]) / 2.0 - edge / 2.0 - mean) for b in boxes) + 1.0


def check_distance(what, moved, speed, bounds, tolerance, detail):
    """A distance covered at `speed` over a game time within `bounds`
    (shortest, longest), measured to `tolerance` px."""
    lo, hi = speed * bounds[0] - tolerance, speed * bounds[1] + tolerance
    log("%s: %.1f px, accepted %.1f..%.1f (%.0f px/s over %.3f..%.3f s of game time)" %
        (what, moved, lo, hi, speed, bounds[0], bounds[1]))
    check(lo <= moved <= hi, "%s: %.1f px, expected %.0f px/s over %.3f..%.3f s of game time, so %.1f..%.1f px: %s" %
          (what, moved, speed, bounds[0], bounds[1], lo, hi, detail))


def calm_hen(game, timeout=5.0, newer_than=None):
    """A screenshot with the hen clear of coins and still at scale 1. Retry
    if a coin may have got to it first: one was seen touching the hen, or
    the game had run long enough for one to fall onto it. A hen of another
    size that no coin can have grown (one drawn at the wrong size from the
    start), or any other trouble (a game that stopped presenting, say),
    fails the play at once."""
    looks = []
    try:
        img, sc = game.clean_hen(timeout=timeout, newer_than=newer_than, looks=looks)
    except NoClearView as e:
        raise Retry(str(e))
    ok, want = expect_height(game.sprites, 1, sc.hen)
    if not ok:
        touched = sum(1 for look in looks if look.hen is not None and not look.hen_clean)
        ran = img.taken_at - game.launched_at
        if touched:
            raise Retry("the hen is %d px tall, a coin seen touching it in %d look(s): it seems to have collected "
                        "one" % (sc.hen.height, touched))
        if ran >= COIN_REACHES_HEN:
            raise Retry("the hen is %d px tall after %.2f s of game time, time enough for a coin to fall onto it: "
                        "it seems to have collected one" % (sc.hen.height, ran))
        raise Fail("the hen is %d px tall, expected %s (32 px x scale 1), after at most %.2f s of game time, before "
                   "any coin can reach it: %r" % (sc.hen.height, want, ran, sc.hen))
    return img, sc


def finish(game, what="Escape ended the game"):
    """End the game where the platform can, and check its exit code."""
    code = game.finish()
    if code is not None:
        check(code == 0, "%s with exit code %s" % (what, signal_name(code)))


# ----------------------------------------------------------------------------
# Walking


def check_facing_left(right_mask, img, hen):
    """After a walk to the left, the hen (its Box `hen` in `img`) matches
    the right-facing hen's mask mirrored far better than unmirrored. (Idle
    frames can differ a little from one another, so the two distances are
    compared rather than zero demanded.)"""
    left_mask = mask_of(img, hen)
    d_mirror = mask_distance(left_mask, mirrored(right_mask))
    d_same = mask_distance(left_mask, right_mask)
    check(d_mirror * 2 < d_same, "after walking left the hen does not look mirrored: %d px differ from the "
          "mirrored right-facing hen, %d from the unmirrored one" % (d_mirror, d_same))


# ----------------------------------------------------------------------------
# Coins


# A coin spawns with its centre at y 40 and leaves only by falling out of
# the view or onto the hen, whose hit box's top is at y 574 (scale 1): a
# coin whose centre is above this line is in the view and must be drawn.
COIN_DRAWN_Y = 540


def check_coin_track(sprites, track):
    """What the looks at one falling coin, `track` (a list of (screenshot,
    Box) in the order taken), show of it: it spawned within x 20..980, it is
    drawn twice the height of the coin sheet's frames, it is lower in every
    look, and it fell 200 px/s over the game time between the first look
    and the last."""
    first = track[0][1]
    check(20 - 17 <= first.x0 and first.x1 <= 980 + 17, "coin outside its spawn range: %r" % first)
    # A coin is its 16-px frame scaled by 2: the drawn height is twice the
    # content height of the sheet's frames.
    heights = sprites.heights("coin") or [16]
    drawn = max(c.height for _, c in track)
    check(2 * min(heights) - 1 <= drawn <= 2 * max(heights) + 1,
          "the coin is %d px tall, expected twice the sheet's %r" % (drawn, heights))
    for (a, ca), (b, cb) in zip(track, track[1:]):
        check(cb.cy > ca.cy, "the coin did not fall between the looks at %.3f and %.3f s: y %.1f, then %.1f" %
              (a.taken_at, b.taken_at, ca.cy, cb.cy))
    # Each look's coin is at the place the game put it at a game time in
    # (shown_after, taken_at] of its screenshot; its centre is measured to a
    # pixel (the drawn square is snapped to whole pixels).
    (a, ca), (b, cb) = track[0], track[-1]
    check_distance("the coin fell", cb.cy - ca.cy, FALL_SPEED, (b.shown_after - a.taken_at, b.taken_at - a.shown_after),
                   2.0, "%d looks, %r -> %r" % (len(track), ca, cb))


# The curve file's texts


def curve_text_check(out, present, eol=b"\n"):
    """Check the game's own texts in what it printed, which raylib's INFO
    lines share. With the file: the line "Loading Curve: Grow.curve" and no
    error. Without it: that line directly followed by "Error loading file!"
    with no line end of the game's own: the next bytes are raylib's next log
    line or the end. `eol` is how lines end where the platform prints: on
    Windows the C runtime writes every line end of a text stream as CR LF,
    the game's as well as raylib's."""
    line = b"Loading Curve: Grow.curve" + eol
    check(out.count(line) == 1, "the output holds %d lines %r: %r" % (out.count(line), line, out[-2000:]))
    if eol != b"\n":
        bare = out.replace(eol, b"").count(b"\n")
        check(bare == 0, "%d line(s) of the output end otherwise than with %r: %r" % (bare, eol, out[-2000:]))
    raylib_prefixes = (b"INFO: ", b"WARNING: ", b"ERROR: ", b"DEBUG: ", b"TRACE: ", b"FATAL: ")
    game_text = line if present else line + b"Error loading file!"
    # Apart from the game's own text, the output is raylib's log and nothing else.
    rest = out.replace(game_text, b"", 1)
    stray = [l for l in rest.split(eol) if l and not l.startswith(raylib_prefixes)]
    check(not stray, "the output holds text that is neither the game's nor raylib's log: %r" % stray[:5])
    if present:
        check(b"Error loading file!" not in out, "the output reports an error loading the shipped curve")
    else:
        err = line + b"Error loading file!"
        at = out.find(err)
        check(at >= 0, "the output does not hold %r: %r" % (err, out[-2000:]))
        after = out[at + len(err):]
        check(after == b"" or after.startswith(raylib_prefixes),
              "\"Error loading file!\" is followed by %r, expected raylib's next log line or the end" % after[:40])
        check(out.count(b"Error loading file!") == 1, "the error is reported more than once")
    # The curve is read after the window opens and before the hen's
    # sprites: the line comes before raylib's log of the first sheet.
    sheet = out.find(b"chicken_idle.png")
    if sheet >= 0:
        check(out.find(b"Loading Curve: ") < sheet, "the curve is loaded after the hen's sprites")


# The curve file cases: what the game finds as "Grow.curve", and whether it
# reads it. A platform plays each case it can set up.
CURVE_CASES = {
    "curve_present": ("the shipped file", True),
    "curve_missing": ("no file", False),
    "curve_directory": ("a folder by that name", False),
}


# ----------------------------------------------------------------------------
# The bot: plays the game from the screen alone


# Frames allowed for each coin to come and be caught (45 s at 60 fps).
COIN_WAIT_FRAMES = 2700


def catch_line(scale):
    """The y of a coin's centre when it first touches the hen's hit box: the
    box's top is at 590 - 16 x scale and a coin touches it once its centre is
    16 px above."""
    return HEN_FEET_Y - 16 * scale - 16


class Bot:
    """Walks the hen under falling coins by reading screenshots and holding
    the arrow keys in short, measured pulses (at most the session's
    walk_pulse seconds: a page's screenshot takes longer than a window's, so
    the bot walks further between looks there), then watches the hen grow.

    On a busy machine a key's release can arrive a second or more late, and
    the hen walks on meanwhile; the game does not stop it at the window's
    edges. So when the hen is not in a look, and the last pulse's measured
    length could have carried it out of the window, the bot walks it back to
    the middle before it gives up on seeing it."""

    def __init__(self, game, wild_growth=False):
        self.game = game
        # With a curve that eases far past its anchors, the hen may fill the
        # window or leave it while it grows: then a look without a hen is
        # no failure, and it is taken for the growth having begun.
        self.wild_growth = wild_growth
        self.recent = []  # the last screenshots, for the growth sequence
        self.caught = 0
        self.play = None
        self.landing = []  # (time, x, fall line) of coins seen dropping onto the hen
        self.t_ref = None  # time origin of the fall lines
        self.last_x = None  # the hen's x in the last look that showed it
        self.last_pulse = None  # (+1 right or -1 left, its hold)

    def note_landing(self, img, sc):
        """Remember each coin seen right above the hen, about to land on it
        (within reach of its hit box), to tell later whether a growth could
        have come from more than one coin."""
        hen = sc.hen
        scale = max(1.0, hen.height / float(max(idle_heights(self.game.sprites))))
        now = (img.shown_after + img.taken_at) / 2.0
        if self.t_ref is None:
            self.t_ref = now
        for c in sc.coins:
            if abs(c.cx - hen.cx) < 8 * scale + 16 + 8 and hen.y0 - 120 < c.cy < HEN_FEET_Y:
                # A coin's y less 200 px/s times the time is the same in every
                # look: with its x it tells one coin from another.
                self.landing.append((now, c.cx, c.cy - FALL_SPEED * (now - self.t_ref)))

    def coins_landing_since(self, since):
        """How many different coins were seen landing since `since`."""
        seen = []
        for t, x, y0 in self.landing:
            if t >= since and not any(abs(x - ox) <= 4 and abs(y0 - oy) <= 40 for ox, oy in seen):
                seen.append((x, y0))
        return len(seen)

    def look_once(self):
        # A newer frame than the last look's (a game that stopped presenting
        # fails here).
        img = self.game.screenshot(newer_than=self.recent[-1].started_at if self.recent else None)
        sc = self.game.scene(img)
        self.recent = (self.recent + [img])[-6:]
        if sc.hen is None:
            if self.wild_growth:
                return img, sc
            raise Fail("the bot cannot see the hen: %r" % sc)
        self.note_landing(img, sc)
        # A view of the game in play: the hen and a coin well above it (the
        # last such view before each catch is kept).
        if sc.hen_clean and any(c.cy < sc.hen.y0 - 60 for c in sc.coins):
            self.play = img
        return img, sc

    def look(self):
        for attempt in range(3):
            try:
                img, sc = self.look_once()
            except Fail:
                if attempt == 2 or not self.walk_back():
                    raise
                continue
            if sc.hen is not None:
                self.last_x = sc.hen.cx
            return img, sc

    def walk_back(self):
        """If the last pulse may have taken the hen out of the window, walk
        it back to the middle (by the pulse's measured game time); returns
        whether it did."""
        if self.last_x is None or self.last_pulse is None:
            return False
        sign, hold = self.last_pulse
        lo, hi = hold.game_time(self.game.frames)
        farthest = self.last_x + sign * WALK_SPEED * hi
        if 16 < farthest < WINDOW_SIZE[0] - 16:
            return False
        where = self.last_x + sign * WALK_SPEED * (lo + hi) / 2
        log("the hen is out of sight after %s (%.3f..%.3f s of game time from x %.0f): walking it back from about "
            "x %.0f" % (hold.describe(self.game.frames), lo, hi, self.last_x, where))
        back = -1 if where > 500 else 1
        hold = self.game.hold(RIGHT if back > 0 else LEFT, abs(where - 500) / WALK_SPEED)
        self.last_x, self.last_pulse = where, (back, hold)
        return True

    def pick(self, sc, scale):
        """The coin to go for: the lowest one the hen can still get under before
        it reaches the hen's hit box (catch_line), and that no other coin
        follows closely (two coins caught within one growth would make one
        jump of two sizes, which this play cannot tell from a wrong growth)."""
        catch_y = catch_line(scale)
        reach = 8 * scale + 16 + 40
        best = None
        for c in sc.coins:
            if c.width > 40 or c.cy > catch_y:
                continue
            time_left = (catch_y - c.cy) / FALL_SPEED
            # Reachable: the walk (less the 5 px the bot counts as under
            # the coin) fits in the time left, keeping 0.3 s for seeing and
            # reacting. A coin already above the hen is always kept.
            if abs(c.cx - sc.hen.cx) - 5 > max(0.0, time_left - 0.3) * WALK_SPEED:
                continue
            crowded = any(o is not c and abs(o.cx - c.cx) < reach and abs(o.cy - c.cy) < 1.6 * FALL_SPEED
                          for o in sc.coins)
            if crowded:
                continue
            if best is None or c.cy > best.cy:
                best = c
        return best

    def step_towards(self, x_now, x_goal):
        """One pulse of walking: hold the arrow for the time the distance
        takes at 160 px/s, at most walk_pulse, so the next look comes soon."""
        # Keep the hen inside the window, whatever the coin's x.
        x_goal = min(max(x_goal, 24.0), 976.0)
        err = x_goal - x_now
        if abs(err) <= 5:
            return False
        sign = 1 if err > 0 else -1
        hold = self.game.hold(RIGHT if sign > 0 else LEFT, min(abs(err) / WALK_SPEED, self.game.walk_pulse))
        self.last_pulse = (sign, hold)
        return True

    def dodge(self, sc):
        """While the hen settles, step away from any coin about to land on
        it, so the size measured is that of the one coin caught."""
        hen = sc.hen
        if hen is None:
            return False
        for c in sc.coins:
            near = abs(c.cx - hen.cx) < hen.width / 2 + 40
            if near and hen.y0 - 200 < c.cy < HEN_FEET_Y:
                away = hen.cx + (hen.width / 2 + 60) * (1 if hen.cx >= c.cx else -1)
                if away < 24 or away > 976:
                    away = hen.cx - (away - hen.cx)
                self.step_towards(hen.cx, away)
                return True
        return False

    def collect(self, height_before, scale):
        """Chase coins until the hen has grown; returns the first screenshot
        that shows it grown (the coin was collected by a game time before its
        taken_at) and the screenshots leading up to it."""
        deadline = self.game.frame_count() + COIN_WAIT_FRAMES
        catch_y = catch_line(scale)
        # Grown once taller than any idle frame at this scale: the frames
        # differ by a row or two, which at a large scale is more pixels.
        grown_above = max(height_before, max(idle_heights(self.game.sprites)) * scale) + 8
        while self.game.frame_count() < deadline:
            img, sc = self.look()
            if sc.hen is None or sc.hen_clean and sc.hen.height > grown_above:
                self.game.release_all()
                if self.play is not None:
                    self.game.save(self.play, "play%d" % self.caught)
                    self.play = None
                self.caught += 1
                return img, list(self.recent)
            coin = self.pick(sc, scale)
            landing = [c for c in sc.coins if catch_y - 80 < c.cy < catch_y + 30 and
                       abs(c.cx - sc.hen.cx) < 8 * scale + 10]
            if landing or not sc.hen_clean:
                # A coin well inside the catch (hit box half-width 8 x scale
                # plus the coin's 16) is about to land, or is touching the
                # hen: stand still and look as often as possible, which also
                # films the growth closely.
                pass
            elif coin is not None:
                self.step_towards(sc.hen.cx, coin.cx)
            else:
                # Wait in the middle, where most of the field is in reach.
                if not self.step_towards(sc.hen.cx, 500.0):
                    time.sleep(0.05)
        raise Fail("no coin was caught within %d frames (hen at scale %d)" % (COIN_WAIT_FRAMES, scale))

    def settle(self, until):
        """Screenshots until `until` (the session's clock), dodging coins;
        returns them."""
        frames = []
        while self.game.now() < until:
            img, sc = self.look()
            frames.append(img)
            self.dodge(sc)
        return frames


# A curve whose first half overflows single precision: the first anchor
# stands at y -3e38 with its right handle 3e38 further down. While a growth is
# in that half the eased value runs from the most negative floats up to 1, so
# the hen's scale is vastly negative. The hen is drawn and hit-tested at the
# magnitude of its scale: far larger than the window, it catches every coin in
# the window while that half lasts, each one 2 more on the target. The second
# half holds y at 1, so every growth still ends at its target, and the hen
# stands on its feet line again at 32 px times an odd scale.
OVERFLOWING_CURVE = b"0 -3e38 0 -3e38\n0 0 0.5 1 0 0\n0 0 1 1 0 0\n"
# The largest scale at which the settled hen still shows whole: its drawn
# rows at scale 19 reach up to about y 20, and at scale 21 past the window's top.
WILD_SCALE_LIMIT = 19


def wild_scale(sprites, least, box):
    """The odd scale from `least` up that the settled hen's height shows, or
    None."""
    for scale in range(least, WILD_SCALE_LIMIT + 1, 2):
        if expect_height(sprites, scale, box, tolerance=4)[0]:
            return scale
    return None


def clean_hen_after(game, n, when, wild, what=""):
    """A clear view of the hen newer than `when`; a NoClearView fails the
    play, except after a wild growth: a hen grown by many coins at once is
    wide, and coins in front of it can hide it for seconds, so then it is
    another game."""
    try:
        return game.clean_hen(timeout=5.0, newer_than=when)
    except NoClearView as e:
        if wild:
            raise Retry("%safter coin %d: %s" % (what, n, e))
        raise Fail("%safter coin %d: %s" % (what, n, e))
    except HarnessError as e:
        raise Fail("%safter coin %d: %s" % (what, n, e))


