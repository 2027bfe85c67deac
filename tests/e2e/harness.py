"""Drive the real Vorrindel game under Xvfb: real key events, real pixels.

Python 3 standard library only; the X tools are Xvfb, xdotool, xwininfo and
ImageMagick's import. A Windows build of the game runs under Wine
(GameSession(..., launcher=WineLauncher(...)); see WineLauncher for what
differs there).

Typical use:

    with harness.GameSession(binary, assets_dir) as game:   # waits for the first drawn frame
        game.focus()
        shot = game.screenshot()
        scene = game.scene(shot)
        walk = game.hold("Right", 1.0)
        after = game.screenshot(newer_than=walk.released[1])
        code = game.quit()          # Escape, then wait for the exit code

Every wait is bounded and fails with a HarnessError that says what it waited
for; GameSession.__exit__ kills the game and the X server on every path.

Time. The game moves everything by the real length of the previous frame
and reads the keys once a frame, at the end of it; the machine may be busy,
so frames, xdotool and import can all take long. A test therefore never
judges by the time it slept, only by times it measured:
  - every key event is sent between two clock readings (key_down, key_up);
  - every frame the game presents is timed by the X server (frame_counter);
  - a screenshot shows the game as its clock stood at some time in
    (img.shown_after, img.taken_at];
  - screenshot(newer_than=t) waits for two frames presented after t first,
    so the one it shows has seen everything sent before t;
  - KeyHold.game_time bounds the game time during which a key was seen held.
"""

import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

from frame_counter import MS, FrameCounter

BACKGROUND = (227, 220, 194)
WINDOW_TITLE = "Vorrindel"
WINDOW_SIZE = (1000, 600)
# The hen stands on y = screen height - 10; its drawn box ends just above.
HEN_FEET_Y = 590
HEN_START_X = 333
# The game's own rates, per second of its clock.
WALK_SPEED = 160.0  # px, the hen
FALL_SPEED = 200.0  # px, coins
PUNCH_SECONDS = 0.8
GROWTH_SECONDS = 0.75
# Coins spawn with their centre at y 40 and x 20..980 and are 32 px square,
# and they only fall: no coin is ever drawn above this row or within this
# many columns of the window's sides.
COIN_TOP = 24
COIN_SIDE = 4
ASSET_NAMES = ("chicken_idle.png", "chicken_run.png", "chicken_punch.png", "coin.png", "Grow.curve")


class HarnessError(Exception):
    """A bounded wait ran out or an X tool failed; the message says which."""


class NoClearView(HarnessError):
    """No screenshot showed the hen clear of every coin in time."""


def tools_missing():
    """Names of the X tools this harness needs that are not on PATH."""
    return [t for t in ("Xvfb", "xdotool", "xwininfo", "import") if shutil.which(t) is None]


def log(*parts):
    print("[e2e %7.2f]" % (time.monotonic() - _T0), *parts, flush=True)


_T0 = time.monotonic()


# ----------------------------------------------------------------------------
# Images


class Image:
    """An RGB picture: width, height and a bytes object of packed RGB rows."""

    def __init__(self, width, height, rgb, taken_at=None):
        self.width = width
        self.height = height
        self.rgb = rgb
        # time.monotonic() when the grab began and finished (None for decoded
        # files), and a time before the game clock of the frame it shows
        # (None when unknown); see GameSession.screenshot.
        self.started_at = None
        self.taken_at = taken_at
        self.shown_after = None

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return (self.rgb[i], self.rgb[i + 1], self.rgb[i + 2])

    def crop(self, x0, y0, x1, y1):
        """The part [x0, x1) x [y0, y1), clipped to the picture."""
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        rows = [self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3] for y in range(y0, y1)]
        part = Image(max(0, x1 - x0), max(0, y1 - y0), b"".join(rows), self.taken_at)
        part.started_at, part.shown_after = self.started_at, self.shown_after
        return part

    def count_colour(self, colour):
        """How many pixels have exactly this colour."""
        r, g, b = colour
        pattern = bytes((r, g, b))
        rgb = self.rgb
        return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] == pattern)

    def save_png(self, path):
        write_png(path, self.width, self.height, self.rgb)


