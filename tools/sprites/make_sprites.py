#!/usr/bin/python3
"""Draws the game's sprite sheets from the text grids next to this script.

    /usr/bin/python3 tools/sprites/make_sprites.py     rewrite the sheets in assets/ and the
                                              icons in src/linux/icons/
        --out DIR                             write the sheets into DIR instead
        --icons-out DIR                       write the icons into DIR instead
    /usr/bin/python3 tools/sprites/make_sprites.py --preview FILE.png [--zoom N]
                                              enlarged look at every frame, and the
                                              icons at their real sizes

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
                 The application icon is one such frame, drawn at several sizes:
                     icon NAME EDGE SIZE SIZE ...
                     frame PART[@X,Y] ...
                 The frame is composed at EDGE pixels and resampled to each SIZE,
                 giving NAME-SIZE.png. Sizes that are whole multiples of EDGE come
                 out as exact blocks of the drawn pixels; the others are averaged
                 over each output pixel's area (see resample()).

The PNGs are written with Pillow (Debian's python3-pil) and hold nothing but the pixels,
so the same sources always give the same files.
"""

import argparse
import io
import os
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

ASSETS = os.path.join(REPO, "assets")
# Installed as share/icons/hicolor/NxN/apps/ by the Linux packaging.
ICONS = os.path.join(REPO, "src", "linux", "icons")
TRANSPARENT = (0, 0, 0, 0)
# The game clears its window to this colour; previews are drawn on it.
BACKGROUND = (227, 220, 194, 255)


class SourceError(Exception):
    pass


def encode_rgba(rows):
    """An 8-bit RGBA PNG of rows of (r, g, b, a) tuples. Pillow writes the
    header, the compressed pixels and the end chunk only (no time, text or
    resolution chunk is asked for), so the bytes follow from the pixels."""
    picture = Image.frombytes("RGBA", (len(rows[0]), len(rows)),
                              bytes(value for row in rows for pixel in row for value in pixel))
    out = io.BytesIO()
    picture.save(out, "PNG", compress_level=9)
    return out.getvalue()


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


def read_layout(path, parts):
    """Returns (sheets, icons) from sheets.txt.

    sheets: list of (file name, edge, frames); a frame is a list of (part, x, y).
    icons:  list of (name, edge, sizes, frame).
    """
    sheets = []
    icons = []
    # The next 'frame' line belongs to the last sheet or icon named.
    current_sheet = current_icon = None

    def layers_of(number, fields):
        layers = []
        for field in fields:
            name, _, place = field.partition("@")
            if name not in parts:
                raise SourceError(f"{path}:{number}: unknown part {name}")
            x, y = (int(value) for value in place.split(",")) if place else (0, 0)
            layers.append((name, x, y))
        return layers

    for number, text in source_lines(path):
        fields = text.split()
        if not fields:
            continue
        if fields[0] == "sheet":
            current_sheet, current_icon = (fields[1], int(fields[2]), []), None
            sheets.append(current_sheet)
        elif fields[0] == "icon":
            if len(fields) < 4:
                raise SourceError(f"{path}:{number}: expected 'icon NAME EDGE SIZE...'")
            sizes = [int(value) for value in fields[3:]]
            if min(sizes) <= 0 or len(set(sizes)) != len(sizes):
                raise SourceError(f"{path}:{number}: icon sizes must be positive and distinct")
            current_sheet, current_icon = None, [fields[1], int(fields[2]), sizes, None]
            icons.append(current_icon)
        elif fields[0] == "frame":
            layers = layers_of(number, fields[1:])
            if current_sheet is not None:
                current_sheet[2].append(layers)
            elif current_icon is None:
                raise SourceError(f"{path}:{number}: frame before any sheet or icon")
            elif current_icon[3] is not None:
                raise SourceError(f"{path}:{number}: icon {current_icon[0]} has one frame only")
            else:
                current_icon[3] = layers
        else:
            raise SourceError(f"{path}:{number}: expected 'sheet', 'icon' or 'frame'")
    for name, _, _, frame in icons:
        if frame is None:
            raise SourceError(f"{path}: icon {name} has no frame")
    return sheets, [tuple(icon) for icon in icons]


def load_sources(directory=HERE):
    palette = read_palette(os.path.join(directory, "palette.txt"))
    parts = {}
    for file_name in sorted(os.listdir(directory)):
        if file_name.endswith(".parts"):
            read_parts(os.path.join(directory, file_name), palette, parts)
    sheets, icons = read_layout(os.path.join(directory, "sheets.txt"), parts)
    return palette, parts, sheets, icons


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


