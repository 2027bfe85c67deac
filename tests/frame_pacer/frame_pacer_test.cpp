// Which of a display's refreshes run a game frame, for displays of every common rate, with
// jitter, and across a stall.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "web/frame_pacer.h"

namespace {

// A display's refresh times (ms): `count` refreshes at `hz` from `start`, each moved by up to
// `jitter` either way (a fixed pseudo-random series, the same on every platform).
std::vector<double> refreshes(double hz, int count, double jitter = 0.0, double start = 1000.0) {
    std::vector<double> times;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        double unit = static_cast<double>(state >> 8) / static_cast<double>(1u << 24); // [0, 1)
        times.push_back(start + i * 1000.0 / hz + (2.0 * unit - 1.0) * jitter);
    }
    return times;
}

// Which refreshes ran a game frame.
std::vector<bool> paced(const std::vector<double>& times) {
    FramePacer pacer;
    std::vector<bool> ran;
    for (double t : times)
        ran.push_back(frame_due(pacer, t));
    return ran;
}

int count_run(const std::vector<bool>& ran) {
    int n = 0;
    for (bool r : ran)
        n += r;
    return n;
}

// Every refresh runs a game frame, and a pattern that repeats: run every `every`-th.
std::string every_nth(const std::vector<bool>& ran, int every) {
    for (size_t i = 0; i < ran.size(); ++i)
        if (ran[i] != (i % every == 0))
            return "refresh " + std::to_string(i) + " broke the pattern";
    return "";
}

struct Display {
    const char* name;
    double hz;
    double jitter;
    int every; // every n-th refresh runs the game; 0 where the pattern is not whole
};
void PrintTo(const Display& d, std::ostream* out) {
    *out << d.name;
}

class DisplayRate : public testing::TestWithParam<Display> {};

TEST_P(DisplayRate, RunsTheGameAtSixtyFramesASecondOrEveryRefresh) {
    const Display d = GetParam();
    // Ten seconds of refreshes.
    const int count = static_cast<int>(d.hz * 10);
    const std::vector<double> times = refreshes(d.hz, count, d.jitter);
    const std::vector<bool> ran = paced(times);

    if (d.every) {
        EXPECT_EQ(every_nth(ran, d.every), "");
    }

    // 60 a second, or every refresh on a display that has fewer.
    const int want = d.hz <= 60.0 ? count : 600;
    EXPECT_NEAR(count_run(ran), want, 1);

    // The n-th game frame runs no earlier than a quarter frame before it is due, n / 60 s after
    // the first, and no later than the display's first refresh after that (one refresh of
    // drift at most): the game never runs ahead or falls behind.
    if (d.hz >= 60.0) {
        int n = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            if (!ran[i])
                continue;
            const double due = times[0] + n * game_frame_ms;
            EXPECT_GE(times[i], due - early_ms - d.jitter)
                << "game frame " << n << ", refresh " << i;
            EXPECT_LT(times[i], due + 1000.0 / d.hz + 2 * d.jitter)
                << "game frame " << n << ", refresh " << i;
            ++n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayRate,
    testing::Values(Display{"60Hz", 60.0, 0.0, 1}, Display{"60Hz_jitter_1ms", 60.0, 1.0, 1},
                    Display{"59_94Hz", 59.94, 0.0, 1}, Display{"120Hz", 120.0, 0.0, 2},
                    Display{"120Hz_jitter_1ms", 120.0, 1.0, 2}, Display{"144Hz", 144.0, 0.0, 0},
                    Display{"144Hz_jitter_1ms", 144.0, 1.0, 0}, Display{"240Hz", 240.0, 0.0, 4},
                    Display{"50Hz", 50.0, 0.0, 1}, Display{"30Hz", 30.0, 1.0, 1}),
    [](const testing::TestParamInfo<Display>& info) { return std::string(info.param.name); });

// On 144 Hz the game runs on 5 refreshes of every 12, never on two refreshes in a row (so
// never two game frames within 1/144 s).
TEST(FramePacer, At144HzRunsFiveOfEveryTwelveRefreshes) {
    const std::vector<bool> ran = paced(refreshes(144.0, 1440));
    for (size_t i = 0; i + 12 <= ran.size(); i += 12) {
        int n = 0;
        for (size_t j = i; j < i + 12; ++j)
            n += ran[j];
        EXPECT_EQ(n, 5) << "refreshes " << i << ".." << i + 11;
    }
    for (size_t i = 1; i < ran.size(); ++i)
        EXPECT_FALSE(ran[i] && ran[i - 1]) << "refreshes " << i - 1 << ", " << i;
}

// A refresh a little early still runs the frame due: the rule "a frame once 1/60 s has passed
// since the last one" would skip it and halve the rate at that moment.
TEST(FramePacer, RunsARefreshThatComesAMillisecondEarly) {
    FramePacer pacer;
    EXPECT_TRUE(frame_due(pacer, 0.0));
    EXPECT_TRUE(frame_due(pacer, game_frame_ms + 1.0));
    EXPECT_TRUE(frame_due(pacer, 2 * game_frame_ms - 1.0));
    EXPECT_TRUE(frame_due(pacer, 3 * game_frame_ms));
}

// After a stall the first refresh runs one game frame and the display's rate goes on from
// there: no burst of frames to catch up with the time lost.
struct Stall {
    const char* name;
    double hz;
    int every;
};
void PrintTo(const Stall& s, std::ostream* out) {
    *out << s.name;
}

class AfterAStall : public testing::TestWithParam<Stall> {};

TEST_P(AfterAStall, RunsOneFrameThenGoesOn) {
    const Stall s = GetParam();
    std::vector<double> times = refreshes(s.hz, static_cast<int>(s.hz));
    const double resumed = times.back() + 1000.0; // a second without refreshes
    const std::vector<double> after = refreshes(s.hz, static_cast<int>(s.hz), 0.0, resumed);
    const size_t first_after = times.size();
    times.insert(times.end(), after.begin(), after.end());
    const std::vector<bool> ran = paced(times);

    EXPECT_TRUE(ran[first_after]);
    const std::vector<bool> tail(ran.begin() + first_after, ran.end());
    EXPECT_EQ(every_nth(tail, s.every), "");
}

INSTANTIATE_TEST_SUITE_P(Displays, AfterAStall,
                         testing::Values(Stall{"60Hz", 60.0, 1}, Stall{"120Hz", 120.0, 2},
                                         Stall{"240Hz", 240.0, 4}),
                         [](const testing::TestParamInfo<Stall>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