def parse_ppm(data):
    """Decode a binary PPM (P6), 8 or 16 bits per sample, into an Image."""
    if data[:2] != b"P6":
        raise HarnessError("not a P6 PPM (starts with %r)" % data[:16])
    fields = []
    pos = 2
    while len(fields) < 3:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1  # the single white space after maxval
    width, height, maxval = fields
    if maxval < 256:
        rgb = data[pos:pos + width * height * 3]
    else:
        words = data[pos:pos + width * height * 6]
        rgb = bytes(words[0::2])  # high byte of each big-endian sample
    if len(rgb) != width * height * 3:
        raise HarnessError("PPM too short: %d of %d bytes" % (len(rgb), width * height * 3))
    return Image(width, height, rgb)


def write_png(path, width, height, rgb):
    """Write packed RGB rows as an 8-bit RGB PNG."""
    stride = width * 3
    raw = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def read_png_rgba(path):
    """Decode an 8-bit, non-interlaced PNG (grey, RGB, palette, grey+alpha or
    RGBA) into (width, height, list of rows of (r, g, b, a)). Returns None when
    the file is missing or is not such a PNG: sprite tests use broken files."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            return None
        pos = 8
        idat = []
        palette = []
        trns = b""
        width = height = depth = ctype = interlace = None
        while pos + 8 <= len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            body = data[pos + 8:pos + 8 + length]
            pos += 12 + length
            if kind == b"IHDR":
                width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            elif kind == b"PLTE":
                palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
            elif kind == b"tRNS":
                trns = body
            elif kind == b"IDAT":
                idat.append(body)
            elif kind == b"IEND":
                break
        if width is None or depth != 8 or interlace != 0 or ctype not in (0, 2, 3, 4, 6):
            return None
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
        raw = zlib.decompress(b"".join(idat))
        stride = width * channels
        rows = []
        prev = bytearray(stride)
        p = 0
        for _ in range(height):
            ftype = raw[p]
            line = bytearray(raw[p + 1:p + 1 + stride])
            p += 1 + stride
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                if ftype == 1:
                    line[i] = (line[i] + a) & 255
                elif ftype == 2:
                    line[i] = (line[i] + b) & 255
                elif ftype == 3:
                    line[i] = (line[i] + ((a + b) >> 1)) & 255
                elif ftype == 4:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                    line[i] = (line[i] + pred) & 255
            rows.append(line)
            prev = line
        out = []
        for line in rows:
            row = []
            for x in range(width):
                px = line[x * channels:(x + 1) * channels]
                if ctype == 0:
                    row.append((px[0], px[0], px[0], 255))
                elif ctype == 2:
                    row.append((px[0], px[1], px[2], 255))
                elif ctype == 3:
                    r, g, b = palette[px[0]]
                    row.append((r, g, b, trns[px[0]] if px[0] < len(trns) else 255))
                elif ctype == 4:
                    row.append((px[0], px[0], px[0], px[1]))
                else:
                    row.append(tuple(px))
            out.append(row)
        return width, height, out
    except (OSError, zlib.error, struct.error, IndexError, ValueError):
        return None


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
            w, h, rows = png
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


# ----------------------------------------------------------------------------
# Finding things on screen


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


# ----------------------------------------------------------------------------
# X server and game processes


def _run(cmd, env, timeout, check=True):
    try:
        p = subprocess.run(cmd, env=env, timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise HarnessError("%s did not finish within %.1f s" % (" ".join(cmd), timeout))
    if check and p.returncode != 0:
        raise HarnessError("%s failed with code %d: %s" % (" ".join(cmd), p.returncode,
                                                           p.stderr.decode(errors="replace").strip()))
    return p


def _die_with_parent():
    """preexec_fn for children: have the kernel send SIGTERM to the child when
    the test process dies, however it dies (a CTest timeout kills it with
    SIGKILL, and then no finally block runs)."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def _kill(proc, name, grace=3.0):
    """Stop a child process: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.terminate()
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        log("%s ignored SIGTERM, killing it" % name)
        proc.kill()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            log("%s (pid %d) did not die" % (name, proc.pid))
    except ProcessLookupError:
        pass


class Xvfb:
    """A private X server on a free display number (Xvfb picks it and reports
    it through -displayfd), so parallel tests never share a display."""

    def __init__(self, width=1280, height=800, timeout=15.0):
        self.size = (width, height)
        self.timeout = timeout
        self.proc = None
        self.display = None
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                preexec_fn=_die_with_parent)
            os.close(write_fd)
            write_fd = None
            number = b""
            deadline = time.monotonic() + self.timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessError("Xvfb did not report its display within %.0f s" % self.timeout)
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        err = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
                        raise HarnessError("Xvfb exited before reporting a display: %s" % err.strip()[-500:])
                    number += chunk
        finally:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        self.env["DISPLAY"] = self.display
        self.env.pop("XAUTHORITY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        log("Xvfb up on display %s (pid %d)" % (self.display, self.proc.pid))
        return self

    def stop(self):
        _kill(self.proc, "Xvfb")
        if self.proc is not None and self.proc.stderr:
            self.proc.stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


# ----------------------------------------------------------------------------
# Launchers: how the game's process is started and how it and what it started
# are ended


class NativeLauncher:
    """Starts the game's executable itself."""

    # How the game's and raylib's lines end on the standard output.
    line_end = b"\n"
    # Bounds (s) on the waits for the window to appear and for the game to
    # end after Escape.
    window_timeout = 30.0
    exit_timeout = 10.0

    def prepare(self, tmp):
        """Make what the game needs to start, in the session's folder `tmp`."""

    def command(self, binary):
        return [binary]

    def env(self, env):
        return env

    def drawn_window(self, session):
        """The X window the game presents its frames into: its own."""
        return session.window

    def exit_code(self, proc):
        """The exit code of the game's process, which has ended."""
        return proc.returncode

    def end(self, proc):
        """Stop the game if it still runs, and everything it started; called
        before the X server stops."""
        _kill(proc, "game")


