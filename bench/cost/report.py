#!/usr/bin/python3
"""Turns bench/cost/cost.sh's raw lines into one table and checks the targets.

    report.py RESULTS SHEET.png...

RESULTS holds lines "game|floor|sheets key=value ..." as frame_probe prints
them ("sheets" is the floor that also loads the game's sprite sheets). The
sheets are the game's four textures: their width x height x 4 bytes (RGBA, as
raylib uploads a PNG) is the memory the game may use over the floor.
"""
import statistics
import sys

from PIL import Image


def png_rgba_bytes(path):
    try:
        with Image.open(path) as picture:  # reads the header only
            if picture.format != "PNG":
                raise SystemExit(f"{path}: not a PNG but {picture.format}")
            width, height = picture.size
    except OSError:  # missing, or no picture Pillow knows
        raise SystemExit(f"{path}: not a PNG")
    return width * height * 4


def main():
    runs = {"game": [], "floor": [], "sheets": []}
    with open(sys.argv[1]) as f:
        for line in f:
            which, *pairs = line.split()
            run = {k: float(v) for k, v in (p.split("=") for p in pairs)}
            run["after_window_ms"] = run["startup_ms"] - run["window_ms"]
            runs[which].append(run)
    texture_bytes = sum(png_rgba_bytes(p) for p in sys.argv[2:])

    def median(which, key):
        return statistics.median(r[key] for r in runs[which])

    def cell(which, key, fmt):
        values = [r[key] for r in runs[which]]
        if not values:
            return "-"
        return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))}-{fmt.format(max(values))})"

    rows = [
        ("CPU s per s of play", "cpu_per_s", "{:.4f}"),
        ("start-up to 1st frame, ms", "startup_ms", "{:.1f}"),
        ("  process to window, ms", "window_ms", "{:.1f}"),
        ("  window to 1st frame, ms", "after_window_ms", "{:.1f}"),
        ("peak RSS (VmHWM), KiB", "hwm_kib", "{:.0f}"),
    ]
    n = len(runs["game"])
    print(f"Vorrindel against raylib's floor: {n} rounds in turn; median (min-max)")
    print(f"{'measure':<27}{'game':<26}{'floor':<26}{'game/floor':>10}   {'floor + sheets':<26}")
    for title, key, fmt in rows:
        ratio = median("game", key) / median("floor", key)
        print(f"{title:<27}{cell('game', key, fmt):<26}{cell('floor', key, fmt):<26}{ratio:>10.3f}"
              f"   {cell('sheets', key, fmt):<26}")

    cpu_g, cpu_f = median("game", "cpu_per_s"), median("floor", "cpu_per_s")
    start_g, start_f = median("game", "startup_ms"), median("floor", "startup_ms")
    hwm_g, hwm_f = median("game", "hwm_kib"), median("floor", "hwm_kib")
    allowance_kib = texture_bytes / 1024
    checks = [
        (f"CPU ratio {cpu_g / cpu_f:.3f} <= 1.05", cpu_g / cpu_f <= 1.05),
        (f"start-up {start_g - start_f:+.1f} ms over the floor <= 10 ms", start_g - start_f <= 10.0),
        (f"peak RSS {hwm_g - hwm_f:+.0f} KiB over the floor <= the four textures as RGBA,"
         f" {allowance_kib:.0f} KiB", hwm_g - hwm_f <= allowance_kib),
    ]
    for text, ok in checks:
        print(f"  {'met   ' if ok else 'MISSED'}  {text}")

    # Paired by round (the programs of one round ran back to back), which
    # takes out the machine's slower drifts; shown to judge the medians' noise.
    pairs = list(zip(runs["game"], runs["floor"]))
    cpu_ratios = sorted(g["cpu_per_s"] / f["cpu_per_s"] for g, f in pairs)
    start_steps = sorted(g["startup_ms"] - f["startup_ms"] for g, f in pairs)
    print(f"  per round: CPU ratio median {statistics.median(cpu_ratios):.3f}"
          f" ({cpu_ratios[0]:.3f}-{cpu_ratios[-1]:.3f}); start-up step median"
          f" {statistics.median(start_steps):+.1f} ms ({start_steps[0]:+.1f} to {start_steps[-1]:+.1f})")
    if runs["sheets"]:
        hwm_s = median("sheets", "hwm_kib")
        print(f"  for reference: loading the sheets costs the floor {hwm_s - hwm_f:+.0f} KiB of peak RSS;"
              f" the game's own code {hwm_g - hwm_s:+.0f} KiB on top")


if __name__ == "__main__":
    main()
