#include <cfloat>
#include <cmath>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_test_support.h"

namespace {

// The Bezier parameter of p in the segment that holds it.
float segment_u(const Curve& curve, float p) {
    int i = curve.find_segment(p);
    const CurvePoint& a = *curve.points[static_cast<std::size_t>(i)];
    const CurvePoint& b = *curve.points[static_cast<std::size_t>(i) + 1];
    return (p - a.t) / (b.t - a.t);
}

// The y of the plain float De Casteljau steps, with no guard, on segment i at p: what the
// evaluation would answer if it never stepped aside for an overflow.
float plain_y(const Curve& curve, float p) {
    int i = curve.find_segment(p);
    const CurvePoint& a = *curve.points[static_cast<std::size_t>(i)];
    const CurvePoint& b = *curve.points[static_cast<std::size_t>(i) + 1];
    float u = segment_u(curve, p);
    Vec2 p0 = a.middle, p1 = a.middle + a.right, p2 = b.middle + b.left, p3 = b.middle;
    Vec2 g0 = lerp(p0, p1, u), g1 = lerp(p1, p2, u), g2 = lerp(p2, p3, u);
    return lerp(lerp(g0, g1, u), lerp(g1, g2, u), u).y;
}

// The same curve with every y divided by 8, exactly: the same t, and small enough that its
// plain steps do not overflow.
void add_eighth(const Curve& from, Curve& to) {
    for (const CurvePoint* point : from.points) {
        to.add_point(Vec2(point->left.x, point->left.y / 8.0f),
                     Vec2(point->middle.x, point->middle.y / 8.0f),
                     Vec2(point->right.x, point->right.y / 8.0f));
    }
}

float saturate(float value) {
    return std::fmin(std::fmax(value, -FLT_MAX), FLT_MAX);
}

// The plain steps' y with every step rounded to 24 significant bits and no bound on the
// exponent, worked in doubles and saturated at the end: at u = 0 and u = 1 the steps only add,
// subtract and multiply by 0 or 1, whose exact results a double holds.
double rounded_to_24_bits(double exact) {
    if (exact == 0.0)
        return exact;
    int exponent = 0;
    std::frexp(exact, &exponent);
    return std::ldexp(std::nearbyint(std::ldexp(exact, 24 - exponent)), exponent - 24);
}

double unbounded_lerp(double a, double b, double u) {
    return rounded_to_24_bits(a + rounded_to_24_bits(rounded_to_24_bits(b - a) * u));
}

float unbounded_y(const Curve& curve, float p) {
    int i = curve.find_segment(p);
    const CurvePoint& a = *curve.points[static_cast<std::size_t>(i)];
    const CurvePoint& b = *curve.points[static_cast<std::size_t>(i) + 1];
    double u = segment_u(curve, p);
    double p0 = a.middle.y, p3 = b.middle.y;
    double p1 = rounded_to_24_bits(p0 + a.right.y), p2 = rounded_to_24_bits(p3 + b.left.y);
    double g0 = unbounded_lerp(p0, p1, u), g1 = unbounded_lerp(p1, p2, u);
    double g2 = unbounded_lerp(p2, p3, u);
    double y = unbounded_lerp(unbounded_lerp(g0, g1, u), unbounded_lerp(g1, g2, u), u);
    return static_cast<float>(std::fmin(std::fmax(y, -FLT_MAX), FLT_MAX));
}

struct OverflowCase {
    const char* name;
    const char* text;
    // Whether the plain steps overflow somewhere on the curve (false for the controls).
    bool overflows;
    // Whether the curve's value runs past the largest float somewhere, and so saturates.
    bool saturates;
};

const OverflowCase overflow_cases[] = {
    {"opposite handles near the limit", "0 0 0 3e38\n0 -3e38 1 1 0 0\n", true, false},
    {"anchors at both ends of the range", "0 -3e38 0 0\n0 0 1 3e38 0 0\n", true, false},
    {"right handle past a top anchor", "0 3e38 0 3e38\n0 0 1 3e38 0 0\n", true, true},
    {"right handle past a bottom anchor", "0 -3e38 0 -3e38\n0 0 1 -3e38 0 0\n", true, true},
    {"left handle past the end anchor", "0 0 0 0\n0 3e38 1 3e38 0 0\n", true, true},
    {"largest floats on every handle",
     "0 3.4028235e38 0 3.4028235e38\n"
     "0 -3.4028235e38 1 -3.4028235e38 0 0\n",
     true, true},
    {"only the second of two segments", "0 0 0 1\n0 1 1 1 0 3e38\n0 -3e38 2 1 0 0\n", true, false},
    {"numbers past the float range", "0 0 0 1e39\n0 -1e39 1 1 0 0\n", true, false},
    // Anchors below the normal range beside handles at the limit: divided by 8 they lose bits.
    {"subnormal first anchor", "0 1e-40 0 3e38\n0 -3e38 1 1 0 0\n", true, false},
    {"subnormal last anchor", "0 3e38 0 3e38\n0 0 1 1e-40 0 0\n", true, true},
    {"subnormal anchors both ways", "0 -1e-40 0 -3e38\n0 3e38 1 -1e-40 0 0\n", true, false},
    {"huge but level: no overflow", "0 3e38 0 0\n0 0 1 3e38 0 0\n", false, false},
    {"the worked example", "0 1 0.5 0\n-1 -2 2 3 0.5 0\n", false, false},
};

// Parameters at the clamps, on every anchor's t and inside the segments.
std::vector<float> parameters(const Curve& curve) {
    std::vector<float> ps = {-0.5f, 0.0f,  1e-3f, 0.1f,   0.25f, 1.0f / 3.0f, 0.5f,
                             0.6f,  0.75f, 0.9f,  0.999f, 1.0f,  1.02f};
    for (const CurvePoint* point : curve.points) {
        ps.push_back(point->t);
        ps.push_back(std::nextafter(point->t, 2.0f));
    }
    for (int i = 0; i <= 1000; ++i)
        ps.push_back(static_cast<float>(i) / 1000.0f);
    return ps;
}

void PrintTo(const OverflowCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveOverflow : public ::testing::TestWithParam<OverflowCase> {};

// Where the plain steps fit they are the answer, to the bit. Where they overflow the answer is,
// at a segment's ends, the steps taken with an unbounded exponent, and inside it the curve
// evaluated one eighth as tall, times 8; saturated, never NaN, never infinite.
TEST_P(CurveOverflow, EvaluatesAsIfTheExponentWereUnboundedThenSaturates) {
    const OverflowCase& c = GetParam();
    Curve curve;
    curve.load_text(c.text);
    Curve eighth;
    add_eighth(curve, eighth);

    bool overflowed = false;
    bool saturated = false;
    for (float p : parameters(curve)) {
        SCOPED_TRACE("p = " + std::to_string(p));
        float y = curve.evaluate(p);
        ASSERT_TRUE(std::isfinite(y)) << y;
        if (p < 0.0f || p > 1.0f || curve.find_segment(p) < 0)
            continue;
        float plain = plain_y(curve, p);
        if (std::isfinite(plain)) {
            EXPECT_EQ(bits(y), bits(plain));
            continue;
        }
        overflowed = true;
        float u = segment_u(curve, p);
        if (u == 0.0f || u == 1.0f) {
            EXPECT_EQ(bits(y), bits(unbounded_y(curve, p))) << "got " << y << " at u = " << u;
            saturated = saturated || std::fabs(y) == FLT_MAX;
            continue;
        }
        float small = eighth.evaluate(p);
        ASSERT_TRUE(std::isfinite(plain_y(eighth, p))) << "the oracle itself overflows";
        EXPECT_EQ(bits(y), bits(saturate(small * 8.0f))) << "got " << y << ", small " << small;
        saturated = saturated || std::fabs(y) == FLT_MAX;
    }
    EXPECT_EQ(overflowed, c.overflows);
    EXPECT_EQ(saturated, c.saturates);
    // The clamps still answer the end anchors exactly.
    EXPECT_EQ(bits(curve.evaluate(1.02f)), bits(curve.points.back()->middle.y));
    EXPECT_EQ(bits(curve.evaluate(-0.1f)), bits(curve.points.front()->middle.y));
}

INSTANTIATE_TEST_SUITE_P(Table, CurveOverflow, ::testing::ValuesIn(overflow_cases),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The two-anchor curve whose handles reach near the limit in opposite directions, worked out
// by hand on the vectors divided by 8: the handles' 3.75e37 swallow the anchors' 1/8, and the
// steps cancel to 0 where exact arithmetic would give 0.5 in the middle and 1 at the end. That
// is float rounding, not overflow: an unbounded exponent would round the same way.
TEST(CurveOverflowValues, OppositeHandlesCancelAsFloatsDo) {
    Curve curve;
    curve.load_text("0 0 0 3e38\n0 -3e38 1 1 0 0\n");
    for (float p : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(bits(curve.evaluate(p)), bits(0.0f)) << "p = " << p;
    EXPECT_EQ(curve.evaluate(1.5f), 1.0f);
}

// Overflowing segments at their ends and next to them, worked out by hand: at u = 0 and u = 1
// the steps only add and subtract, and the answer is what they give with an unbounded
// exponent. There the values divided by 8 would lose the bits below the normal range.
struct SegmentEndCase {
    const char* name;
    const char* text;
    float p;
    float y;
};

const SegmentEndCase segment_end_cases[] = {
    // The first anchor's y itself, not 9.99966584e-41 (1e-40 / 8 rounded to a subnormal).
    {"subnormal first y at p 0", "0 1e-40 0 3e38\n0 -3e38 1 1 0 0\n", 0.0f, 1e-40f},
    {"negative subnormal first y at p 0", "0 -1e-40 0 -3e38\n0 3e38 1 -1e-40 0 0\n", 0.0f, -1e-40f},
    // The smallest subnormal, not 0.
    {"smallest subnormal first y at p 0", "0 1.4e-45 0 3e38\n0 -3e38 1 1 0 0\n", 0.0f, 0x1p-149f},
    // The end: the handles cancel and the last anchor's 1 rounds away, as it would with an
    // unbounded exponent; the answer is 0, not the last anchor's y.
    {"handles cancel at p 1", "0 1e-40 0 3e38\n0 -3e38 1 1 0 0\n", 1.0f, 0.0f},
    // Here the huge values cancel to 0 and the last anchor's 1e-40 is what is left.
    {"subnormal last y at p 1", "0 3e38 0 3e38\n0 0 1 1e-40 0 0\n", 1.0f, 1e-40f},
    // The middle anchor's t ends the first segment: u = 1 there too.
    {"subnormal middle y at its t", "0 3e38 0 3e38\n0 0 1 1e-40 0 0\n0 0 2 1 0 0\n", 0.5f, 1e-40f},
    // Inside a segment the values divided by 8 stand, bits lost below the normal range and
    // all: a tiny answer just past the start is 1.02126632e-41, where the steps with an
    // unbounded exponent give 1.02084593e-41.
    {"tiny answer just past the start", "0 0 0 0\n0 1.7014118e38 1 1.7014118e38 0 0\n", 1e-40f,
     0x1.c78p-137f},
};

void PrintTo(const SegmentEndCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveOverflowEnds : public ::testing::TestWithParam<SegmentEndCase> {};

TEST_P(CurveOverflowEnds, AnswersAsTheStepsWouldWithAnUnboundedExponent) {
    const SegmentEndCase& c = GetParam();
    Curve curve;
    curve.load_text(c.text);
    int i = curve.find_segment(c.p);
    ASSERT_GE(i, 0);
    ASSERT_FALSE(std::isfinite(plain_y(curve, c.p))) << "the case does not overflow";
    float y = curve.evaluate(c.p);
    EXPECT_EQ(bits(y), bits(c.y)) << "got " << y << " (" << std::hexfloat << y << ")";
    // The batch evaluation of the segment gives the same bits, alone and among others.
    const float ps[3] = {c.p, 0.5f * (curve.points[i]->t + curve.points[i + 1]->t), c.p};
    float ys[3];
    curve.evaluate_segment(i, ps, ys, 3);
    EXPECT_EQ(bits(ys[0]), bits(y));
    EXPECT_EQ(bits(ys[1]), bits(curve.evaluate_segment(i, ps[1])));
    EXPECT_EQ(bits(ys[2]), bits(y));
}

INSTANTIATE_TEST_SUITE_P(Table, CurveOverflowEnds, ::testing::ValuesIn(segment_end_cases),
                         [](const ::testing::TestParamInfo<SegmentEndCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