class WineLauncher:
    """Starts a Windows build of the game under Wine, through wine_run.sh
    (the script that runs the build's Windows test programs and sets Wine's
    environment), in a Wine prefix of the session's own, copied from
    `template` (a prefix made once for the build folder; see
    make_wine_prefix). A prefix of its own gives the session a wineserver of
    its own, so that ending it waits for no other test and no test sees
    another's registry.

    Where Wine differs from a native run, and what the session does:
      - The exit status of Wine's loader is not reliably the game's exit
        code (see report_exit.c): the game runs as the child of
        report_exit.exe, which writes the code the game returned to a file,
        and exit_code() reads it from there.
      - Wine draws the frames into an X window inside the game's top-level
        window; the presents are counted there (drawn_window). What
        frame_counter says of presents and polls holds as on Linux: Wine's
        OpenGL is the machine's Mesa, in the game's process, presenting
        through MIT-SHM and waiting for the server as for a native game, and
        Wine's X driver reads the key events when the game polls its window
        messages, once a frame.
      - Wine starts processes of its own for a prefix (wineserver,
        services.exe, explorer.exe, ...) that outlive the game, and some hold
        X connections to the session's display: end() kills all of them and
        waits until they are gone, and only then may the X server stop (one
        stopped under Wine's feet has left the next game's window black).
      - Every line end on the game's standard output is CR LF (line_end).
      - Starting and closing take longer (window_timeout, exit_timeout)."""

    line_end = b"\r\n"
    # Wine starts its own processes before the game's window can appear, and
    # takes about 2 s to close that window (in the game's CloseWindow) before
    # the game ends.
    window_timeout = 60.0
    exit_timeout = 30.0
    # Windows' own program files in a prefix, 670 of its 700 MB: Wine only
    # ever reads them (a run writes nothing in a prefix but the registry
    # files), so a session's prefix shares them with the template through
    # hard links and copies only the rest. Copying them too would write
    # 700 MB per session, and a dozen sessions doing that at once stall the
    # whole machine on its disk.
    SHARED = (os.path.join("drive_c", "windows", "system32"), os.path.join("drive_c", "windows", "winsxs"))

    def __init__(self, wine_run, wine64, template, report_exit):
        self.wine_run = os.path.abspath(wine_run)
        self.wine64 = os.path.abspath(wine64)
        self.template = os.path.abspath(template)
        self.report_exit = os.path.abspath(report_exit)
        self.wineserver = wineserver_beside(self.wine64)
        self.folder = None
        self.prefix = None
        self.code_file = None

    def prepare(self, tmp):
        if not os.path.isfile(os.path.join(self.template, "system.reg")):
            raise HarnessError("there is no Wine prefix at %s to copy (e2e_tests.py wine_prefix makes it)" %
                               self.template)
        # Beside the template, on its file system, for the hard links.
        sessions = self.template + ".sessions"
        os.makedirs(sessions, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="session-", dir=sessions)
        self.prefix = os.path.join(self.folder, "prefix")
        self.code_file = os.path.join(tmp, "exit-code")

        def link_or_copy(src, dst):
            if os.path.relpath(src, self.template).startswith(tuple(d + os.sep for d in self.SHARED)):
                os.link(src, dst)
            else:
                shutil.copy2(src, dst)

        shutil.copytree(self.template, self.prefix, symlinks=True, copy_function=link_or_copy)

    def command(self, binary):
        return [self.wine_run, self.prefix, self.report_exit, windows_path(self.code_file), windows_path(binary)]

    def env(self, env):
        env = dict(env)
        env["WINE64"] = self.wine64
        return env

    def exit_code(self, proc):
        """The exit code the game returned, as report_exit.exe wrote it; the
        loader's own status when there is none (the game, or report_exit.exe,
        was killed)."""
        try:
            with open(self.code_file) as f:
                code = int(f.read())
        except (OSError, ValueError):
            return proc.returncode
        # An NTSTATUS such as 0xC0000005 (a crash) reads as negative, as
        # a native program killed by a signal does.
        return code - (1 << 32) if code >= 1 << 31 else code

    def drawn_window(self, session, timeout=10.0):
        """Wine draws the game's OpenGL frames into an X window of its own
        inside the game's top-level window (the Win32 client area), not into
        the top-level. The top-level reports that drawing too (DAMAGE counts
        what its children draw), but would also report any drawing of
        Wine's own on it; the child has nothing but the game's buffer swaps,
        so the presents are counted there. Wine makes it before it maps the
        top-level, so it is there once the window is found."""
        deadline = time.monotonic() + timeout
        while True:
            out = session.x("xwininfo", "-children", "-id", str(session.window)).stdout.decode()
            for line in out.splitlines():
                words = line.split()
                if not words or not words[0].startswith("0x"):
                    continue
                size = next((w.split("+")[0] for w in words if "x" in w and "+" in w and w[0].isdigit()), "")
                if size == "%dx%d" % session.size:
                    child = int(words[0], 16)
                    log("Wine draws into X window %d inside the game's window" % child)
                    return child
            if time.monotonic() > deadline:
                raise HarnessError("no child window of the game's size inside window %d within %.0f s:\n%s" %
                                   (session.window, timeout, out))
            time.sleep(0.1)

    def processes(self):
        """Pids of the live processes that run with this prefix."""
        mark = b"\0WINEPREFIX=" + os.fsencode(self.prefix) + b"\0"
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read()
            except OSError:
                continue  # gone, or not ours
            # A zombie's environment reads empty: it runs nothing any more.
            if mark in b"\0" + environ:
                found.append(int(pid))
        return found

    def end(self, proc, timeout=30.0):
        if self.prefix is None or not os.path.isdir(self.prefix):
            return  # never started, or ended already
        env = dict(os.environ)
        env["WINEPREFIX"] = self.prefix
        try:
            # The game, if it still runs, and Wine's own processes of the
            # prefix (which would end by themselves only some seconds after
            # the game): all ended by the prefix's wineserver.
            _run([self.wineserver, "-k"], env, timeout, check=False)
            if proc is not None:
                try:
                    proc.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    log("the game (pid %d) outlived wineserver -k; killing it" % proc.pid)
                    _kill(proc, "game")
            _run([self.wineserver, "-w"], env, timeout, check=False)
            # Processes of the prefix that its server no longer knew of would
            # still hold the display: kill them, wait until they are gone,
            # and fail the session, as it left something running.
            left = self.processes()
            if left:
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                deadline = time.monotonic() + timeout
                while self.processes() and time.monotonic() < deadline:
                    time.sleep(0.05)
                raise HarnessError("Wine processes of prefix %s still ran after wineserver -k and -w: %s" %
                                   (self.prefix, left))
            log("Wine's processes of the prefix ended")
            self.remove_server_folder()
        finally:
            if os.environ.get("VORRINDEL_E2E_KEEP") is None:
                shutil.rmtree(self.folder, ignore_errors=True)

    def remove_server_folder(self):
        """Remove the folder, named after the prefix's device and inode,
        where its wineserver kept its lock (and its socket while it ran),
        which Wine leaves behind: one per session would pile up. It is
        /tmp/.wine-UID/server-DEV-INODE, or with Debian's Wine
        /tmp/NAME/server-DEV-INODE, NAME read from the prefix's file
        "wineserver". Only a folder that holds nothing but the lock goes."""
        st = os.stat(self.prefix)
        bases = ["/tmp/.wine-%d" % os.getuid()]
        try:
            with open(os.path.join(self.prefix, "wineserver")) as f:
                bases.append(os.path.join("/tmp", f.read().strip()))
        except OSError:
            pass
        for base in bases:
            folder = os.path.join(base, "server-%x-%x" % (st.st_dev, st.st_ino))
            try:
                if os.listdir(folder) == ["lock"]:
                    shutil.rmtree(folder)
            except OSError:
                pass


