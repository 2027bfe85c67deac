"""The sound effects in assets/ against what the game needs of them.

raylib's WAV loader reads plain 16-bit PCM; the game plays the chime on every coin
and the swish on every punch, so each must be short, well below full scale, and
start and end on silence (a sound that starts or stops on a non-zero sample
clicks, every time). The chime's two tones must rise, and the swish must be
noise, not a tone. The files must also be exactly what tools/sounds/make_sounds.py
writes.

Each measure is a small function returning the problems it finds, and each is
tried on hand-made sounds that should fail it (and on some that should pass), so
a broken measure cannot pass everything.
"""

import io
import os
import struct
import wave

import numpy
import pytest

import make_sounds

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(REPO, "assets")

RATE = 44100
FULL_SCALE = 32768
# file, shortest and longest length in seconds
SOUNDS = [
    ("chime.wav", 0.15, 0.3),
    ("swish.wav", 0.10, 0.3),
]
SOUND_IDS = [name for name, _, _ in SOUNDS]

# The peak belongs around -6 dBFS: room for two sounds at once, discreet enough to
# be heard many times a minute.
PEAK_DBFS = (-7.0, -5.0)
# A flat top: this many samples in a row within one step of the peak.
FLAT_TOP = 3
# The fades are looked at over this much of each end...
EDGE_SECONDS = 0.005
# ...where the step from one sample to the next may grow by at most this much per
# sample away from the edge (a smooth fade starts with steps of almost nothing; a
# sound that starts at full swing starts with a step of thousands).
EDGE_STEP_GROWTH = 40
# The loudness, RMS over windows of this length (silence before and after)...
ENVELOPE_WINDOW = 0.002
# ...changes between neighbouring windows by at most this share of its loudest
# window: a bell's strike rises over a few windows, a click or a dropout in one.
ENVELOPE_JUMP = 0.75
# Inside a tone, the second difference (how sharply the wave bends from one sample to
# the next) stays below this share of full scale: the chime's partials, up to 4 kHz and
# the top one faint, bend it by about 0.05 at most; a note cut off or struck on a
# non-zero sample bends it by the whole jump.
TONE_BEND = 0.1
# Spectral flatness (geometric over arithmetic mean of the power spectrum) over the
# band where the sounds live: near 0.56 for white noise, near 0 for tones.
FLATNESS_BAND = (200.0, 8000.0)
NOISE_FLATNESS = 0.1
TONE_FLATNESS = 0.01


# ----------------------------------------------------------------------------
# Reading the files


