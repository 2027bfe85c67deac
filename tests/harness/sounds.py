"""Hearing the game's sounds in a recording (pulse.py's track): which of
its known sounds play, where each begins and how loud, and anything else
that is not silence.

The recording holds the game's own sounds, scaled by its volume and mixed
where they overlap, in silence: pulse.py's sink plays them at their own
rate and format, so each is a scaled copy of its file. hear() finds them:

  1. the track is cut into windows of WINDOW frames, and runs of windows
     louder than QUIET (with gaps of less than GAP frames closed) are the
     places where something sounds;
  2. in each place, the sound that explains most of it is the known sound
     and the frame at which its normalised cross-correlation with the
     track is highest, taken when that is above MATCH; it is subtracted
     at its gain, and the search goes on in what is left, so that
     overlapping sounds are told apart;
  3. what is left louder than QUIET once nothing more matches is an
     unknown sound.

A known sound cut off by the end of the track still matches by its part
inside it. Silence is exactly zero in a recording of the null sink, so
QUIET (-60 dBFS) is far above it and far below any of the game's sounds.
"""

import wave

import numpy
import scipy.signal

from .checks import Fail, check

# 5 ms windows at 44.1 kHz.
WINDOW = 220
# A window louder than this (RMS, full scale 1.0) is not silence: -60 dBFS.
QUIET = 0.001
# Quieter stretches shorter than this (frames, 50 ms) do not part one place from the next.
GAP = 2205
# The least normalised cross-correlation at which a known sound is taken to
# be there: two equally loud sounds overlapping still give each about 0.7,
# and a sound against another, or against noise, about 1 / sqrt(frames).
MATCH = 0.5
# How well each sound found must match its place less the other sounds
# found there: a scaled copy of its file matches to within the 16-bit
# rounding, about 1.0.
ACCEPT = 0.9
# What may be left while a sound found sounds, and NEAR windows (20 ms)
# either side, against its loudest window: -14 dB.
LEFTOVER = 0.2
NEAR = 4
# A sound whose player fell behind is placed again in blocks of PIECE frames
# (5 ms), each where it matches to PIECE_MATCH, within MOST_SHIFT frames
# (0.3 s) of where the whole sound fits best.
PIECE = 220
PIECE_MATCH = 0.95
MOST_SHIFT = 13230
# Sounds looked for in one place at most, a bound on the search.
MOST_IN_ONE_PLACE = 32


def read_wav(path):
    """(rate, frames): a WAV file's frames as float32 in -1..1, its
    channels averaged (8, 16 or 32-bit integer PCM)."""
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        data = w.readframes(w.getnframes())
    if width == 1:
        samples = (numpy.frombuffer(data, dtype=numpy.uint8).astype(numpy.float32) - 128.0) / 128.0
    elif width in (2, 4):
        kind = "<i2" if width == 2 else "<i4"
        samples = numpy.frombuffer(data, dtype=kind).astype(numpy.float32) / float(1 << (8 * width - 1))
    else:
        raise ValueError("%s: %d-byte samples are not read here" % (path, width))
    return rate, samples.reshape(-1, channels).mean(axis=1)


class Heard:
    """A known sound found in the track: its name, the frame where it
    begins (the first frame of its file), its gain against its file, how
    well it matched (normalised cross-correlation, up to 1), and by how
    many frames it came through longer (a player that fell behind and left
    gaps in it) or shorter (one that skipped some of it) than its file."""

    def __init__(self, name, start, length, gain, match, shift=0):
        self.name, self.start, self.length, self.gain, self.match = name, start, length, gain, match
        self.shift = shift

    @property
    def end(self):
        return self.start + self.length + self.shift

    def at(self, rate):
        return self.start / float(rate)

    def __repr__(self):
        return "Heard(%s at frame %d, gain %.3f, match %.3f)" % (self.name, self.start, self.gain, self.match)


class Unknown:
    """Something louder than QUIET that no known sound explains: frames
    [start, end) and its loudest window's RMS."""

    def __init__(self, start, end, rms):
        self.start, self.end, self.rms = start, end, rms

    def __repr__(self):
        return "Unknown(frames %d..%d, RMS %.4f)" % (self.start, self.end, self.rms)