def wineserver_beside(wine64):
    """The wineserver of the Wine whose 64-bit loader is `wine64`: the one
    beside it, where wine_run.sh looks for it too."""
    return os.path.join(os.path.dirname(os.path.abspath(wine64)), "wineserver")


def windows_path(path):
    """How a Windows program under Wine names a file of this machine: drive
    Z: of every Wine prefix is the root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_wine_prefix(wine_run, wine64, prefix, timeout=300.0):
    """Make the Wine prefix that WineLauncher sessions copy, or bring it up
    to date: wine_run.sh makes it when it is missing, and starting a program
    in it makes Wine update it if Wine itself changed since (which every copy
    would otherwise do again at its game's start). Returns once the prefix's
    wineserver has ended, so that no copy catches it half written. Without
    a display: a Wine dialog must not pop up on the user's screen."""
    env = dict(os.environ)
    env["WINE64"] = os.path.abspath(wine64)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
        env.pop(name, None)
    p = _run([os.path.abspath(wine_run), os.path.abspath(prefix), "cmd.exe", "/c", "exit 0"], env, timeout,
             check=False)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    _run([wineserver_beside(wine64), "-w"], env, timeout)
    if p.returncode != 0:
        raise HarnessError("a program in the Wine prefix %s ended with code %d: %s" %
                           (prefix, p.returncode, (p.stdout + p.stderr).decode(errors="replace").strip()[-2000:]))


def prepare_workdir(assets_dir, dest, omit=(), replace=None):
    """Fill `dest` with the game's assets from `assets_dir`, leaving out the
    names in `omit` and writing `replace[name]` (bytes) instead of the file
    for the names given there."""
    replace = replace or {}
    os.makedirs(dest, exist_ok=True)
    for name in ASSET_NAMES:
        if name in omit:
            continue
        target = os.path.join(dest, name)
        if name in replace:
            with open(target, "wb") as f:
                f.write(replace[name])
        elif os.path.exists(os.path.join(assets_dir, name)):
            shutil.copyfile(os.path.join(assets_dir, name), target)
    for name, data in replace.items():
        if name not in ASSET_NAMES:
            with open(os.path.join(dest, name), "wb") as f:
                f.write(data)
    return dest


class KeyHold:
    """A key held down and let go: `pressed` and `released` are the
    (before, after) clock readings around the calls that sent the press and
    the release (GameSession.key_down, key_up)."""

    def __init__(self, key, pressed, released):
        self.key = key
        self.pressed = pressed
        self.released = released

    def game_time(self, frames):
        """(shortest, longest) game time during which the game saw the key
        down: the sum of the frame times of the frames that saw it, so a walk
        moves the hen WALK_SPEED times that far.

        Frame j moves by the time from the poll before frame j - 1 to the
        poll before frame j, so the frames that saw the key down together
        move by the time from the last poll before the press arrived to the
        last poll before the release arrived. Each of those polls comes after
        the second-to-last present before its event was sent (frame_counter)
        and before the event arrived, which was within its clock readings."""
        (p0, p1), (r0, r1) = self.pressed, self.released
        before_press, before_release = frames.before(p0, 2), frames.before(r0, 2)
        if before_press is None or before_release is None:
            raise HarnessError("no frames were counted before %s was pressed and released" % self.key)
        shortest = (r0 - p1) - (r1 - before_release)
        longest = (r1 - p0) + (p1 - before_press)
        return shortest, longest

    def __repr__(self):
        return "KeyHold(%s, pressed %.3f..%.3f, released %.3f..%.3f)" % ((self.key,) + self.pressed + self.released)


class GameSession:
    """One run of the game on its own Xvfb, in its own working directory.

    binary: path of the built `vorrindel`. assets_dir: where the shipped
    assets are (used for the working directory and for sprite colours).
    omit / replace: see prepare_workdir. workdir: use this prepared folder
    instead (then omit/replace are ignored). artifacts: a folder for
    screenshots (save()). name: prefix of the saved files. launcher: how
    the game is started and ended (NativeLauncher when None; WineLauncher
    runs a Windows build under Wine).

    The game's stdout and stderr go to files (never a pipe that could fill
    up); read them with stdout() / stderr().

    start() returns only once the window shows a frame the game drew (see
    not_drawn_reason) and the frame counter `frames` has timed two presents,
    so no test can look at the window before the game has drawn in it."""

    def __init__(self, binary, assets_dir, omit=(), replace=None, workdir=None, artifacts=None, name="game",
                 window_timeout=None, frame_timeout=30.0, launcher=None):
        self.binary = os.path.abspath(binary)
        self.launcher = launcher if launcher is not None else NativeLauncher()
        if window_timeout is None:
            window_timeout = self.launcher.window_timeout
        self.assets_dir = os.path.abspath(assets_dir)
        self.omit = omit
        self.replace = replace
        self.given_workdir = workdir
        self.artifacts = artifacts
        self.name = name
        self.window_timeout = window_timeout
        self.frame_timeout = frame_timeout
        self.frames = None
        self.xvfb = None
        self.proc = None
        self.tmp = None
        self.workdir = None
        self.window = None
        self.origin = (0, 0)
        self.size = None
        self.held = set()
        self.sprites = SpriteInfo(self.assets_dir)
        self.returncode = None

    # -- lifetime --

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="vorrindel-e2e-")
        if self.given_workdir:
            self.workdir = self.given_workdir
        else:
            self.workdir = prepare_workdir(self.assets_dir, os.path.join(self.tmp, "work"), self.omit, self.replace)
        self.launcher.prepare(self.tmp)
        self.xvfb = Xvfb().start()
        self._out = open(os.path.join(self.tmp, "stdout"), "wb")
        self._err = open(os.path.join(self.tmp, "stderr"), "wb")
        self.proc = subprocess.Popen(self.launcher.command(self.binary), cwd=self.workdir,
                                     env=self.launcher.env(self.xvfb.env), stdin=subprocess.DEVNULL, stdout=self._out,
                                     stderr=self._err, preexec_fn=_die_with_parent)
        log("game started (pid %d) in %s" % (self.proc.pid, self.workdir))
        self.window = self.find_window(self.window_timeout)
        self.geometry()
        self.frames = FrameCounter(self.xvfb.display, self.launcher.drawn_window(self)).start()
        self.wait_first_frame(self.frame_timeout)
        return self

    def wait_first_frame(self, timeout):
        """Screenshots until one is a frame the game drew and two presents
        were timed; returns that screenshot. The window is mapped before the
        game's first frame reaches it."""
        sprites = self.sprites if self.shipped("chicken_idle.png") else None
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                self.returncode = self.exit_code()
                raise HarnessError("the game exited (code %s) before its first frame" % self.returncode)
            img = self.screenshot()
            reason = not_drawn_reason(img, sprites)
            if reason is None and self.frames.events < 2:
                reason = "%d frame(s) presented" % self.frames.events
            if reason is None:
                log("first frame shown (%d presented)" % self.frames.events)
                return img
            if time.monotonic() > deadline:
                self.save(img, "no-frame")
                raise HarnessError("the window showed no frame drawn by the game within %.0f s; last screenshot: %s" %
                                   (timeout, reason))
            time.sleep(0.05)

    def shipped(self, name):
        """Whether the working directory holds the shipped file `name`."""
        try:
            with open(os.path.join(self.workdir, name), "rb") as a, open(os.path.join(self.assets_dir, name), "rb") as b:
                return a.read() == b.read()
        except OSError:
            return False

    def stop(self):
        """Release held keys, end the game if it still runs and whatever it
        started, stop Xvfb and remove the temporary folder. Safe to call more
        than once."""
        try:
            if self.proc is not None and self.proc.poll() is None and self.xvfb is not None:
                for key in list(self.held):
                    try:
                        self.key_up(key)
                    except HarnessError:
                        pass
        finally:
            try:
                if self.proc is not None:
                    if self.proc.poll() is None:
                        log("game still running at teardown; killing it")
                    self.launcher.end(self.proc)
                    if self.returncode is None:
                        self.returncode = self.exit_code()
            finally:
                self._stop_x()

    def _stop_x(self):
        """The rest of stop(), once the game and what it started are gone."""
        try:
            for f in (getattr(self, "_out", None), getattr(self, "_err", None)):
                if f:
                    f.close()
            if self.frames is not None:
                self.frames.stop()
            if self.xvfb is not None:
                self.xvfb.stop()
        finally:
            if self.tmp and os.environ.get("VORRINDEL_E2E_KEEP") is None:
                # Keep the game's output readable after stop().
                self._stdout_cache = self._read("stdout")
                self._stderr_cache = self._read("stderr")
                shutil.rmtree(self.tmp, ignore_errors=True)
                self.tmp = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.dump_output()
            self.stop()
            raise

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.dump_output()
        self.stop()
        return False

    def _read(self, which):
        cache = getattr(self, "_%s_cache" % which, None)
        if cache is not None:
            return cache
        if not self.tmp:
            return b""
        try:
            with open(os.path.join(self.tmp, which), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def stdout(self):
        """Everything the game wrote to stdout so far (bytes)."""
        return self._read("stdout")

    def stderr(self):
        return self._read("stderr")

    def dump_output(self, limit=4000):
        """Print the tail of the game's output; used when a test fails."""
        for which in ("stdout", "stderr"):
            data = self._read(which)
            if data:
                log("game %s (last %d bytes):\n%s" % (which, limit, data[-limit:].decode(errors="replace")))
        if self.proc is not None and self.proc.poll() is not None:
            log("game exit code: %s" % self.exit_code())

    # -- X helpers --

    def x(self, *args, timeout=10.0, check=True):
        """Run an X tool on this session's display; returns CompletedProcess."""
        return _run(list(args), self.xvfb.env, timeout, check)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def exit_code(self):
        """The game's exit code once it ended (negative: the signal that
        killed it), else None."""
        return None if self.proc.poll() is None else self.launcher.exit_code(self.proc)

    def find_window(self, timeout=30.0):
        """Wait for the game's window (titled exactly "Vorrindel") to be
        mapped and return its id."""
        deadline = time.monotonic() + timeout
        while True:
            if not self.alive():
                self.returncode = self.exit_code()
                raise HarnessError("the game exited (code %s) before its window appeared" % self.returncode)
            p = _run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE], self.xvfb.env, 10.0,
                     check=False)
            ids = p.stdout.split()
            if ids:
                window = int(ids[0])
                log("window %d found" % window)
                return window
            if time.monotonic() > deadline:
                raise HarnessError("no visible window titled %r within %.0f s" % (WINDOW_TITLE, timeout))
            time.sleep(0.1)

    def window_name(self):
        return self.x("xdotool", "getwindowname", str(self.window)).stdout.decode().strip()

    def geometry(self):
        """Ask xwininfo for the window's absolute position and size; returns
        dict(x, y, width, height) and remembers them."""
        out = self.x("xwininfo", "-id", str(self.window)).stdout.decode()
        info = {}
        for line in out.splitlines():
            line = line.strip()
            for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"), ("Width:", "width"),
                              ("Height:", "height")):
                if line.startswith(key):
                    info[name] = int(line[len(key):].strip())
        if len(info) != 4:
            raise HarnessError("could not read the window geometry from xwininfo:\n" + out)
        self.origin = (info["x"], info["y"])
        self.size = (info["width"], info["height"])
        return info

    def focus(self):
        """Give the game's window the keyboard focus (there is no window
        manager, so nobody else does); waits until the server confirms."""
        self.x("xdotool", "windowfocus", "--sync", str(self.window), timeout=10.0)

    def key_down(self, key):
        """Press and keep holding a key (xdotool key name: Right, Left, space,
        Escape). XTEST events go to the focused window. Returns the clock
        readings (before, after) around the call: the game's X connection
        has the event from some time in between on (xdotool's closing round
        trip)."""
        t0 = time.monotonic()
        self.x("xdotool", "keydown", key)
        self.held.add(key)
        return t0, time.monotonic()

    def key_up(self, key):
        t0 = time.monotonic()
        self.x("xdotool", "keyup", key)
        self.held.discard(key)
        return t0, time.monotonic()

    def release_all(self):
        for key in list(self.held):
            self.key_up(key)

    def hold(self, key, seconds):
        """Hold a key for `seconds`, and at least until a frame has seen it
        down (a press and a release that land between two polls are never
        seen by IsKeyDown); returns a KeyHold."""
        pressed = self.key_down(key)
        try:
            time.sleep(max(0.0, seconds))
            self.wait_frames(pressed[1])
        finally:
            released = self.key_up(key)
        return KeyHold(key, pressed, released)

    def tap(self, key, seconds=0.1):
        """Press and release a key, held `seconds` and until a frame saw it."""
        return self.hold(key, seconds)

    def wait_frames(self, since, count=2, timeout=15.0):
        """Wait until the game has presented `count` frames after `since` (a
        time.monotonic() reading); returns the time of the last of them. The
        second of two such frames was updated from a poll after `since`."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.frames.wait(since, count, min(0.5, max(0.0, deadline - time.monotonic())))
            if found is not None:
                return found
            if not self.alive():
                raise HarnessError("the game exited (code %s) while waiting for a frame" % self.exit_code())
            if time.monotonic() >= deadline:
                raise HarnessError("the game presented fewer than %d frames in %.0f s" % (count, timeout))

    # -- pixels --

    def screenshot(self, root=False, newer_than=None):
        """Grab the game window (or the whole screen with root=True) as an
        Image. The frame it shows was updated from a poll at some time in
        (img.shown_after, img.taken_at]: after the second-to-last frame
        presented before the grab began (frame_counter), and before the grab
        returned. With newer_than, first wait until two frames were presented
        after that time, so shown_after is later than it."""
        if newer_than is not None:
            self.wait_frames(newer_than)
        target = "root" if root else str(self.window)
        started = time.monotonic()
        p = self.x("import", "-window", target, "-depth", "8", "ppm:-", timeout=15.0)
        img = parse_ppm(p.stdout)
        img.taken_at = time.monotonic()
        img.started_at = started
        if self.frames is not None:
            # A millisecond off for the server's timestamps' resolution.
            img.shown_after = self.frames.before(started - MS, 2)
        return img

    def scene(self, img=None):
        """Find the hen and the coins in a screenshot (a new one if None)."""
        return find_scene(img if img is not None else self.screenshot(), self.sprites)

    def clean_hen(self, timeout=5.0, settle=None, newer_than=None):
        """Screenshots until one shows the hen clear of every coin; returns
        (image, scene). `settle`, if given, is a predicate on the hen's Box
        that must also hold; newer_than as for screenshot (the timeout counts
        from the first screenshot)."""
        if newer_than is not None:
            self.wait_frames(newer_than)
        deadline = time.monotonic() + timeout
        last = None
        while True:
            img = self.screenshot(newer_than=newer_than)
            sc = self.scene(img)
            last = sc
            if sc.hen is not None and sc.hen_clean and (settle is None or settle(sc.hen)):
                return img, sc
            if time.monotonic() > deadline:
                raise NoClearView("no clear view of the hen within %.0f s; last scene: %r" % (timeout, last))
            time.sleep(0.05)

    def save(self, img, label):
        """Save a screenshot into the artifacts folder as <name>-<label>.png."""
        if not self.artifacts:
            return None
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, "%s-%s.png" % (self.name, label))
        img.save_png(path)
        return path

    # -- ending --

    def wait_exit(self, timeout=None):
        """Wait for the game to end; returns its exit code."""
        if timeout is None:
            timeout = self.launcher.exit_timeout
        try:
            self.proc.wait(timeout=timeout)
            self.returncode = self.exit_code()
        except subprocess.TimeoutExpired:
            raise HarnessError("the game did not exit within %.0f s" % timeout)
        return self.returncode

    def quit(self, timeout=None, release=True):
        """Press Escape (raylib's exit key) and return the exit code; first
        let go of the held keys unless `release` is False. raylib closes on
        the press event itself, however short, so this waits for no frame
        (the game may present none after it)."""
        if release:
            self.release_all()
        self.focus()
        self.key_down("Escape")
        time.sleep(0.05)
        self.key_up("Escape")
        return self.wait_exit(timeout)


def exit_on_sigterm():
    """Turn SIGTERM into SystemExit so that GameSession's cleanup runs."""

    def handler(signum, frame):
        raise SystemExit("terminated by signal %d" % signum)

    signal.signal(signal.SIGTERM, handler)


def signal_name(code):
    if code is not None and code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            pass
    return str(code)
