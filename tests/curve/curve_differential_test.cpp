#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_test_support.h"
#include "curve_text_generator.h"
#include "reference_curve.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace {

void expect_same_vector(Vec2 actual, ReferenceCurve::Vector expected, const char* what,
                        std::size_t index) {
    EXPECT_EQ(bits(actual.x), bits(expected.x)) << what << ".x of point " << index;
    EXPECT_EQ(bits(actual.y), bits(expected.y)) << what << ".y of point " << index;
}

// The parameters worth asking about for a curve: the clamps, NaN, every anchor's t and the
// floats on either side of it, and a spread in between.
std::vector<float> parameters_for(const ReferenceCurve& reference, std::mt19937& rng) {
    std::vector<float> ps = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             1.02f,
                             -1e-7f,
                             0.5f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(0.0f, 1.0f),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (const ReferenceCurve::Point& point : reference.points) {
        ps.push_back(point.t);
        ps.push_back(std::nextafter(point.t, -1.0f));
        ps.push_back(std::nextafter(point.t, 2.0f));
    }
    std::uniform_real_distribution<float> spread(0.0f, 1.0f);
    for (int i = 0; i < 16; ++i)
        ps.push_back(spread(rng));
    return ps;
}

// Thousands of generated files loaded by the curve and by the step-by-step reference: the same
// output, the same points in the same order with the same bits, the same segments and values.
TEST(CurveDifferential, LoaderAndEvaluationMatchTheStepByStepRules) {
    TempDir dir;
    CurveTextGenerator generator(7031);
    std::mt19937 rng(99);
    const std::string path = dir.path + "/generated.curve";
    for (int n = 0; n < 3000; ++n) {
        std::string text = generator.file();
        dir.write("generated.curve", text);
        Curve curve;
        ReferenceCurve reference;
        std::string fast_output, reference_output;
        {
            StdoutCapture capture;
            curve.load(path);
            fast_output = capture.text();
        }
        {
            StdoutCapture capture;
            reference.load(path);
            reference_output = capture.text();
        }
        SCOPED_TRACE("file " + std::to_string(n) + ":\n" + text);
        ASSERT_EQ(fast_output, reference_output);
        ASSERT_EQ(curve.points.size(), reference.points.size());
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            const CurvePoint& point = *curve.points[i];
            const ReferenceCurve::Point& expected = reference.points[i];
            expect_same_vector(point.left, expected.left, "left", i);
            expect_same_vector(point.middle, expected.middle, "middle", i);
            expect_same_vector(point.right, expected.right, "right", i);
            EXPECT_EQ(bits(point.t), bits(expected.t)) << "t of point " << i;
        }
        for (float p : parameters_for(reference, rng)) {
            EXPECT_EQ(curve.find_segment(p), reference.find_segment(p)) << "p = " << p;
            EXPECT_EQ(bits(curve.evaluate(p)), bits(reference.evaluate(p))) << "p = " << p;
        }
        if (HasFailure())
            return;
    }
}

} // namespace