class Hearing:
    """What hear() found: `heard` (Heard, by start) and `unknown` (Unknown)."""

    def __init__(self, heard, unknown, rate):
        self.heard = heard
        self.unknown = unknown
        self.rate = rate

    def named(self, name):
        return [h for h in self.heard if h.name == name]

    def describe(self):
        parts = ["%s at %.3f s (gain %.2f, match %.2f%s)" %
                 (h.name, h.start / float(self.rate), h.gain, h.match,
                  ", %+.1f ms in stretches" % (1000.0 * h.shift / self.rate) if h.shift else "") for h in self.heard]
        parts += ["an unknown sound at %.3f..%.3f s (RMS %.4f)" % (u.start / float(self.rate), u.end / float(self.rate),
                                                                    u.rms) for u in self.unknown]
        return "; ".join(parts) if parts else "silence"


def window_rms(track):
    """The RMS of each WINDOW frames of the track (the last one partial)."""
    n = len(track)
    padded = numpy.zeros(-(-n // WINDOW) * WINDOW, dtype=numpy.float64)
    padded[:n] = track
    return numpy.sqrt((padded.reshape(-1, WINDOW) ** 2).mean(axis=1))


def places(track):
    """[start, end) frames of the runs of loud windows, gaps under GAP closed."""
    loud = numpy.flatnonzero(window_rms(track) > QUIET)
    if not loud.size:
        return []
    runs = []
    start = prev = int(loud[0])
    for w in loud[1:].tolist():
        if (w - prev - 1) * WINDOW >= GAP:
            runs.append((start * WINDOW, min(len(track), (prev + 1) * WINDOW)))
            start = w
        prev = w
    runs.append((start * WINDOW, min(len(track), (prev + 1) * WINDOW)))
    return runs


def best_match(part, sound):
    """(frame, <part, sound>, normalised correlation) where `sound` fits
    `part` best, the frame counted in `part` and possibly before its start
    or running past its end (only the overlap counts)."""
    n = len(sound)
    corr = scipy.signal.correlate(part, sound, mode="full", method="fft")
    # The energy of the track under each placement of the sound (the
    # placement at lag k covers part[k - n + 1 .. k]).
    power = numpy.concatenate(([0.0], numpy.cumsum(part.astype(numpy.float64) ** 2)))
    ends = numpy.arange(len(corr)) + 1
    hi = numpy.minimum(ends, len(part))
    lo = numpy.maximum(ends - n, 0)
    under = power[hi] - power[lo]
    score = corr / numpy.sqrt(numpy.maximum(under, 1e-20) * float(numpy.dot(sound, sound)))
    # Placements over (near) silence have no meaning.
    score[under < QUIET ** 2 * n * 0.01] = 0.0
    k = int(numpy.argmax(corr * (score >= MATCH)))
    return k - n + 1, float(corr[k]), float(score[k])


def placed(sound, start, lo, hi):
    """`sound` begun at frame `start`, as frames lo..hi (hi excluded) of a track."""
    column = numpy.zeros(hi - lo)
    first, last = max(lo, start), min(hi, start + len(sound))
    if first < last:
        column[first - lo:last - lo] = sound[first - start:last - start]
    return column


def own_match(rest, gain, column):
    """How well a sound found, as placed (`column`) at `gain`, matches what
    is left of its place once the other sounds found there are taken out
    (`rest` is what is left once all of them are): the normalised
    correlation over the frames it covers."""
    span = numpy.flatnonzero(column)
    if not span.size:
        return 0.0
    own = (rest + gain * column)[span[0]:span[-1] + 1]
    mine = column[span[0]:span[-1] + 1]
    return float(numpy.dot(own, mine) / numpy.sqrt(max(float(numpy.dot(own, own)) * float(numpy.dot(mine, mine)),
                                                         1e-30)))


def fit(base, columns):
    """The gains of `columns` (the sounds as placed) that best make up
    `base`, least squares, all at once."""
    matrix = numpy.stack(columns, axis=1)
    return numpy.linalg.lstsq(matrix, base, rcond=None)[0]


class Placing:
    """One sound found in a place: its name, the track frame where its first
    frame sounds, how it sounds there (`column`, frames lo..hi of the track
    at gain 1), and the frames by which its player fell behind (gaps of
    silence inside it) or skipped ahead (stretches of it lost), all told."""

    def __init__(self, name, start, column, shift=0):
        self.name, self.start, self.column, self.shift = name, start, column, shift


def broken_up(own, sound, start, lo, gain):
    """`sound` found whole at track frame `start` in a place that begins at
    frame `lo`, placed again stretch by stretch, as a player that fell
    behind plays it: runs of it each at an offset of its own from `start`,
    with gaps of silence between them where the player was late, or frames
    of it lost where it skipped ahead. Each PIECE frames of it loud enough
    to tell are placed where they match `own` (the place less the other
    sounds found there) best, within MOST_SHIFT; a block across the change
    from one offset to the next is split where the two offsets explain it
    best. Returns a Placing, or None when a block loud enough matches
    nowhere, or its blocks are not in their order in the track."""
    n = len(sound)
    offsets = []  # per block: its offset, "quiet" or None (it matches nowhere)
    for j in range(0, n, PIECE):
        block = sound[j:j + PIECE]
        if numpy.sqrt(numpy.mean(block ** 2)) * gain < 4 * QUIET:
            offsets.append("quiet")
            continue
        first = start - lo + j - MOST_SHIFT
        window = numpy.zeros(len(block) + 2 * MOST_SHIFT)
        a, b = max(0, first), min(len(own), first + len(window))
        if a < b:
            window[a - first:b - first] = own[a:b]
        corr = scipy.signal.correlate(window, block, mode="valid", method="fft")
        power = numpy.concatenate(([0.0], numpy.cumsum(window ** 2)))
        under = power[len(block):] - power[:-len(block)]
        score = corr / numpy.sqrt(numpy.maximum(under, 1e-20) * float(numpy.dot(block, block)))
        score[under < QUIET ** 2 * len(block)] = 0.0
        best = int(numpy.argmax(score))
        offsets.append(best - MOST_SHIFT if score[best] >= PIECE_MATCH else None)
    placed_at = [(j, d) for j, d in enumerate(offsets) if d not in ("quiet", None)]
    if not placed_at:
        return None
    # Runs: [first block, last block, offset], in the sound's order.
    runs = []
    for j, d in placed_at:
        if runs and runs[-1][2] == d:
            runs[-1][1] = j
        else:
            runs.append([j, j, d])
    if len(runs) > 1:
        # A lone block at an offset of its own is one across a change that
        # matched a stretch of a tone a period or two off: it is split too.
        for a0, a1, d in runs:
            if a0 == a1:
                offsets[a0] = None
        runs = [r for r in runs if r[0] != r[1]]
        if not runs:
            return None
    for (a0, a1, da), (b0, b1, db) in zip(runs, runs[1:]):
        # The next run follows in the track, and between them no more blocks
        # match nowhere than the two across the change and those lost.
        unplaced = sum(offsets[k] is None for k in range(a1 + 1, b0))
        if (b0 * PIECE + db) <= (a1 * PIECE + da) or unplaced > 2 + max(0, da - db) // PIECE:
            return None
    if any(offsets[k] is None for k in list(range(runs[0][0])) + list(range(runs[-1][1] + 1, len(offsets)))):
        return None
    # Each frame of the sound at its run's offset; between two runs the
    # change falls at the frame that leaves the least error.
    where = numpy.full(n, runs[0][2], dtype=numpy.int64)
    keep = numpy.ones(n, dtype=bool)
    for (a0, a1, da), (b0, b1, db) in zip(runs, runs[1:]):
        m0, m1 = (a1 + 1) * PIECE, min(n, b0 * PIECE)
        frames = numpy.arange(m0, m1)
        lost = max(0, da - db)  # frames of the sound skipped at the change

        def error(offset):
            at = start - lo + frames + offset
            inside = (at >= 0) & (at < len(own))
            got = numpy.where(inside, own[numpy.clip(at, 0, len(own) - 1)], 0.0)
            return (got - gain * sound[m0:m1]) ** 2

        before = numpy.concatenate(([0.0], numpy.cumsum(error(da))))
        after = numpy.concatenate(([0.0], numpy.cumsum(error(db)[::-1])))[::-1]
        # A change at frame k: frames m0..k at da, k + lost.. at db.
        ks = numpy.arange(0, max(1, len(frames) - lost + 1))
        cost = before[ks] + after[numpy.minimum(ks + lost, len(frames))]
        k = m0 + int(ks[int(numpy.argmin(cost))])
        where[k:] = db
        keep[k:k + lost] = False
    at = start + numpy.arange(n) + where
    column = numpy.zeros(len(own))
    inside = keep & (at >= lo) & (at < lo + len(own))
    column[at[inside] - lo] = sound[inside]
    return Placing(None, int(start + where[0]), column, int(where[-1] - where[0]))


def hear(track, sounds, rate):
    """Find `sounds` ({name: frames}, each at the track's rate) in `track`;
    returns a Hearing."""
    heard, unknown = [], []
    longest = max(len(s) for s in sounds.values()) + MOST_SHIFT
    energy = {name: float(numpy.dot(s, s)) for name, s in sounds.items()}
    # The sounds found so far, as they sound in the track: one found from a
    # place may reach into the next.
    explained = numpy.zeros(len(track))
    for a, b in places(track):
        # Room for the sounds that begin before the place or run past it.
        lo, hi = max(0, a - longest), min(len(track), b + longest)
        base = track[lo:hi] - explained[lo:hi]

        def loud(rest):
            return (window_rms(rest[a - lo:b - lo]) > QUIET).any()

        found = []
        rest, gains = base, numpy.zeros(0)

        def refit():
            g = fit(base, [f.column for f in found]) if found else numpy.zeros(0)
            return base - (numpy.dot(numpy.stack([f.column for f in found], axis=1), g) if found else 0.0), g

        def in_stretches(k):
            """Place found[k] again stretch by stretch (broken_up), if that
            leaves less unexplained: a sound whose player fell behind came
            through with gaps, or with some of it lost."""
            nonlocal rest, gains
            f = found[k]
            again = broken_up(rest + gains[k] * f.column, sounds[f.name], f.start, lo, gains[k])
            if again is None:
                return
            before = float(numpy.dot(rest, rest))
            found[k] = Placing(f.name, again.start, again.column, again.shift)
            rest, gains = refit()
            if float(numpy.dot(rest, rest)) >= before:
                found[k] = f
                rest, gains = refit()

        for _ in range(MOST_IN_ONE_PLACE):
            if not loud(rest):
                break
            best = None
            for name, s in sounds.items():
                start, corr, score = best_match(rest, s)
                if score >= MATCH and corr > 0 and (best is None or corr * corr / energy[name] > best[0]):
                    best = (corr * corr / energy[name], name, lo + start)
            # Nothing more matches, or only a sound already found, a frame or
            # two off (what is left of it after the fit is no sound).
            if best is None or any(f.name == best[1] and abs(f.start - best[2]) <= 2 for f in found):
                break
            new = Placing(best[1], best[2], placed(sounds[best[1]], best[2], lo, hi))
            found.append(new)
            # All the gains fitted again together, so that overlapping sounds
            # share the place as they do in the track.
            rest, gains = refit()
            while len(found) > 1 and (gains <= 0).any():
                found = [f for f, g in zip(found, gains) if g > 0]
                rest, gains = refit()
            # What a sound that came through in stretches leaves is no other
            # sound: it is placed so before the search goes on.
            if loud(rest) and new in found:
                in_stretches(found.index(new))
        if found and loud(rest):
            for k in numpy.argsort(-gains):
                in_stretches(int(k))
        # Each sound found must match what the place holds less the others
        # well (ACCEPT): a sound of no file can resemble one in parts (a tone
        # at the chime's pitch), which then explain it only poorly.
        while found:
            matches = [own_match(rest, g, f.column) for f, g in zip(found, gains)]
            worst = int(numpy.argmin(matches))
            if matches[worst] >= ACCEPT and (gains > 0).all():
                break
            del found[worst]
            rest, gains = refit()
        mine = numpy.zeros(hi - lo)
        for f, g in zip(found, gains):
            mine += g * f.column
            match = own_match(rest, g, f.column)
            heard.append(Heard(f.name, f.start, len(sounds[f.name]), float(g), match, f.shift))
        explained[lo:hi] += mine
        # What is left: silence, or while a sound found sounds (and NEAR
        # windows either side), no more than LEFTOVER of its loudest window
        # (a player that fell behind leaves a few frames at each of its
        # gaps that no stretch of the sound explains exactly).
        left = window_rms(rest[a - lo:b - lo])
        level = numpy.zeros(len(left))
        for f, g in zip(found, gains):
            own = window_rms(g * f.column[a - lo:b - lo])
            during = numpy.flatnonzero(own > 0)
            if during.size:
                first, last = max(0, during[0] - NEAR), during[-1] + NEAR + 1
                level[first:last] = numpy.maximum(level[first:last], own.max())
        over = numpy.flatnonzero(left > numpy.maximum(QUIET, LEFTOVER * level))
        if over.size:
            unknown.append(Unknown(a + int(over[0]) * WINDOW, min(b, a + (int(over[-1]) + 1) * WINDOW),
                                   float(left.max())))
    heard.sort(key=lambda h: h.start)
    return Hearing(heard, unknown, rate)


def silent(track, start, end):
    """Whether frames [start, end) of the track are silence (every window
    under QUIET); the loudest window's RMS when they are not, else None."""
    rms = window_rms(track[max(0, start):max(0, end)])
    return None if not rms.size or rms.max() <= QUIET else float(rms.max())


# ----------------------------------------------------------------------------
# Judging what was heard


class Window:
    """Where a sound `name` may begin: frames lo..hi of the track (both
    included), and what it stands for, for the messages."""

    def __init__(self, name, lo, hi, what):
        self.name, self.lo, self.hi, self.what = name, lo, hi, what

    def holds(self, heard):
        return heard.name == self.name and self.lo <= heard.start <= self.hi

    def describe(self, rate):
        return "%s (a %s beginning at %.3f..%.3f s)" % (self.what, self.name, self.lo / float(rate),
                                                      self.hi / float(rate))


def judge(hearing, expected=(), allowed=()):
    """Fail unless each Window of `expected` holds exactly one heard sound
    (of its name, beginning in it), every other sound heard begins in a
    Window of `allowed`, and nothing unknown was heard. Returns the sound
    heard in each expected window, in their order."""
    rate = hearing.rate
    check(not hearing.unknown, "the recording holds sounds that are neither of the game's: %s (all heard: %s)" %
          (", ".join("%.3f..%.3f s (RMS %.4f)" % (u.start / float(rate), u.end / float(rate), u.rms)
                     for u in hearing.unknown), hearing.describe()))
    found = []
    for window in expected:
        inside = [h for h in hearing.heard if window.holds(h)]
        check(len(inside) == 1, "%d sounds where %s was expected: %s (all heard: %s)" %
              (len(inside), window.describe(rate), inside, hearing.describe()))
        check(not any(inside[0] is f for f in found), "one %s heard for two windows: %s and another before it" %
              (inside[0], window.describe(rate)))
        found.append(inside[0])
    for h in hearing.heard:
        if any(h is f for f in found) or any(w.holds(h) for w in allowed):
            continue
        raise Fail("a %s began at %.3f s, where none may: expected only %s (all heard: %s)" %
                   (h.name, h.start / float(rate),
                    "; ".join(w.describe(rate) for w in list(expected) + list(allowed)) or "silence",
                    hearing.describe()))
    return found
