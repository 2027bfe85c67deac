#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "recorded_expectations.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace {

using expectations::FileRecord;

// A loaded curve's points, one a line, every float printed so that it reads back to its bits.
std::string describe_points(const Curve& curve) {
    std::string text;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const CurvePoint& p = *curve.points[i];
        char fields[240];
        std::snprintf(fields, sizeof fields,
                      ": left %.9g %.9g middle %.9g %.9g right %.9g %.9g t %.9g\n", p.left.x,
                      p.left.y, p.middle.x, p.middle.y, p.right.x, p.right.y, p.t);
        text += "  " + std::to_string(i) + fields;
    }
    return text;
}

// Thousands of generated files loaded by the curve, each held to what the step-by-step
// reference gave for it when it was recorded: the same points in the same order with the same
// bits, the same segments and values. The first few that differ are shown in full.
TEST(CurveDifferential, LoaderAndEvaluationMatchTheRecordedReference) {
    std::vector<FileRecord> recorded;
    std::string error;
    ASSERT_TRUE(expectations::read_file_records(VORRINDEL_CURVE_DATA_DIR, recorded, error))
        << error;
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(expectations::generated_file_count));
    TempDir dir;
    const std::string path = dir.path + "/generated.curve";
    int differing = 0;
    for (int n = 0; n < expectations::generated_file_count; ++n) {
        std::string text = expectations::generated_file(n);
        dir.write("generated.curve", text);
        Curve curve;
        std::string output = stdout_of([&] { curve.load(path); });
        ASSERT_EQ(output, "Loading Curve: " + path + "\n") << "file " << n;
        std::string difference = expectations::file_difference(
            recorded[static_cast<std::size_t>(n)], expectations::record_file(n, curve));
        if (difference.empty())
            continue;
        if (++differing <= 3) {
            ADD_FAILURE() << "file " << n << " (seed " << expectations::generated_file_seed(n)
                          << "): " << difference << "\n"
                          << text << "\nloaded as:\n"
                          << describe_points(curve);
        }
    }
    EXPECT_EQ(differing, 0) << "generated files that load otherwise than recorded";
}

} // namespace
