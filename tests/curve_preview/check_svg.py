"""Checks a picture written by curve_preview: it parses as XML, is an SVG, holds the expected
number of anchor markers and one line of the game's samples with finite coordinates, and, when
a third argument gives a size, is no more bytes than that.

    check_svg.py SVG ANCHORS [MAX_BYTES]"""
import os
import math
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def main():
    path, anchors = sys.argv[1], int(sys.argv[2])
    if len(sys.argv) > 3 and os.path.getsize(path) > int(sys.argv[3]):
        sys.exit(f"{path}: {os.path.getsize(path)} bytes, more than {sys.argv[3]}")
    root = ElementTree.parse(path).getroot()
    if root.tag != SVG + "svg":
        sys.exit(f"{path}: root is {root.tag}, not an svg element")
    found = [e for e in root.iter() if e.get("class") == "anchor"]
    if len(found) != anchors:
        sys.exit(f"{path}: {len(found)} anchor markers, expected {anchors}")
    game = [e for e in root.iter() if e.get("class") == "game"]
    if not game:
        sys.exit(f"{path}: no line of the game's samples")
    for line in game:
        for pair in line.get("points").split():
            x, y = (float(v) for v in pair.split(","))
            if not (math.isfinite(x) and math.isfinite(y)):
                sys.exit(f"{path}: coordinate {pair} is not finite")
    print(f"{path}: well formed, {len(found)} anchors, {os.path.getsize(path)} bytes")


main()
