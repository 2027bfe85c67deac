// Cost of one frame of the game's own logic, raylib replaced by the fake with its recording off:
// the spawn draw, the coin pass over N live coins, the hen's update and draw.

#include <benchmark/benchmark.h>

#include "fake_raylib.h"
#include "frame.h"
#include "world/world.h"

static const char* const sheet = "coin.png";

static void BM_Frame(benchmark::State& state) {
    fake::reset();
    fake::raylib.recording = false;
    // Every spawn draw answers 0: no coin spawns during the run.
    fake::raylib.random_default = 0;

    Player player(333.0, 590.0);
    // Far above the window: they fall for years before reaching the hen or the discard line.
    int count = (int)state.range(0);
    for (int i = 0; i < count; i++) {
        coins.push_back(new Coin(20.0 + i % 961, -1e12 - i, sheet, 16.0, 5.0, 2.0f));
    }

    for (auto _ : state) {
        update_draw_frame(player);
    }

    if (coins.size() != (size_t)count) {
        state.SkipWithError("a coin left the pass during the run");
    }
    state.counters["coins"] = (double)count;
    for (Coin* coin : coins) {
        delete coin;
    }
    coins.clear();
    texture_cache.clear();
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(2)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
