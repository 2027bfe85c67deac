// The editor's save format: a curve written out and read back by the game's loader is the same
// curve, bit for bit, whatever the file it was loaded from held.
#include <gtest/gtest.h>

#include <string>

#include "curve/curve.h"
#include "curve_text.h"
#include "curve_bits.h"
#include "recorded_expectations.h"

namespace {

// Every value and every t of two curves, bit for bit; the first difference, or "". All but the
// first anchor's left handle: the file's first line has no room for it and the game never reads
// it (no segment ends at the first anchor), so a file whose first line is not its first anchor
// in x order loses it, to 0, in the save.
std::string difference(const Curve& a, const Curve& b) {
    return point_difference(a, b, true);
}

// Loads `text` as the game does, saves it as the editor does and loads that: the same curve,
// and saving again gives the same text.
void expect_round_trip(const std::string& text, const std::string& name) {
    Curve loaded;
    loaded.load_text(text);
    std::string saved = curve_text(anchors_of(loaded));
    Curve reloaded;
    reloaded.load_text(saved);
    EXPECT_EQ(difference(loaded, reloaded), "") << name;
    EXPECT_EQ(curve_text(anchors_of(reloaded)), saved) << name;
    // What the editor keeps in its curve is that same curve.
    Curve filled;
    fill_curve(filled, anchors_of(loaded));
    EXPECT_EQ(difference(filled, reloaded), "") << name;
}

TEST(CurveText, GeneratedFilesRoundTripBitForBit) {
    for (int file = 0; file < expectations::generated_file_count; ++file) {
        expect_round_trip(expectations::generated_file(file), "generated file " + std::to_string(file));
    }
}

TEST(CurveText, NumbersAtTheEdgesOfTheFloatRangeRoundTrip) {
    expect_round_trip("-0 -0 1e-45 -1e-45\n"
                      "1.17549435e-38 -1.1754942e-38 3.4028235e38 -3.4028235e38 1e39 -1e39\n"
                      "0.1 0.2 16777217 0.30000001 7e-46 1.0000001\n",
                      "edges");
}

TEST(CurveText, WritesTheGameFormatInXOrder) {
    Curve curve;
    curve.load_text("0.5 0.5 0.25 0\n-0.1 0 0 0 0.125 0.75   extra\n");
    EXPECT_EQ(curve_text(anchors_of(curve)), "0 0 0.125 0.75\n0 0 0.5 0.5 0.25 0\n");
    EXPECT_EQ(curve_text({}), "");
}

// The editor refills its curve on every drag step: fewer, more or the same number of points,
// the result is what a fresh load gives.
TEST(CurveText, RefillingACurveGivesWhatALoadGives) {
    const char* const texts[] = {"0 0 0.1 0.1\n-0.1 0 0.5 0.5 0.1 0\n0 0 1 1 0 0\n",
                                 "0.5 0.5 0 0\n", "0 0 0 0\n0 0 0 1 0 0\n",
                                 "0 0 0.1 0.1\n0 0 0.2 0.2 0 0\n0 0 0.4 0.3 0 0\n0 0 2 1 0 0\n"};
    Curve filled;
    for (const char* text : texts) {
        Curve loaded;
        loaded.load_text(text);
        fill_curve(filled, anchors_of(loaded));
        EXPECT_EQ(difference(filled, loaded), "") << text;
    }
}

} // namespace
