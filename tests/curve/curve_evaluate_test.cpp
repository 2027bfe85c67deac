#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_test_support.h"
#include "curve_text_generator.h"

namespace {

const float nan_value = std::numeric_limits<float>::quiet_NaN();

struct Sample {
    float p;
    int segment;
    float result;
};

void expect_samples(const Curve& curve, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        SCOPED_TRACE("p = " + std::to_string(s.p));
        EXPECT_EQ(curve.find_segment(s.p), s.segment);
        EXPECT_EQ(bits(curve.evaluate(s.p)), bits(s.result)) << "got " << curve.evaluate(s.p);
    }
}

// The two-anchor curve of the worked example: x from 0 to 2, y from 1 to 3.
class TwoAnchorCurve : public ::testing::Test {
  protected:
    Curve curve;
    void SetUp() override {
        curve.add_point(Vec2(-0.5f, 0), Vec2(0, 1), Vec2(0.5f, 0));
        curve.add_point(Vec2(-1, -2), Vec2(2, 3), Vec2(0.5f, 0));
    }
};

TEST_F(TwoAnchorCurve, WorkedExampleValuesAreExact) {
    expect_samples(curve, {{-0.1f, -1, 1},
                           {0, 0, 1},
                           {0.25f, 0, 1.03125f},
                           {0.5f, 0, 1.25f},
                           {0.75f, 0, 1.84375f},
                           {1, 0, 3},
                           {1.2f, -1, 3}});
}

TEST_F(TwoAnchorCurve, HandleXAndOuterHandlesChangeNoResult) {
    Curve changed;
    changed.add_point(Vec2(40, -7), Vec2(0, 1), Vec2(-3, 0));
    changed.add_point(Vec2(9, -2), Vec2(2, 3), Vec2(-8, 11));
    for (float p : {-0.5f, 0.0f, 0.1f, 0.25f, 0.5f, 0.6f, 0.75f, 0.99f, 1.0f, 1.5f}) {
        EXPECT_EQ(bits(changed.evaluate(p)), bits(curve.evaluate(p))) << "p = " << p;
    }
}

TEST_F(TwoAnchorCurve, ClampsAndNotANumber) {
    // Just past the end, as a growth timer gives it, is the last anchor's y exactly.
    expect_samples(curve, {{1.02f, -1, 3},
                           {std::nextafter(1.0f, 2.0f), -1, 3},
                           {-1, -1, 1},
                           {-std::numeric_limits<float>::denorm_min(), -1, 1},
                           {-0.0f, 0, 1},
                           {nan_value, -1, 3}});
}

TEST(CurveEvaluate, SegmentChoiceTable) {
    Curve curve;
    curve.add_point(Vec2(), Vec2(1, 0), Vec2());
    curve.add_point(Vec2(), Vec2(3, 2), Vec2());
    curve.add_point(Vec2(), Vec2(5, 4), Vec2());
    // p on an interior anchor's t belongs to the segment that ends there, with u = 1.
    expect_samples(curve, {{0.3f, 0, 1.296f}, {0.5f, 0, 2}, {0.6f, 1, 2.208f}});
}

TEST(CurveEvaluate, FewAnchors) {
    Curve empty;
    for (float p : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, nan_value}) {
        EXPECT_EQ(bits(empty.evaluate(p)), bits(0.0f)) << p;
        EXPECT_EQ(empty.find_segment(p), -1);
    }

    Curve one;
    one.add_point(Vec2(1, 1), Vec2(4, 0.75f), Vec2(1, 1));
    for (float p : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, nan_value}) {
        EXPECT_EQ(one.evaluate(p), 0.75f) << p;
        EXPECT_EQ(one.find_segment(p), -1);
    }
}

TEST(CurveEvaluate, AllAnchorsAtOneX) {
    Curve curve;
    curve.add_point(Vec2(), Vec2(2, 5), Vec2());
    curve.add_point(Vec2(), Vec2(2, 6), Vec2());
    curve.add_point(Vec2(), Vec2(2, 7), Vec2());
    // p = 0 meets the zero-width first segment and stands for its start instead of 0 / 0.
    expect_samples(curve, {{-0.5f, -1, 5}, {0, 0, 5}, {0.5f, -1, 7}, {1, -1, 7}, {2, -1, 7}});
}

