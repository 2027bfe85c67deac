#!/usr/bin/env python3
"""Turns bench/cost.sh's raw lines into one table and checks the targets.

    report.py RESULTS SHEET.png...

RESULTS holds lines "game|floor key=value ..." as frame_probe prints them.
The sheets are the game's four textures: their width x height x 4 bytes
(RGBA, as raylib uploads a PNG) is the memory the game may use over the floor.
"""
import statistics
import struct
import sys


def png_rgba_bytes(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise SystemExit(f"{path}: not a PNG")
    width, height = struct.unpack(">II", head[16:24])
    return width * height * 4


def main():
    runs = {"game": [], "floor": []}
    with open(sys.argv[1]) as f:
        for line in f:
            which, *pairs = line.split()
            runs[which].append({k: float(v) for k, v in (p.split("=") for p in pairs)})
    texture_bytes = sum(png_rgba_bytes(p) for p in sys.argv[2:])

    def column(which, key):
        return [r[key] for r in runs[which]]

    def cell(values, fmt):
        return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))}-{fmt.format(max(values))})"

    rows = [
        ("CPU s per s of play", "cpu_per_s", "{:.4f}", 1.0),
        ("start-up to 1st frame, ms", "startup_ms", "{:.1f}", 1.0),
        ("window viewable, ms", "window_ms", "{:.1f}", 1.0),
        ("peak RSS (VmHWM), KiB", "hwm_kib", "{:.0f}", 1.0),
    ]
    n = len(runs["game"])
    print(f"Vorrindel vs raylib floor: {n} alternating rounds each; median (min-max)")
    print(f"{'measure':<28}{'game':<28}{'floor':<28}{'game/floor':>10}")
    medians = {}
    for title, key, fmt, _ in rows:
        g, fl = column("game", key), column("floor", key)
        medians[key] = (statistics.median(g), statistics.median(fl))
        ratio = medians[key][0] / medians[key][1] if medians[key][1] else float("nan")
        print(f"{title:<28}{cell(g, fmt):<28}{cell(fl, fmt):<28}{ratio:>10.3f}")

    cpu_g, cpu_f = medians["cpu_per_s"]
    start_g, start_f = medians["startup_ms"]
    hwm_g, hwm_f = medians["hwm_kib"]
    allowance_kib = texture_bytes / 1024
    checks = [
        (f"CPU ratio {cpu_g / cpu_f:.3f} <= 1.05", cpu_g / cpu_f <= 1.05),
        (f"start-up {start_g - start_f:+.1f} ms over the floor <= 10 ms", start_g - start_f <= 10.0),
        (
            f"peak RSS {hwm_g - hwm_f:+.0f} KiB over the floor <= textures {allowance_kib:.0f} KiB"
            f" ({texture_bytes} bytes RGBA)",
            hwm_g - hwm_f <= allowance_kib,
        ),
    ]
    for text, ok in checks:
        print(f"  {'met   ' if ok else 'MISSED'}  {text}")


if __name__ == "__main__":
    main()
