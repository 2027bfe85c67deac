#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "curve/curve.h"
#include "reference_curve.h"
#include "silent_stdout.h"
#include "temp_dir.h"

namespace {

// Curve files of a given number of lines, written once per run: anchors in random x order with
// handles, every value printed with six significant digits.
const std::string& curve_file(int lines) {
    static TempDir dir;
    static std::map<int, std::string> paths;
    auto found = paths.find(lines);
    if (found != paths.end())
        return found->second;
    std::mt19937 rng(static_cast<unsigned>(lines));
    std::uniform_real_distribution<float> x(0.0f, 1000.0f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string text;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        if (i == 0) {
            std::snprintf(line, sizeof line, "%g %g %g %g\n", x(rng), value(rng), value(rng),
                          value(rng));
        } else {
            std::snprintf(line, sizeof line, "%g %g %g %g %g %g\n", value(rng), value(rng), x(rng),
                          value(rng), value(rng), value(rng));
        }
        text += line;
    }
    return paths[lines] = dir.write("bench-" + std::to_string(lines) + ".curve", text);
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