TEST(CurveEvaluate, ZeroWidthFirstSegmentGivesTheFirstAnchorAtZero) {
    Curve curve;
    curve.add_point(Vec2(), Vec2(0, 0.25f), Vec2(1, 1));
    curve.add_point(Vec2(), Vec2(0, 0.75f), Vec2(1, 1));
    curve.add_point(Vec2(), Vec2(1, 1), Vec2());
    EXPECT_EQ(curve.evaluate(0.0f), 0.25f);
    EXPECT_EQ(curve.evaluate(-0.0f), 0.25f);
    // Just after 0 the second segment, which starts at the second anchor, takes over.
    EXPECT_EQ(curve.find_segment(1e-6f), 1);
    EXPECT_FALSE(std::isnan(curve.evaluate(1e-6f)));
}

// Runs of equal t: each p must pick the first segment that holds it, as a scan from the start
// would, not just any segment that holds it.
TEST(CurveEvaluate, FindSegmentTakesTheFirstSegmentThatHoldsP) {
    Curve curve;
    for (float x : {0.0f, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f, 4.0f, 4.0f})
        curve.add_point(Vec2(), Vec2(x, x), Vec2());
    struct Case {
        float p;
        int segment;
    };
    for (Case c : std::vector<Case>{
             {0, 0}, {0.25f, 2}, {0.5f, 2}, {0.75f, 5}, {1, 5}, {1.5f, -1}, {-0.5f, -1}}) {
        EXPECT_EQ(curve.find_segment(c.p), c.segment) << "p = " << c.p;
    }
}

float lerp_y(float a, float b, float u) {
    float difference = b - a;
    float step = difference * u;
    return a + step;
}

TEST(CurveEvaluate, PAtOneIsComputedNotClamped) {
    // Handles with which the float steps at u = 1 end beside the last anchor's y.
    Curve curve;
    curve.add_point(Vec2(), Vec2(0, 0), Vec2(0.3f, 0.1f));
    curve.add_point(Vec2(-0.3f, 0.7f), Vec2(1, 0.1f), Vec2());
    float p1 = 0.0f + 0.1f, p2 = 0.1f + 0.7f;
    float g0 = lerp_y(0.0f, p1, 1), g1 = lerp_y(p1, p2, 1), g2 = lerp_y(p2, 0.1f, 1);
    float expected = lerp_y(lerp_y(g0, g1, 1), lerp_y(g1, g2, 1), 1);
    ASSERT_NE(bits(expected), bits(0.1f)) << "the example no longer shows the rounding";
    EXPECT_EQ(curve.find_segment(1.0f), 0);
    EXPECT_EQ(bits(curve.evaluate(1.0f)), bits(expected));
    EXPECT_EQ(bits(curve.evaluate(1.01f)), bits(0.1f));
}

TEST(CurveEvaluate, HandlesReachingPastNeighboursAreNotChecked) {
    Curve curve;
    curve.add_point(Vec2(), Vec2(0, 0), Vec2(5, 10));
    curve.add_point(Vec2(-5, -10), Vec2(1, 1), Vec2());
    // The y of the Bezier with control points 0, 10, -9, 1 at u = 0.25 overshoots the anchors.
    EXPECT_EQ(curve.evaluate(0.25f), 2.96875f);
}

} // namespace

// Evaluating a segment that is already known, one parameter or many at once, gives what
// evaluate gives wherever that segment is the one it finds, bit for bit: on generated files with
// shared x, huge values and every kind of line, at each anchor's t, between them and just past
// them.
TEST(CurveEvaluate, KnownSegmentGivesWhatEvaluateGives) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CurveTextGenerator generator(seed);
        Curve curve;
        curve.load_text(generator.file());
        const int segments = static_cast<int>(curve.points.size()) - 1;
        for (int i = 0; i < segments; ++i) {
            float start = curve.points[static_cast<std::size_t>(i)]->t;
            float end = curve.points[static_cast<std::size_t>(i) + 1]->t;
            std::vector<float> ps = {start,
                                     end,
                                     std::nextafter(start, 2.0f),
                                     std::nextafter(end, -1.0f),
                                     std::nextafter(end, 2.0f),
                                     std::nextafter(start, -1.0f)};
            for (int k = 1; k < 16; ++k)
                ps.push_back(start + (end - start) * static_cast<float>(k) / 16.0f);
            std::vector<float> at_once(ps.size());
            curve.evaluate_segment(i, ps.data(), at_once.data(), ps.size());
            for (std::size_t k = 0; k < ps.size(); ++k) {
                SCOPED_TRACE("segment " + std::to_string(i) + ", p = " + std::to_string(ps[k]));
                float one = curve.evaluate_segment(i, ps[k]);
                EXPECT_EQ(bits(at_once[k]), bits(one));
                if (curve.find_segment(ps[k]) == i) {
                    EXPECT_EQ(bits(one), bits(curve.evaluate(ps[k])));
                }
            }
        }
    }
}
