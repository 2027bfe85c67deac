/*
 * Checks Vec2 arithmetic and lerp against expected floats bit for bit, so a rewritten formula that
 * is only nearly equal fails.
 */
#include <gtest/gtest.h>

#include "curve/vec2.h"
#include "curve_test_support.h"

namespace {

TEST(Vec2, ConstructionAndComponentwiseArithmetic) {
    // Operands and results here are exact in binary, so rounding plays no part.
    EXPECT_VEC2_BITS(Vec2(), 0.0f, 0.0f);
    EXPECT_VEC2_BITS(Vec2(1.5f, -2), 1.5f, -2.0f);
    EXPECT_VEC2_BITS(Vec2(1, 2) + Vec2(0.5f, -4), 1.5f, -2.0f);
    EXPECT_VEC2_BITS(Vec2(1, 2) - Vec2(0.5f, -4), 0.5f, 6.0f);
    EXPECT_VEC2_BITS(Vec2(1, -2) * 0.25f, 0.25f, -0.5f);
}

TEST(Vec2, LerpIsDifferenceThenProductThenSum) {
    // Values where a * (1 - u) + b * u and a fused multiply-add both round differently.
    Vec2 a(0.1f, 1.3f);
    Vec2 b(-1.1f, -1.1f);
    float u = 0.1f;
    EXPECT_VEC2_BITS(lerp(a, b, u), -0.0200000033f, 1.05999994f);
    EXPECT_VEC2_BITS(lerp(a, b, 0.7f), -0.740000010f, -0.380000114f);
}

TEST(Vec2, LerpExtrapolatesOutsideZeroToOne) {
    // u is not clamped: the difference (2, 4) doubled is (4, 8), and adding (1, 1) gives (5, 9).
    EXPECT_VEC2_BITS(lerp(Vec2(1, 1), Vec2(3, 5), 2.0f), 5.0f, 9.0f);
    EXPECT_VEC2_BITS(lerp(Vec2(1, 1), Vec2(3, 5), -1.0f), -1.0f, -3.0f);
}

} // namespace
