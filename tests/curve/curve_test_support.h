#pragma once

#include <gtest/gtest.h>

#include "curve/vec2.h"
#include "float_bits.h"

// Expects two vectors to be the same floats to the bit.
#define EXPECT_VEC2_BITS(actual, ex, ey)                                                           \
    do {                                                                                           \
        Vec2 actual_value = (actual);                                                              \
        EXPECT_EQ(bits(actual_value.x), bits(ex)) << #actual ".x is " << actual_value.x;           \
        EXPECT_EQ(bits(actual_value.y), bits(ey)) << #actual ".y is " << actual_value.y;           \
    } while (0)
