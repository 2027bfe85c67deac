// The picture's coordinates are written as printf's "%.1f" writes them, to the last digit, with
// "0.0" for a negative value that rounds to zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "svg_number.h"

namespace {

std::string printf_tenths(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::string(text) == "-0.0" ? "0.0" : text;
}

std::string tenths(double value) {
    std::string text;
    append_tenths(text, value);
    return text;
}

} // namespace

TEST(SvgNumber, WritesWhatPrintfWrites) {
    // Ties that are exact in binary go to the even tenth; the ones that only look like ties
    // go the way their binary value lies.
    const double table[] = {0.0,     -0.0,    0.25,    0.75,    1.25,  -0.25, -2.75,  0.05,
                            0.15,    0.35,    2.5,     -0.04,   -0.05, 0.049, 1e-300, 5e-324,
                            8200.05, 8199.95, 1023.25, 1023.75, 1e12,  -1e12, 0x1p40, 0x1p40 - 0.25,
                            1e300,   -1e300,  4.45,    70.0,    590.0, -3.0,  3.5e-6, 99.95};
    for (double value : table) {
        EXPECT_EQ(tenths(value), printf_tenths(value)) << value;
    }
    // Coordinates of every size a picture can hold, and doubles of any bits below 2^40.
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> coordinate(-9000.0, 9000.0);
    for (int i = 0; i < 200000; ++i) {
        double value = coordinate(rng);
        ASSERT_EQ(tenths(value), printf_tenths(value)) << value;
        std::uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) {
            any = std::fmod(any, 0x1p40);
            ASSERT_EQ(tenths(any), printf_tenths(any)) << any;
        }
        // Quarter steps: exact ties, to the even tenth.
        double quarter = std::round(value * 4) / 4;
        ASSERT_EQ(tenths(quarter), printf_tenths(quarter)) << quarter;
    }
}
