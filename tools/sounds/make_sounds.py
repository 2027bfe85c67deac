#!/usr/bin/python3
"""Synthesises the game's two sound effects.

    /usr/bin/python3 tools/sounds/make_sounds.py     rewrite chime.wav and swish.wav in assets/
        --out DIR                             write them into DIR instead

    chime.wav  a coin is collected: two short bell tones, the second a fourth
               above the first (B5 then E6)
    swish.wav  the hen punches: a puff of noise through a band-pass filter whose
               centre sweeps downwards

Both are 16-bit mono PCM at 44 100 Hz, their peak set to half of full scale
(about -6 dBFS), and they start and end on silence, so that played many times
a minute they neither click nor shout over each other.

Everything is computed in float64 from the constants below, the noise comes from
a small integer generator of our own, and each sample is rounded once at the end,
so the same script writes the same bytes on any machine. Python's wave module
writes a plain RIFF file holding only the fmt and data chunks.
"""

import argparse
import io
import os
import sys
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(REPO, "assets")

# CD rate: what raylib's audio device opens at, so nothing is resampled on playback.
SAMPLE_RATE = 44100
# 16-bit samples: full scale is 32768.
FULL_SCALE = 32768
# Peak at half of full scale (-6.02 dBFS): headroom for a chime and a swish that
# overlap, and quiet enough for sounds heard every few seconds.
PEAK = 0.5
# Fade-in at the very start, raised cosine: long enough that the first samples rise
# smoothly from 0 (no click), short enough to keep the strike of a bell.
FADE_IN = 0.005

# The chime. B5 then E6, a fourth apart and rising: bright, and heard as "got it".
FIRST_NOTE_HZ = 987.77
SECOND_NOTE_HZ = 1318.51
# When the second note strikes; the first is cut off there (one voice, like a
# music-box tine struck twice), so the two tones never blur into a chord.
SECOND_NOTE_AT = 0.075
# The whole chime; the second note rings out over the rest.
CHIME_LENGTH = 0.22
# The first note's end and the second's strike overlap by this much, raised cosine
# each way, so the change of note does not click either.
NOTE_CROSSFADE = 0.005
# (multiple of the note's frequency, level, decay time constant in seconds). A few
# harmonics make it bright; the higher ones die sooner, as on a struck bell.
PARTIALS = (
    (1.0, 1.0, 0.090),
    (2.0, 0.35, 0.045),
    (3.0, 0.15, 0.025),
)
# The chime's tail, raised cosine down to exactly 0 on the last sample.
CHIME_FADE_OUT = 0.050

# The swish. Long enough to be heard as a movement, shorter than a punch's frames.
SWISH_LENGTH = 0.18
# Its loudness rises over the first part and dies away over the rest (raised cosine
# both ways): a fast swing in, a longer trail behind it.
SWISH_RISE = 0.050
# The band-pass centre sweeps from here down to SWISH_END_HZ, exponentially (an even
# fall in pitch): the "fwip" of something moving past quickly.
SWISH_START_HZ = 2600.0
SWISH_END_HZ = 700.0
# The filter's damping (1/Q): wide enough to stay a breath of air, narrow enough to
# hear the sweep.
SWISH_DAMPING = 0.9
# The noise generator's start; any non-zero value would do, this one is fixed so the
# file never changes.
SWISH_SEED = 0x2545F491


def sample_count(seconds):
    return int(round(seconds * SAMPLE_RATE))


def raised_cosine(count):
    """count values rising from exactly 0 to 1 (the last one) along half a cosine."""
    if count < 2:
        return numpy.ones(count)
    return 0.5 - 0.5 * numpy.cos(numpy.pi * numpy.arange(count) / (count - 1))


def edges(signal, fade_in, fade_out):
    """The signal faded in over its first fade_in samples and out over its last
    fade_out, both raised cosines: the first and the last sample are 0."""
    envelope = numpy.ones(len(signal))
    envelope[:fade_in] = raised_cosine(fade_in)
    envelope[len(signal) - fade_out:] = raised_cosine(fade_out)[::-1]
    return signal * envelope


def bell_note(frequency, count):
    """A struck note of count samples: each partial starts at full level and
    decays exponentially."""
    t = numpy.arange(count) / SAMPLE_RATE
    note = numpy.zeros(count)
    for multiple, level, decay in PARTIALS:
        note += level * numpy.exp(-t / decay) * numpy.sin(2.0 * numpy.pi * multiple * frequency * t)
    return note


def chime(notes=(FIRST_NOTE_HZ, SECOND_NOTE_HZ)):
    """The coin chime as floats, before scaling: the first note until SECOND_NOTE_AT,
    the second from there on, crossfaded."""
    total = sample_count(CHIME_LENGTH)
    strike = sample_count(SECOND_NOTE_AT)
    overlap = sample_count(NOTE_CROSSFADE)
    first = bell_note(notes[0], strike + overlap)
    first[strike:] *= raised_cosine(overlap)[::-1]
    second = bell_note(notes[1], total - strike)
    second[:overlap] *= raised_cosine(overlap)
    out = numpy.zeros(total)
    out[:strike + overlap] += first
    out[strike:] += second
    return edges(out, sample_count(FADE_IN), sample_count(CHIME_FADE_OUT))


def noise(count, seed=SWISH_SEED):
    """count values in [-1, 1) from a 32-bit xorshift generator: integer arithmetic
    only, so the noise is the same everywhere, whatever numpy's own generators do."""
    state = seed & 0xFFFFFFFF
    values = numpy.empty(count)
    for index in range(count):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        values[index] = state / 2147483648.0 - 1.0
    return values


def swish():
    """The punch's swish as floats, before scaling: the noise through a state-variable
    band-pass whose centre sweeps from SWISH_START_HZ to SWISH_END_HZ, under a
    raised-cosine swell."""
    count = sample_count(SWISH_LENGTH)
    source = noise(count)
    centre = SWISH_START_HZ * (SWISH_END_HZ / SWISH_START_HZ) ** (numpy.arange(count) / (count - 1))
    # The filter's tuning per sample, 2 sin(pi fc / rate) (Chamberlin's form).
    tuning = 2.0 * numpy.sin(numpy.pi * centre / SAMPLE_RATE)
    band = low = 0.0
    out = numpy.empty(count)
    for index in range(count):
        high = source[index] - low - SWISH_DAMPING * band
        band += tuning[index] * high
        low += tuning[index] * band
        out[index] = band
    rise = sample_count(SWISH_RISE)
    return edges(out, rise, count - rise)


def to_samples(signal):
    """Scales the signal so its largest magnitude is PEAK of full scale and rounds it
    to 16-bit integers."""
    scaled = signal * (PEAK * FULL_SCALE / numpy.max(numpy.abs(signal)))
    return numpy.rint(scaled).astype("<i2")


def encode_wav(samples):
    """A 16-bit mono PCM WAV file's bytes."""
    out = io.BytesIO()
    with wave.open(out, "wb") as stream:
        stream.setnchannels(1)
        stream.setsampwidth(2)
        stream.setframerate(SAMPLE_RATE)
        stream.writeframes(samples.astype("<i2").tobytes())
    return out.getvalue()


def build_all():
    """Returns {file name: WAV bytes} for both sounds."""
    return {
        "chime.wav": encode_wav(to_samples(chime())),
        "swish.wav": encode_wav(to_samples(swish())),
    }


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=ASSETS, help="folder for the sounds (default: assets/)")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for name, data in build_all().items():
        with open(os.path.join(args.out, name), "wb") as stream:
            stream.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
