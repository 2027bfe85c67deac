#!/usr/bin/env python3
"""Draws the game's sprite sheets from the text grids next to this script.

    python3 tools/sprites/make_sprites.py            rewrite the PNGs in assets/
    python3 tools/sprites/make_sprites.py --out DIR  write them into DIR instead
    python3 tools/sprites/make_sprites.py --preview FILE.png [--zoom N]
                                                     enlarged look at every frame

Source files (plain text, '#' starts a comment line):
    palette.txt  one colour a line: CHAR R G B A  (the '.' character is always transparent)
    *.parts      named pixel grids, one character per pixel:
                     part NAME
                     ..KK..
                     .KWWK.
                     end
    sheets.txt   which parts make up each frame of each sheet:
                     sheet FILE.png EDGE
                     frame PART[@X,Y] PART[@X,Y] ...
                 Parts are pasted in the order listed, later ones on top, with their
                 top-left corner at (X, Y) inside the frame (0,0 when left out).
                 Transparent pixels of a part leave what lies below untouched.

Only the Python standard library is used, and the PNG bytes depend on nothing but the
source files, so the same sources always give the same files.
"""

import argparse
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(REPO, "assets")
TRANSPARENT = (0, 0, 0, 0)
# The game clears its window to this colour; previews are drawn on it.
BACKGROUND = (227, 220, 194, 255)


class SourceError(Exception):
    pass


def source_lines(path):
    """Yields (line number, text) for every line that is not a comment."""
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, 1):
            text = line.rstrip("\n").rstrip()
            if text.lstrip().startswith("#"):
                continue
            yield number, text


def read_palette(path):
    palette = {".": TRANSPARENT}
    for number, text in source_lines(path):
        fields = text.split()
        if not fields:
            continue
        if len(fields[0]) != 1 or len(fields) < 5:
            raise SourceError(f"{path}:{number}: expected CHAR R G B A")
        palette[fields[0]] = tuple(int(value) for value in fields[1:5])
    return palette


def read_parts(path, palette, parts):
    name = None
    rows = []
    for number, text in source_lines(path):
        if name is None:
            if not text:
                continue
            fields = text.split()
            if len(fields) != 2 or fields[0] != "part":
                raise SourceError(f"{path}:{number}: expected 'part NAME'")
            name = fields[1]
            if name in parts:
                raise SourceError(f"{path}:{number}: part {name} defined twice")
            rows = []
        elif text.strip() == "end":
            if not rows or len(set(len(row) for row in rows)) != 1:
                raise SourceError(f"{path}:{number}: part {name} is empty or ragged")
            parts[name] = rows
            name = None
        else:
            row = text.strip()
            for char in row:
                if char not in palette:
                    raise SourceError(f"{path}:{number}: '{char}' is not in the palette")
            rows.append(row)
    if name is not None:
        raise SourceError(f"{path}: part {name} has no 'end'")


def read_sheets(path, parts):
    """Returns a list of (file name, edge, frames); a frame is a list of (part, x, y)."""
    sheets = []
    for number, text in source_lines(path):
        fields = text.split()
        if not fields:
            continue
        if fields[0] == "sheet":
            sheets.append((fields[1], int(fields[2]), []))
        elif fields[0] == "frame":
            if not sheets:
                raise SourceError(f"{path}:{number}: frame before any sheet")
            layers = []
            for field in fields[1:]:
                name, _, place = field.partition("@")
                if name not in parts:
                    raise SourceError(f"{path}:{number}: unknown part {name}")
                x, y = (int(value) for value in place.split(",")) if place else (0, 0)
                layers.append((name, x, y))
            sheets[-1][2].append(layers)
        else:
            raise SourceError(f"{path}:{number}: expected 'sheet' or 'frame'")
    return sheets


def load_sources(directory=HERE):
    palette = read_palette(os.path.join(directory, "palette.txt"))
    parts = {}
    for file_name in sorted(os.listdir(directory)):
        if file_name.endswith(".parts"):
            read_parts(os.path.join(directory, file_name), palette, parts)
    sheets = read_sheets(os.path.join(directory, "sheets.txt"), parts)
    return palette, parts, sheets


def compose_frame(edge, layers, palette, parts):
    """Pastes the layers into an edge x edge grid of RGBA tuples."""
    pixels = [[TRANSPARENT] * edge for _ in range(edge)]
    for name, left, top in layers:
        for row_index, row in enumerate(parts[name]):
            y = top + row_index
            for column_index, char in enumerate(row):
                x = left + column_index
                if char == ".":
                    continue
                if not (0 <= x < edge and 0 <= y < edge):
                    raise SourceError(f"part {name} at {left},{top} leaves its {edge}-pixel frame")
                pixels[y][x] = palette[char]
    return pixels


def compose_sheet(edge, frames, palette, parts):
    """Returns the strip as rows of RGBA tuples, frames side by side."""
    strip = [[] for _ in range(edge)]
    for layers in frames:
        frame = compose_frame(edge, layers, palette, parts)
        for y in range(edge):
            strip[y].extend(frame[y])
    return strip


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    """8-bit RGBA PNG, no filtering, no ancillary chunks: the bytes follow from the pixels."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw.extend(pixel)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def build_all(directory=HERE):
    """Returns {file name: PNG bytes} for every sheet in sheets.txt."""
    palette, parts, sheets = load_sources(directory)
    return {name: encode_png(compose_sheet(edge, frames, palette, parts))
            for name, edge, frames in sheets}


def blend(over, under):
    alpha = over[3] / 255.0
    return tuple(round(over[i] * alpha + under[i] * (1.0 - alpha)) for i in range(3)) + (255,)


def write_preview(path, zoom):
    """Every sheet enlarged on the game's background, plus a row at the game's real size."""
    palette, parts, sheets = load_sources()
    gap = 4
    strips = [(edge, compose_sheet(edge, frames, palette, parts)) for _, edge, frames in sheets]
    width = max(len(strip[0]) // edge * (edge * zoom + gap) for edge, strip in strips) + gap
    rows = []

    def blank(count):
        for _ in range(count):
            rows.append([BACKGROUND] * width)

    blank(gap)
    for edge, strip in strips:
        count = len(strip[0]) // edge
        for scale, spacing in ((zoom, gap), (2, zoom * edge - 2 * edge + gap), (1, zoom * edge - edge + gap)):
            for y in range(edge * scale):
                out = [BACKGROUND] * gap
                for frame in range(count):
                    source = strip[y // scale][frame * edge:(frame + 1) * edge]
                    for pixel in source:
                        out.extend([blend(pixel, BACKGROUND)] * scale)
                    out.extend([BACKGROUND] * spacing)
                out.extend([BACKGROUND] * (width - len(out)))
                rows.append(out[:width])
            blank(gap)
        blank(gap * 2)
    with open(path, "wb") as stream:
        stream.write(encode_png(rows))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=ASSETS, help="folder for the PNGs (default: assets/)")
    parser.add_argument("--preview", help="write an enlarged preview PNG here instead")
    parser.add_argument("--zoom", type=int, default=8)
    args = parser.parse_args(argv)
    try:
        if args.preview:
            write_preview(args.preview, args.zoom)
            return 0
        for name, data in build_all().items():
            with open(os.path.join(args.out, name), "wb") as stream:
                stream.write(data)
    except SourceError as error:
        print(f"make_sprites: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
