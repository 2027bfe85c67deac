"""Writes a long curve file for curve_preview's tests: write_long_curve.py OUT LINES.
Anchors in a shuffled x order with handles that reach far past their neighbours, so that every
kind of finding about anchors comes up many times, from lines all over the file."""
import random
import sys


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(count)
    lines = []
    for i in range(count):
        x = rng.uniform(0, 1000)
        y = rng.uniform(-1, 1)
        handles = [rng.uniform(-1, 1) for _ in range(4)]
        if i == 0:
            lines.append(f"{x:g} {y:g} {handles[2]:g} {handles[3]:g}")
        else:
            lines.append(" ".join(f"{v:g}" for v in (handles[0], handles[1], x, y,
                                                     handles[2], handles[3])))
    with open(out, "w") as file:
        file.write("\n".join(lines) + "\n")


main()
