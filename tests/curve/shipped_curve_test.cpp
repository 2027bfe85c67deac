#include <algorithm>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_test_support.h"
#include "stdout_capture.h"

namespace {

// The game's own Grow.curve: a growth must start at the old scale and come to rest exactly on
// the target, and the handles must stay inside their segments so that the shape is the one
// drawn. How many anchors it takes is the designer's choice; that curve_preview finds nothing
// in it is the tool's shipped_picture test.
TEST(ShippedCurve, StartsAtZeroEndsAtOneWithHandlesInsideTheirSegments) {
    Curve curve;
    {
        StdoutCapture capture;
        curve.load(VORRINDEL_ASSETS_DIR "/Grow.curve");
        ASSERT_EQ(capture.text().find("Error"), std::string::npos);
    }
    ASSERT_GE(curve.points.size(), 2u);
    EXPECT_EQ(curve.points.front()->middle.y, 0.0f);
    EXPECT_EQ(curve.points.back()->middle.y, 1.0f);
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        SCOPED_TRACE("anchor " + std::to_string(i));
        const CurvePoint& point = *curve.points[i];
        if (i > 0) {
            float width = point.middle.x - curve.points[i - 1]->middle.x;
            EXPECT_GT(width, 0.0f);
            EXPECT_LE(point.left.x, 0.0f);
            EXPECT_GE(point.left.x, -width);
        }
        if (i + 1 < curve.points.size()) {
            float width = curve.points[i + 1]->middle.x - point.middle.x;
            EXPECT_GE(point.right.x, 0.0f);
            EXPECT_LE(point.right.x, width);
        }
    }

    // The growth samples from just after 0 to 1 and a little past it.
    EXPECT_EQ(bits(curve.evaluate(0.0f)), bits(0.0f));
    EXPECT_EQ(bits(curve.evaluate(1.0f)), bits(1.0f));
    EXPECT_EQ(bits(curve.evaluate(1.02f)), bits(1.0f));
    float highest = 0.0f;
    for (int i = 0; i <= 1000; ++i)
        highest = std::max(highest, curve.evaluate(i / 1000.0f));
    EXPECT_GT(highest, 1.0f) << "the swell should overshoot a little";
    EXPECT_LT(highest, 1.2f) << "the overshoot should stay small";
}

} // namespace