def box_weights(source, target):
    """For each of `target` output pixels along one axis, the (source pixel, weight) pairs
    it covers when `source` pixels are stretched over the same length.

    Lengths are counted in units of 1/(source*target) of the whole axis, so every weight
    is a whole number: source pixel j spans [j*target, (j+1)*target) and output pixel i
    spans [i*source, (i+1)*source); the weights of one output pixel add up to `source`.
    """
    weights = []
    for i in range(target):
        start, stop = i * source, (i + 1) * source
        pairs = []
        for j in range(start // target, (stop - 1) // target + 1):
            overlap = min(stop, (j + 1) * target) - max(start, j * target)
            if overlap > 0:
                pairs.append((j, overlap))
        weights.append(pairs)
    return weights


def rounded_quotient(numerator, denominator):
    """numerator / denominator rounded to the nearest integer, halves upwards."""
    return (2 * numerator + denominator) // (2 * denominator)


def resample(pixels, width, height):
    """Scales a grid of RGBA tuples to width x height by area-weighted averaging.

    Each output pixel is the average of the source pixels under it, weighted by how
    much of it each covers. Colours are averaged premultiplied by alpha, so a clear
    pixel lends its coverage but none of its (meaningless) colour: the white hen keeps
    a white edge instead of a grey fringe from the transparent black around it. All
    sums are whole numbers and each channel is rounded once, so the bytes follow from
    the sources alone.

    Where the output is a whole multiple k of the source, every output pixel lies
    inside a single source pixel and the sums reduce to that pixel exactly: each
    source pixel becomes a k x k block, as nearest-neighbour scaling would give.
    """
    columns = box_weights(len(pixels[0]), width)
    rows = box_weights(len(pixels), height)
    area = len(pixels[0]) * len(pixels)
    out = []
    for row_pairs in rows:
        line = []
        for column_pairs in columns:
            alpha_sum = red_sum = green_sum = blue_sum = 0
            for y, row_weight in row_pairs:
                source_row = pixels[y]
                for x, column_weight in column_pairs:
                    red, green, blue, alpha = source_row[x]
                    weight = row_weight * column_weight * alpha
                    alpha_sum += weight
                    red_sum += red * weight
                    green_sum += green * weight
                    blue_sum += blue * weight
            alpha = rounded_quotient(alpha_sum, area)
            if alpha == 0:
                line.append(TRANSPARENT)
            else:
                line.append((rounded_quotient(red_sum, alpha_sum),
                             rounded_quotient(green_sum, alpha_sum),
                             rounded_quotient(blue_sum, alpha_sum), alpha))
        out.append(line)
    return out


def icon_file(name, size):
    return f"{name}-{size}.png"


def build_all(directory=HERE):
    """Returns {file name: PNG bytes} for every sheet in sheets.txt."""
    palette, parts, sheets, _ = load_sources(directory)
    return {name: encode_rgba(compose_sheet(edge, frames, palette, parts))
            for name, edge, frames in sheets}


def icon_drawings(directory=HERE):
    """Returns [(name, sizes, rows of RGBA tuples)]: each icon as drawn, before scaling."""
    palette, parts, _, icons = load_sources(directory)
    return [(name, sizes, compose_frame(edge, layers, palette, parts))
            for name, edge, sizes, layers in icons]


def icon_images(directory=HERE):
    """Returns [(file name, size, rows of RGBA tuples)] for every icon size in sheets.txt."""
    return [(icon_file(name, size), size, resample(drawn, size, size))
            for name, sizes, drawn in icon_drawings(directory) for size in sizes]


def build_icons(directory=HERE):
    """Returns {file name: PNG bytes} for every icon size in sheets.txt."""
    return {name: encode_rgba(rows) for name, _, rows in icon_images(directory)}


def blend(over, under):
    alpha = over[3] / 255.0
    return tuple(round(over[i] * alpha + under[i] * (1.0 - alpha)) for i in range(3)) + (255,)


def write_preview(path, zoom):
    """Every sheet enlarged on the game's background, plus a row at the game's real size."""
    palette, parts, sheets, _ = load_sources()
    icons = [(size, rows) for _, size, rows in icon_images()]
    gap = 4
    strips = [(edge, compose_sheet(edge, frames, palette, parts)) for _, edge, frames in sheets]
    width = max([len(strip[0]) // edge * (edge * zoom + gap) for edge, strip in strips]
                + [sum(size + gap for size, _ in icons)]) + gap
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
    # The icons side by side at their real sizes, lined up on their bottom edges.
    tallest = max([size for size, _ in icons], default=0)
    for y in range(tallest):
        out = [BACKGROUND] * gap
        for size, image in icons:
            row = tallest - size
            if y >= row:
                out.extend(blend(pixel, BACKGROUND) for pixel in image[y - row])
            else:
                out.extend([BACKGROUND] * size)
            out.extend([BACKGROUND] * gap)
        out.extend([BACKGROUND] * (width - len(out)))
        rows.append(out[:width])
    if icons:
        blank(gap * 2)
    with open(path, "wb") as stream:
        stream.write(encode_rgba(rows))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=ASSETS, help="folder for the sheets (default: assets/)")
    parser.add_argument("--icons-out", default=ICONS,
                        help="folder for the icons (default: src/linux/icons/)")
    parser.add_argument("--preview", help="write an enlarged preview PNG here instead")
    parser.add_argument("--zoom", type=int, default=8)
    args = parser.parse_args(argv)
    try:
        if args.preview:
            write_preview(args.preview, args.zoom)
            return 0
        for folder, files in ((args.out, build_all()), (args.icons_out, build_icons())):
            os.makedirs(folder, exist_ok=True)
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as stream:
                    stream.write(data)
    except SourceError as error:
        print(f"make_sprites: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
