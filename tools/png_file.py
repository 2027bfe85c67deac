"""PNG files, read and written with the Python standard library only.

make_sprites.py writes the sprite sheets and icons with encode_rgba, the e2e
harness saves screenshots with write_rgb, the tests read sheets, icons and
Chromium's screenshots with decode, and the cost benchmark and the package
tests read a file's size from its header (size).

What is read: 8 bits per sample, no interlacing, colour types grey, RGB,
palette, grey + alpha and RGBA; anything else, or a damaged file, raises
PngError. What is written: no filtering, level 9 compression and no chunks
but IHDR, IDAT and IEND, so the bytes follow from the pixels alone.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of each colour type read.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6


class PngError(ValueError):
    """The bytes are not a PNG that decode() reads; the message says why."""


# ----------------------------------------------------------------------------
# Writing


def chunk(kind, body):
    """One chunk: length, type, body and the CRC of type and body."""
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def encode(width, height, colour_type, rows):
    """A PNG of `rows` (bytes of packed 8-bit samples, one per pixel row),
    every row unfiltered."""
    raw = b"".join(b"\0" + row for row in rows)
    return (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def encode_rgba(rows):
    """An 8-bit RGBA PNG of rows of (r, g, b, a) tuples."""
    return encode(len(rows[0]), len(rows), RGBA, [bytes(v for pixel in row for v in pixel) for row in rows])


def write_rgb(path, width, height, rgb):
    """Write packed RGB rows (bytes) as an 8-bit RGB PNG."""
    stride = width * 3
    with open(path, "wb") as f:
        f.write(encode(width, height, RGB, [rgb[y * stride:(y + 1) * stride] for y in range(height)]))


# ----------------------------------------------------------------------------
# Reading


def size(data):
    """(width, height) from the header at the start of `data`, or None when
    it does not start as a PNG does."""
    if data[:8] != SIGNATURE or data[12:16] != b"IHDR" or len(data) < 24:
        return None
    return struct.unpack(">II", data[16:24])


class Png:
    """A decoded PNG: its header's fields, its palette and tRNS chunk (empty
    when it has none) and `samples`, the unfiltered rows back to back
    (width x channels bytes each)."""

    def __init__(self, width, height, colour_type, palette, transparency, samples):
        self.width = width
        self.height = height
        self.colour_type = colour_type
        self.channels = CHANNELS[colour_type]
        self.palette = palette
        self.transparency = transparency
        self.samples = samples

    def rgb(self):
        """The pixels as packed RGB bytes, alpha dropped."""
        s = self.samples
        if self.colour_type == RGB:
            return s
        if self.colour_type == PALETTE:
            return b"".join(bytes(self.palette[i]) for i in s)
        out = bytearray(self.width * self.height * 3)
        if self.colour_type == RGBA:
            out[0::3], out[1::3], out[2::3] = s[0::4], s[1::4], s[2::4]
        else:
            grey = s if self.colour_type == GREY else s[0::2]
            out[0::3] = out[1::3] = out[2::3] = grey
        return bytes(out)

    def rgba_rows(self):
        """The pixels as a list of rows, each a list of (r, g, b, a) tuples."""
        channels, stride = self.channels, self.width * self.channels
        out = []
        for y in range(self.height):
            line = self.samples[y * stride:(y + 1) * stride]
            if self.colour_type == RGBA:
                row = [tuple(line[x:x + 4]) for x in range(0, stride, 4)]
            elif self.colour_type == RGB:
                row = [tuple(line[x:x + 3]) + (255,) for x in range(0, stride, 3)]
            elif self.colour_type == GREY:
                row = [(v, v, v, 255) for v in line]
            elif self.colour_type == GREY_ALPHA:
                row = [(line[x], line[x], line[x], line[x + 1]) for x in range(0, stride, channels)]
            else:
                trns = self.transparency
                row = [self.palette[i] + (trns[i] if i < len(trns) else 255,) for i in line]
            out.append(row)
        return out


def decode(data):
    """Decode the PNG in `data` (bytes) into a Png; PngError if it is not
    one of the kinds read (see the module's doc) or is damaged. Rows filtered
    with None or Up are undone with whole-row arithmetic (a screenshot is
    600 rows of 3000 bytes or more); Sub, Average and Paeth go byte by byte."""
    if data[:8] != SIGNATURE:
        raise PngError("not a PNG")
    pos = 8
    idat = []
    palette = []
    transparency = b""
    header = None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            if len(body) != 13:
                raise PngError("IHDR of %d bytes" % len(body))
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise PngError("PNG without IHDR")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour_type not in CHANNELS:
        raise PngError("PNG of depth %d, colour type %d, interlace %d" % (depth, colour_type, interlace))
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        raise PngError("PNG data does not decompress: %s" % e)
    channels = CHANNELS[colour_type]
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise PngError("PNG data is %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    samples = _unfilter(raw, height, stride, channels)
    if colour_type == PALETTE and any(i >= len(palette) for i in set(samples)):
        raise PngError("PNG pixel outside its palette of %d colours" % len(palette))
    return Png(width, height, colour_type, palette, transparency, samples)


def _unfilter(raw, height, stride, channels):
    """The rows of `raw` (each a filter type byte and `stride` bytes) with
    their filters undone, back to back."""
    rows = []
    prev = bytes(stride)
    for y in range(height):
        p = y * (stride + 1)
        ftype = raw[p]
        line = raw[p + 1:p + 1 + stride]
        if ftype == 0 or ftype == 2 and line.count(0) == stride:
            line = line if ftype == 0 else prev
        elif ftype == 2:
            # Bytewise sum mod 256 of two rows, through wide integers: the
            # carries are kept apart by doubling each byte into a 16-bit lane.
            a = int.from_bytes(_spread(line), "little")
            b = int.from_bytes(_spread(prev), "little")
            line = _gather((a + b).to_bytes(2 * stride + 1, "little"), stride)
        else:
            out = bytearray(line)
            for i in range(stride):
                left = out[i - channels] if i >= channels else 0
                up = prev[i]
                if ftype == 1:
                    out[i] = (out[i] + left) & 255
                elif ftype == 3:
                    out[i] = (out[i] + ((left + up) >> 1)) & 255
                elif ftype == 4:
                    ul = prev[i - channels] if i >= channels else 0
                    pa, pb, pc = abs(up - ul), abs(left - ul), abs(left + up - 2 * ul)
                    out[i] = (out[i] + (left if pa <= pb and pa <= pc else (up if pb <= pc else ul))) & 255
                else:
                    raise PngError("PNG filter type %d" % ftype)
            line = bytes(out)
        rows.append(line)
        prev = line
    return b"".join(rows)


def _spread(row):
    """Each byte of row followed by a zero byte."""
    out = bytearray(2 * len(row))
    out[0::2] = row
    return bytes(out)


def _gather(wide, n):
    """The low byte of each 16-bit lane: the bytewise sums mod 256."""
    return bytes(wide[0:2 * n:2])
