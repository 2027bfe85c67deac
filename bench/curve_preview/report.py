#!/usr/bin/python3
"""Runs curve_preview_bench and sets the tool's figures beside the loader's.

    report.py BENCH [--tool PATH] [--repetitions N] [-- BENCHMARK ARGS...]

BENCH is the curve_preview_bench program; --tool measures that build of
curve_preview in place of the one BENCH was built with (it sets CURVE_PREVIEW);
--repetitions runs every benchmark N times (median time, highest peak memory).
Arguments after "--" go to BENCH as they are, for instance
--benchmark_filter='/10000/' to keep to the smallest files.

Prints one markdown table per kind of file, then whether the targets hold:
  - the tool within 5x the loader's time at every size, the loader run as the
    game runs it and as the tool runs: once, in a process of its own (the ratio
    to the loader timed in the bench's own process, warm, is shown beside it);
  - 10x the lines costing the tool at most 15x the time.
Exits 0 whether they hold or not: this reports, it does not test. Exits 1 only
when BENCH gives no results.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

RATIO_TARGET = 5.0
GROWTH_TARGET = 15.0
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Measure:
    """What the runs of one benchmark (loader or tool, one kind, one size) gave."""

    def __init__(self):
        self.times_ms = []
        self.peak_rss_kib = []
        self.svg_bytes = []
        self.exit_status = []
        self.errors = []

    def time_ms(self):
        return statistics.median(self.times_ms) if self.times_ms and not self.errors else None


def run_bench(bench, tool, repetitions, extra):
    env = dict(os.environ)
    if tool:
        env["CURVE_PREVIEW"] = tool
    command = [bench, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}"]
    command += extra
    print(f"running: {' '.join(command)}" + (f"  (CURVE_PREVIEW={tool})" if tool else ""),
          file=sys.stderr, flush=True)
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, text=True)
    except OSError as error:
        raise SystemExit(f"report.py: cannot run {bench}: {error}")
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError:
        raise SystemExit(f"report.py: {bench} exited with status {done.returncode}"
                         " and gave no JSON results")


def collect(results):
    """{(benchmark, kind, lines): Measure} from the runs (not the aggregates) of the JSON."""
    measures = {}
    for run in results.get("benchmarks", []):
        if run.get("run_type") == "aggregate":
            continue
        fields = run.get("run_name", run["name"]).split("/")
        if len(fields) < 3 or not fields[2].isdigit():
            continue
        key = (fields[0], fields[1], int(fields[2]))
        measure = measures.setdefault(key, Measure())
        if run.get("error_occurred"):
            measure.errors.append(run.get("error_message", "error"))
            continue
        measure.times_ms.append(run["real_time"] * TO_MS[run.get("time_unit", "ns")])
        for name, values in (("peak_rss_kib", measure.peak_rss_kib),
                             ("svg_bytes", measure.svg_bytes),
                             ("exit_status", measure.exit_status)):
            if name in run:
                values.append(run[name])
    return measures


def ms(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:.0f} ms"
    if value >= 10:
        return f"{value:.1f} ms"
    return f"{value:.2f} ms"


def mib(values, per_unit):
    return f"{max(values) / per_unit:.1f} MiB" if values else "-"


def lines_text(lines):
    return f"{lines:,}".replace(",", " ")


def main():
    parser = argparse.ArgumentParser(
        usage="%(prog)s BENCH [--tool PATH] [--repetitions N] [-- BENCHMARK ARGS...]",
        description="Runs curve_preview_bench and reports the tool against the loader.")
    parser.add_argument("bench", help="the curve_preview_bench program")
    parser.add_argument("--tool", help="the curve_preview to measure (sets CURVE_PREVIEW)")
    parser.add_argument("--repetitions", type=int, default=1, help="runs of every benchmark")
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    if args.repetitions < 1:
        parser.error("--repetitions must be at least 1")

    results = run_bench(args.bench, args.tool, args.repetitions, extra)
    measures = collect(results)
    if not measures:
        raise SystemExit("report.py: no curve_preview benchmark ran (check the filter)")
    context = results.get("context", {})
    print("# curve_preview against the game's loader")
    print()
    print(f"Tool: `{context.get('curve_preview', args.tool or '?')}`; "
          f"{args.repetitions} repetition(s), median time; {context.get('date', '')}")

    ratio_checks = []   # (ratio or None, where, error)
    growth_checks = []  # (growth, where)
    notes = []
    kinds = []
    for _, kind, _ in sorted(measures):
        if kind not in kinds:
            kinds.append(kind)
    for kind in sorted(kinds, key=lambda k: (k != "smooth", k)):
        sizes = sorted({lines for _, k, lines in measures if k == kind})
        print()
        print(f"## {kind}")
        print()
        print("| lines | loader, own process | loader, in process | tool | tool / loader "
              "process | tool / loader in process | tool peak memory | SVG | tool growth |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        previous = None  # (lines, tool time)
        for lines in sizes:
            loader = measures.get(("BM_LoaderProcess", kind, lines), Measure())
            warm = measures.get(("BM_Loader", kind, lines), Measure())
            tool = measures.get(("BM_Tool", kind, lines), Measure())
            where = f"{kind} at {lines_text(lines)} lines"
            loader_ms, warm_ms, tool_ms = loader.time_ms(), warm.time_ms(), tool.time_ms()
            ratio = tool_ms / loader_ms if loader_ms and tool_ms is not None else None
            warm_ratio = tool_ms / warm_ms if warm_ms and tool_ms is not None else None
            if tool.errors:
                ratio_checks.append((None, where, tool.errors[0]))
                notes.append(f"tool, {where}: {tool.errors[0]}")
            elif ratio is not None:
                ratio_checks.append((ratio, where, None))
            for name, measure in (("loader process", loader), ("loader", warm)):
                if measure.errors:
                    notes.append(f"{name}, {where}: {measure.errors[0]}")
            growth = "-"
            if previous and tool_ms is not None and lines == 10 * previous[0]:
                step = tool_ms / previous[1]
                growth = f"{step:.1f}x from {lines_text(previous[0])}"
                growth_checks.append((step, f"{kind}, {lines_text(previous[0])} to "
                                            f"{lines_text(lines)} lines"))
            previous = (lines, tool_ms) if tool_ms else None
            svg = f"{max(tool.svg_bytes) / 1e6:.1f} MB" if tool.svg_bytes else "-"
            print(f"| {lines_text(lines)} | {ms(loader_ms)} | {ms(warm_ms)} | {ms(tool_ms)} | "
                  f"{f'{ratio:.1f}x' if ratio is not None else '-'} | "
                  f"{f'{warm_ratio:.1f}x' if warm_ratio is not None else '-'} | "
                  f"{mib(tool.peak_rss_kib, 1024)} | {svg} | {growth} |")
            statuses = sorted(set(tool.exit_status))
            if kind == "random" and statuses == [0]:
                notes.append(f"tool, {where}: exit status 0, no findings in the random file")

    if notes:
        print()
        for note in notes:
            print(f"- {note}")

    print()
    print("## Targets")
    print()
    measured = [c for c in ratio_checks if c[0] is not None]
    failed = [c for c in ratio_checks if c[0] is None]
    if not ratio_checks:
        verdict = "not judged (no size with both the loader and the tool measured)"
    else:
        worst = max(measured) if measured else None
        met = not failed and all(r <= RATIO_TARGET for r, _, _ in measured)
        detail = []
        if worst:
            detail.append(f"worst {worst[0]:.1f}x, {worst[1]}")
        if failed:
            detail.append(f"{len(failed)} tool run(s) failed")
        verdict = f"{'met' if met else 'not met'} ({'; '.join(detail)})"
    print(f"- the tool within {RATIO_TARGET:g}x the loader's time (each in a process of its "
          f"own) at every size: {verdict}")
    if not growth_checks:
        verdict = "not judged (no two sizes 10x apart measured for the tool)"
    else:
        worst = max(growth_checks)
        met = all(g <= GROWTH_TARGET for g, _ in growth_checks)
        verdict = f"{'met' if met else 'not met'} (worst {worst[0]:.1f}x, {worst[1]})"
    print(f"- 10x the lines at most {GROWTH_TARGET:g}x the tool's time: {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