def chunks_of(data):
    """[(id, body)] of a RIFF WAVE file's chunks; ValueError if it is not one."""
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    size, = struct.unpack("<I", data[4:8])
    if size != len(data) - 8:
        raise ValueError(f"the RIFF size says {size} bytes, the file holds {len(data) - 8}")
    chunks = []
    offset = 12
    while offset < len(data):
        if offset + 8 > len(data):
            raise ValueError("a chunk header is cut short")
        name, length = struct.unpack("<4sI", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if len(body) != length:
            raise ValueError(f"chunk {name!r} is cut short")
        chunks.append((name, body))
        offset += 8 + length + (length & 1)
    return chunks


def format_problems(data):
    """What keeps the bytes from being the plain 16-bit mono 44.1 kHz PCM WAV the
    game loads: RIFF, a 16-byte fmt chunk and a data chunk, nothing else."""
    try:
        chunks = chunks_of(data)
    except ValueError as error:
        return [str(error)]
    names = [name for name, _ in chunks]
    if names != [b"fmt ", b"data"]:
        return [f"chunks {names}, not fmt and data alone"]
    fmt, body = chunks[0][1], chunks[1][1]
    if len(fmt) != 16:
        return [f"a {len(fmt)}-byte fmt chunk, not plain PCM's 16"]
    tag, channels, rate, byte_rate, align, bits = struct.unpack("<HHIIHH", fmt)
    problems = []
    for what, found, wanted in (("format tag", tag, 1), ("channels", channels, 1),
                                ("sample rate", rate, RATE), ("bits", bits, 16),
                                ("block align", align, 2), ("byte rate", byte_rate, 2 * RATE)):
        if found != wanted:
            problems.append(f"{what} {found}, not {wanted}")
    if len(body) % 2:
        problems.append("the data is not a whole number of samples")
    return problems


def samples_of(data):
    """The samples of a WAV as a float array, read by Python's own wave module."""
    with wave.open(io.BytesIO(data), "rb") as stream:
        assert (stream.getnchannels(), stream.getsampwidth()) == (1, 2)
        return numpy.frombuffer(stream.readframes(stream.getnframes()), "<i2").astype(numpy.float64)


def read_asset(name):
    with open(os.path.join(ASSETS, name), "rb") as stream:
        return stream.read()


# ----------------------------------------------------------------------------
# The measures, each on a float array of 16-bit sample values


def dbfs(value):
    return 20.0 * numpy.log10(value / FULL_SCALE) if value > 0 else -numpy.inf


def peak_dbfs(samples):
    return dbfs(numpy.max(numpy.abs(samples)))


def rms_dbfs(samples):
    return dbfs(numpy.sqrt(numpy.mean(samples ** 2)))


def length_problems(samples, shortest, longest):
    seconds = len(samples) / RATE
    if not shortest <= seconds <= longest:
        return [f"{seconds:.3f} s long, not {shortest}-{longest} s"]
    return []


def level_problems(samples):
    problems = []
    peak = peak_dbfs(samples)
    if not PEAK_DBFS[0] <= peak <= PEAK_DBFS[1]:
        problems.append(f"peak at {peak:.2f} dBFS, not {PEAK_DBFS[0]} to {PEAK_DBFS[1]}")
    if numpy.any(samples >= FULL_SCALE - 1) or numpy.any(samples <= -FULL_SCALE):
        problems.append("samples at full scale")
    # Clipping below full scale (a limiter, a saturating sum) leaves flat tops at the peak.
    near_peak = numpy.abs(samples) >= numpy.max(numpy.abs(samples)) - 1
    run = longest = 0
    for flag in near_peak:
        run = run + 1 if flag else 0
        longest = max(longest, run)
    if longest >= FLAT_TOP:
        problems.append(f"a flat top: {longest} samples in a row at the peak")
    return problems


def click_problems(samples):
    """The sound starts and ends on 0 and its steps grow gently near both ends."""
    problems = []
    if samples[0] != 0 or samples[-1] != 0:
        problems.append(f"first and last samples {samples[0]:.0f} and {samples[-1]:.0f}, not 0")
    count = int(EDGE_SECONDS * RATE)
    allowed = EDGE_STEP_GROWTH * numpy.arange(1, count + 1)
    for where, end in (("start", samples[:count + 1]), ("end", samples[::-1][:count + 1])):
        steps = numpy.abs(numpy.diff(end))
        over = numpy.nonzero(steps > allowed[:len(steps)])[0]
        if len(over):
            index = over[0]
            problems.append(f"a step of {steps[index]:.0f} {index} samples from the {where}, "
                            f"more than {allowed[index]}")
    return problems


def envelope(samples):
    """RMS over consecutive windows, with a silent window before and after."""
    width = int(round(ENVELOPE_WINDOW * RATE))
    whole = len(samples) // width * width
    windows = samples[:whole].reshape(-1, width)
    levels = list(numpy.sqrt(numpy.mean(windows ** 2, axis=1)))
    if whole < len(samples):
        levels.append(numpy.sqrt(numpy.mean(samples[whole:] ** 2)))
    return numpy.array([0.0] + levels + [0.0])


def envelope_problems(samples):
    levels = envelope(samples)
    jumps = numpy.abs(numpy.diff(levels)) / numpy.max(levels)
    worst = int(numpy.argmax(jumps))
    if jumps[worst] > ENVELOPE_JUMP:
        return [f"the loudness jumps by {jumps[worst]:.2f} of its top "
                f"at {worst * ENVELOPE_WINDOW * 1000:.0f} ms"]
    return []


def bend_problems(samples):
    """No sudden jump inside a tonal sound (noise bends sharply all the time)."""
    bends = numpy.abs(numpy.diff(samples, 2))
    worst = int(numpy.argmax(bends))
    if bends[worst] > TONE_BEND * FULL_SCALE:
        return [f"a bend of {bends[worst]:.0f} at {(worst + 1) / RATE * 1000:.1f} ms: a click"]
    return []


def dominant_hz(samples):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.argmax(spectrum) * RATE / len(samples)


def rise_problems(samples):
    """The strongest frequency of the second half is above the first half's."""
    half = len(samples) // 2
    first, second = dominant_hz(samples[:half]), dominant_hz(samples[half:])
    # More than a semitone up, so a single tone cannot pass on a bin's rounding.
    if not second > first * 2 ** (1 / 12):
        return [f"the tone goes from {first:.0f} Hz to {second:.0f} Hz, it does not rise"]
    return []


def flatness(samples):
    power = numpy.abs(numpy.fft.rfft(samples)) ** 2
    frequencies = numpy.fft.rfftfreq(len(samples), 1.0 / RATE)
    band = power[(frequencies >= FLATNESS_BAND[0]) & (frequencies <= FLATNESS_BAND[1])]
    band = numpy.maximum(band, 1e-12)
    return float(numpy.exp(numpy.mean(numpy.log(band))) / numpy.mean(band))


def noise_problems(samples):
    value = flatness(samples)
    if value < NOISE_FLATNESS:
        return [f"spectral flatness {value:.4f}: a tone, not noise"]
    return []


# ----------------------------------------------------------------------------
# The files


def test_assets_are_what_the_script_writes(tmp_path):
    """The files are make_sounds.py's output, the same bytes on every run."""
    for run in ("first", "second"):
        out = tmp_path / run
        assert make_sounds.main(["--out", str(out)]) == 0
        assert sorted(os.listdir(out)) == sorted(SOUND_IDS)
    for name in SOUND_IDS:
        written = (tmp_path / "first" / name).read_bytes()
        assert (tmp_path / "second" / name).read_bytes() == written, "%s: output varies" % name
        assert read_asset(name) == written, "%s: run tools/sounds/make_sounds.py" % name


@pytest.mark.parametrize("name", SOUND_IDS)
def test_plain_pcm_wav(name):
    assert format_problems(read_asset(name)) == []


@pytest.mark.parametrize("name, shortest, longest", SOUNDS, ids=SOUND_IDS)
def test_length(name, shortest, longest):
    assert length_problems(samples_of(read_asset(name)), shortest, longest) == []


@pytest.mark.parametrize("check", [level_problems, click_problems, envelope_problems],
                         ids=["level", "clicks", "envelope"])
@pytest.mark.parametrize("name", SOUND_IDS)
def test_level_and_smoothness(name, check):
    assert check(samples_of(read_asset(name))) == []


@pytest.mark.parametrize("check", [rise_problems, bend_problems], ids=["rises", "no click inside"])
def test_chime(check):
    assert check(samples_of(read_asset("chime.wav"))) == []


@pytest.mark.parametrize("name, noisy", [("swish.wav", True), ("chime.wav", False)])
def test_swish_is_noise_and_chime_is_tones(name, noisy):
    value = flatness(samples_of(read_asset(name)))
    if noisy:
        assert value >= NOISE_FLATNESS
    else:
        assert value <= TONE_FLATNESS


# ----------------------------------------------------------------------------
# The measures on hand-made sounds


def tone(*notes, level=0.5, phase=0.0):
    """Notes (frequency, seconds) one after the other, each at level of full scale."""
    parts = []
    for frequency, seconds in notes:
        t = numpy.arange(int(seconds * RATE)) / RATE
        parts.append(level * FULL_SCALE * numpy.sin(2 * numpy.pi * frequency * t + phase))
    return numpy.concatenate(parts)


def faded(signal, fade_in=0.005, fade_out=0.02):
    """Raised-cosine fades, written out here rather than taken from the script."""
    signal = signal.copy()
    for seconds, where in ((fade_in, slice(None)), (fade_out, slice(None, None, -1))):
        count = int(seconds * RATE)
        if count:
            ramp = 0.5 - 0.5 * numpy.cos(numpy.pi * numpy.arange(count) / (count - 1))
            signal[where][:count] *= ramp
    return signal


def pcm(signal, clip=FULL_SCALE):
    return numpy.clip(numpy.rint(signal), -clip, min(clip, FULL_SCALE - 1))


def dropout(signal):
    signal = signal.copy()
    signal[len(signal) // 2:len(signal) // 2 + int(0.01 * RATE)] = 0
    return signal


def white_noise():
    return pcm(faded(numpy.random.default_rng(7).uniform(-16384, 16384, int(0.2 * RATE))))


def spike(signal):
    signal = signal.copy()
    signal[len(signal) // 3] += 4000
    return signal


# Near B5 and E6, whole numbers of cycles in 0.1 s: a note of that length ends on a
# zero crossing.
B5, E6 = 980.0, 1320.0
GOOD_CHIME = pcm(faded(tone((B5, 0.1), (E6, 0.1))))
# The same two notes, the first stopped dead and the second struck on its trough.
HARD_CHANGE = pcm(numpy.concatenate([faded(tone((B5, 0.1)), fade_out=0),
                                     faded(tone((E6, 0.1), phase=-numpy.pi / 2), fade_in=0)]))


@pytest.mark.parametrize("check, samples, fails", [
    pytest.param(level_problems, GOOD_CHIME, False, id="a faded tone at -6 dBFS has a good level"),
    pytest.param(click_problems, GOOD_CHIME, False, id="a faded tone does not click"),
    pytest.param(envelope_problems, GOOD_CHIME, False, id="a faded tone has a smooth envelope"),
    pytest.param(rise_problems, GOOD_CHIME, False, id="B5 then E6 rises"),
    pytest.param(bend_problems, GOOD_CHIME, False, id="two tones joined on a zero crossing"),
    pytest.param(noise_problems, white_noise(), False, id="white noise is noise"),
    pytest.param(level_problems, pcm(faded(tone((B5, 0.2), level=1.5))), True,
                 id="clipped at full scale"),
    pytest.param(level_problems, pcm(faded(tone((B5, 0.2), level=1.0)), clip=16384), True,
                 id="flat tops at -6 dBFS"),
    pytest.param(level_problems, pcm(faded(tone((B5, 0.2), level=0.25))), True, id="too quiet"),
    pytest.param(level_problems, pcm(faded(tone((B5, 0.2), level=0.9))), True, id="too loud"),
    pytest.param(click_problems, pcm(faded(tone((B5, 0.2), phase=numpy.pi / 2), fade_in=0)), True,
                 id="a sudden start on the crest"),
    pytest.param(click_problems, pcm(faded(tone((B5, 0.2)), fade_in=0)), True,
                 id="a sudden start at a zero crossing"),
    pytest.param(click_problems, pcm(faded(tone((B5, 0.2), phase=0.3), fade_out=0)), True,
                 id="cut off at the end"),
    pytest.param(click_problems, pcm(faded(tone((B5, 0.2)), fade_in=0.0005)), True,
                 id="a fade-in too short to hear as one"),
    pytest.param(envelope_problems, pcm(faded(tone((B5, 0.2), phase=numpy.pi / 2), fade_in=0)), True,
                 id="a sudden start in the envelope"),
    pytest.param(envelope_problems, dropout(GOOD_CHIME), True, id="a dropout in the middle"),
    pytest.param(rise_problems, pcm(faded(tone((E6, 0.1), (B5, 0.1)))), True, id="E6 then B5 falls"),
    pytest.param(rise_problems, pcm(faded(tone((B5, 0.2)))), True, id="one tone does not rise"),
    pytest.param(bend_problems, HARD_CHANGE, True, id="a note struck on its trough"),
    pytest.param(bend_problems, spike(GOOD_CHIME), True, id="a click inside a tone"),
    pytest.param(noise_problems, GOOD_CHIME, True, id="two tones are not noise"),
])
def test_measures_on_made_sounds(check, samples, fails):
    problems = check(samples)
    assert bool(problems) == fails, problems


@pytest.mark.parametrize("seconds, fails", [(0.2, False), (0.05, True), (0.5, True)])
def test_length_measure(seconds, fails):
    assert bool(length_problems(numpy.zeros(int(seconds * RATE)), 0.15, 0.3)) == fails


def riff(*chunks):
    body = b"WAVE" + b"".join(struct.pack("<4sI", name, len(data)) + data + b"\0" * (len(data) & 1)
                              for name, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag=1, channels=1, rate=RATE, bits=16, extra=b""):
    align = channels * bits // 8
    return b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra


DATA = (b"data", bytes(200))


@pytest.mark.parametrize("data, fails", [
    pytest.param(make_sounds.encode_wav(numpy.zeros(100, "<i2")), False, id="the script's own writer"),
    pytest.param(riff(fmt(), DATA), False, id="plain PCM"),
    pytest.param(riff(fmt(channels=2), DATA), True, id="stereo"),
    pytest.param(riff(fmt(bits=8), DATA), True, id="8-bit"),
    pytest.param(riff(fmt(rate=22050), DATA), True, id="22 050 Hz"),
    pytest.param(riff(fmt(tag=3, bits=32), DATA), True, id="float"),
    pytest.param(riff(fmt(tag=0xFFFE, extra=b"\x16\0" + bytes(22)), DATA), True, id="extensible"),
    pytest.param(riff(fmt(), (b"LIST", b"INFOISFT\x04\0\0\0abc\0"), DATA), True, id="a LIST chunk"),
    pytest.param(riff(fmt(), DATA, (b"cue ", bytes(4))), True, id="a chunk after the data"),
    pytest.param(riff(DATA), True, id="no fmt chunk"),
    pytest.param(riff(fmt(), DATA)[:-10], True, id="cut short"),
    pytest.param(b"RIFX" + riff(fmt(), DATA)[4:], True, id="big-endian RIFX"),
    pytest.param(riff(fmt(), (b"data", bytes(201))), True, id="half a sample"),
])
def test_format_measure(data, fails):
    assert bool(format_problems(data)) == fails
