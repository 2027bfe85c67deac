#!/usr/bin/python3
"""The game's page against raylib's floor page, built the same way, in one run.

    PYTHONPATH=tests:tools/web:tools/sprites /usr/bin/python3 bench/web/web_bench.py [BUILD_WEB] [--rounds N] [--seconds S]

BUILD_WEB is the web build folder (default build/web, as tools/test.sh and
tools/play-web.sh leave it). Four pages:
  game          BUILD_WEB/index.html
  floor         BUILD_WEB/bench/floor/web/index.html: the floor frame (bench/floor)
  floor+sheets  BUILD_WEB/bench/floor/web-sheets/index.html: the floor also
                loading the game's four sprite sheets from its preloaded files
  floor+sounds  BUILD_WEB/bench/floor/web-sounds/index.html: the floor loading
                the sheets and the game's two sounds, and playing each once
                (the page the game is held to: the same files, the same
                raylib modules in use)
Measured:
  download      bytes of index.html + .js + .wasm + .data, and gzipped
  first frame   from the start of the navigation to the first drawn frame, in
                headless Chromium (tests/browser/game_page.measure_page)
  CPU           CPU seconds of all the browser's processes per second of play,
                the page left to run untouched (with --display-hz, its
                animation frames driven at that rate: the game page runs 60
                game frames a second on any display, the floor pages one per
                animation frame)
The pages take turns, round by round, so a change in the machine's load falls
on all of them alike. No page gets a gesture, so the game never opens its
sound, and floor+sounds opens its device at once, which the browser keeps
suspended. Prints medians with their ranges and the ratios to each floor,
against the targets, which hold against floor+sounds. Not a test: the
figures go to docs/performance.md.
"""

import argparse
import gzip
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
from harness import game_page

PAGE_FILES = ("index.html", "index.js", "index.wasm", "index.data")


def page_sizes(folder, packed=False):
    """Each page file's size in bytes; with packed, gzip -9's, as a server
    that compresses would send it."""
    sizes = {}
    for name in PAGE_FILES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            sizes[name] = 0
        elif packed:
            with open(path, "rb") as f:
                sizes[name] = len(gzip.compress(f.read(), 9, mtime=0))
        else:
            sizes[name] = os.path.getsize(path)
    return sizes


def spread(values, unit, scale=1.0, digits=1):
    values = [v * scale for v in values]
    return "%.*f %s (%.*f-%.*f)" % (digits, statistics.median(values), unit, digits, min(values), digits,
                                    max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--display-hz", type=float, default=None,
                        help="drive every page's animation frames at this rate, as a display of that refresh "
                             "rate would (the game page runs 60 game frames a second on any)")
    args = parser.parse_args()

    pages = [
        ("game", args.build),
        ("floor", os.path.join(args.build, "bench", "floor", "web")),
        ("floor+sheets", os.path.join(args.build, "bench", "floor", "web-sheets")),
        ("floor+sounds", os.path.join(args.build, "bench", "floor", "web-sounds")),
    ]
    for name, folder in pages:
        if not os.path.isfile(os.path.join(folder, "index.html")):
            sys.exit("web_bench: no %s page in %s; build the web build first (bash tools/play-web.sh or "
                     "bash tools/test.sh)" % (name, folder))

    # Download size, as the files are and gzipped.
    totals = {}
    packed_totals = {}
    for packed in (False, True):
        print("download size, bytes%s" % (" gzipped (gzip -9)" if packed else ""))
        print("%-13s %9s %9s %9s %9s %9s" % ("page", "html", "js", "wasm", "data", "total"))
        for name, folder in pages:
            s = page_sizes(folder, packed)
            (packed_totals if packed else totals)[name] = sum(s.values())
            print("%-13s %9d %9d %9d %9d %9d" % (name, s["index.html"], s["index.js"], s["index.wasm"],
                                                 s["index.data"], sum(s.values())))

    # First frame and CPU, the pages in turn.
    results = {name: [] for name, _ in pages}
    for round_number in range(1, args.rounds + 1):
        for name, folder in pages:
            r = game_page.measure_page(folder, play_seconds=args.seconds, display_hz=args.display_hz)
            if r["first_frame_s"] is None:
                sys.exit("web_bench: the %s page drew no frame" % name)
            results[name].append(r)
            print("round %d %-13s first frame %6.1f ms (frame %d)  CPU %.3f s/s over %.1f s, %d animation "
                  "frames (%.1f/s), %d game frames (%.1f/s)" % (
                      round_number, name, r["first_frame_s"] * 1000, r["first_frame_n"], r["cpu_per_s"], r["play_s"],
                      r["frames"], r["frames"] / r["play_s"], r["game_frames"], r["game_frames"] / r["play_s"]),
                  flush=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print()
    print("%-13s %-26s %-26s %-10s" % ("page", "first frame", "CPU s per s of play", "download"))
    for name, _ in pages:
        print("%-13s %-26s %-26s %d" % (
            name, spread([r["first_frame_s"] for r in results[name]], "ms", 1000.0),
            spread([r["cpu_per_s"] for r in results[name]], "s/s", digits=3), totals[name]))
    print()
    # The targets hold against the floor that loads and plays what the game does;
    # the other floors tell how much of the difference the files make.
    held_to = "floor+sounds"
    for floor in ("floor", "floor+sheets", "floor+sounds"):
        size_ratio = totals["game"] / totals[floor]
        first_step = (med("game", "first_frame_s") - med(floor, "first_frame_s")) * 1000
        cpu_ratio = med("game", "cpu_per_s") / med(floor, "cpu_per_s")

        def target(met, text):
            return " (target %s: %s)" % (text, "met" if met else "NOT met") if floor == held_to else ""

        print("game against %s:" % floor)
        print("  download    %.3f x%s; gzipped %.3f x" % (
            size_ratio, target(size_ratio <= 1.10, "at most 1.10 x"), packed_totals["game"] / packed_totals[floor]))
        print("  first frame %+.1f ms%s" % (first_step, target(first_step <= 50, "at most +50 ms")))
        print("  CPU         %.3f x%s" % (cpu_ratio, target(cpu_ratio <= 1.10, "at most 1.10 x")))

if __name__ == "__main__":
    main()
