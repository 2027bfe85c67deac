#pragma once

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "curve/vec2.h"

// The bits of a float, so that 0 and -0, or two NaNs, are told apart in comparisons.
inline std::uint32_t bits(float value) {
    std::uint32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Expects two vectors to be the same floats to the bit.
#define EXPECT_VEC2_BITS(actual, ex, ey)                                                           \
    do {                                                                                           \
        Vec2 actual_value = (actual);                                                              \
        EXPECT_EQ(bits(actual_value.x), bits(ex)) << #actual ".x is " << actual_value.x;           \
        EXPECT_EQ(bits(actual_value.y), bits(ey)) << #actual ".y is " << actual_value.y;           \
    } while (0)
