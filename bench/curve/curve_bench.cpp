#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "curve/curve.h"
#include "reference_curve.h"
#include "silent_stdout.h"
#include "temp_dir.h"

namespace {

// Curve files of a given number of lines, written once per run: anchors in random x order with
// handles, every value printed with `digits` significant digits. Six fit the number reader's
// exact shortcut; nine (a mantissa past 2^24) and more go through the decimal conversion.
const std::string& curve_file(int lines, int digits = 6) {
    static TempDir dir;
    static std::map<std::pair<int, int>, std::string> paths;
    auto found = paths.find({lines, digits});
    if (found != paths.end())
        return found->second;
    std::mt19937 rng(static_cast<unsigned>(lines));
    std::uniform_real_distribution<float> x(0.0f, 1000.0f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string text;
    char line[256];
    for (int i = 0; i < lines; ++i) {
        if (i == 0) {
            std::snprintf(line, sizeof line, "%.*g %.*g %.*g %.*g\n", digits, x(rng), digits,
                          value(rng), digits, value(rng), digits, value(rng));
        } else {
            std::snprintf(line, sizeof line, "%.*g %.*g %.*g %.*g %.*g %.*g\n", digits, value(rng),
                          digits, value(rng), digits, x(rng), digits, value(rng), digits,
                          value(rng), digits, value(rng));
        }
        text += line;
    }
    std::string name = "bench-" + std::to_string(lines) + "-" + std::to_string(digits) + ".curve";
    return paths[{lines, digits}] = dir.write(name, text);
}

void BM_Load(benchmark::State& state) {
    const std::string& path = curve_file(static_cast<int>(state.range(0)));
    SilentStdout silent;
    Curve curve;
    for (auto _ : state) {
        curve.load(path);
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// 100 000 lines whose numbers have more digits than the exact shortcut takes: nearly every
// number goes through the decimal conversion.
void BM_LoadLongNumbers(benchmark::State& state) {
    const std::string& path = curve_file(100000, static_cast<int>(state.range(0)));
    SilentStdout silent;
    Curve curve;
    for (auto _ : state) {
        curve.load(path);
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LoadLongNumbers)->Arg(9)->Arg(25)->Unit(benchmark::kMillisecond);

// The rules taken step by step, for the ratio against BM_Load at the same sizes.
void BM_ReferenceLoad(benchmark::State& state) {
    const std::string& path = curve_file(static_cast<int>(state.range(0)));
    SilentStdout silent;
    for (auto _ : state) {
        ReferenceCurve curve;
        curve.load(path);
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferenceLoad)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One evaluate on a curve of many anchors, at parameters spread over 0..1.
void BM_Evaluate(benchmark::State& state) {
    const std::string& path = curve_file(static_cast<int>(state.range(0)));
    Curve curve;
    {
        SilentStdout silent;
        curve.load(path);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> spread(0.0f, 1.0f);
    std::vector<float> ps(4096);
    for (float& p : ps)
        p = spread(rng);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.evaluate(ps[i]));
        i = (i + 1) & (ps.size() - 1);
    }
}
BENCHMARK(BM_Evaluate)->Arg(4)->Arg(1000000);

} // namespace

BENCHMARK_MAIN();
