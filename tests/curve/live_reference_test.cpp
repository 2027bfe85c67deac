// Built only natively, where the C++ library is libstdc++: the step-by-step reference runs live
// here. It must still give what data/ records (the record every other platform is held to), and
// the loader and the number reader are also compared with it directly.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve/number_reader.h"
#include "curve_test_support.h"
#include "recorded_expectations.h"
#include "reference_curve.h"
#include "reference_records.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace {

const char* const rewrite_hint =
    "\nIf the generated cases or the reference changed on purpose, write the record again with "
    "record_curve_expectations --write tests/curve/data";

// The record of a set of files in data/ against what the reference gives for them now.
void expect_record_is_live(const char* name, const std::vector<expectations::FileRecord>& live) {
    std::vector<expectations::FileRecord> recorded;
    std::string error;
    ASSERT_TRUE(expectations::read_file_records(VORRINDEL_CURVE_DATA_DIR, recorded, error, name))
        << error;
    ASSERT_EQ(recorded.size(), live.size()) << rewrite_hint;
    int differing = 0;
    for (std::size_t n = 0; n < live.size(); ++n) {
        std::string difference = expectations::file_difference(recorded[n], live[n]);
        if (!difference.empty() && ++differing <= 3)
            ADD_FAILURE() << "file " << n << ": " << difference;
    }
    EXPECT_EQ(differing, 0) << "recorded files the reference now loads otherwise" << rewrite_hint;
}

TEST(RecordedExpectations, GeneratedFilesAreWhatTheReferenceGivesNow) {
    expect_record_is_live(expectations::generated_files_name,
                          expectations::reference_file_records());
}

TEST(RecordedExpectations, ControlByteFilesAreWhatTheReferenceGivesNow) {
    expect_record_is_live(expectations::control_byte_files_name,
                          expectations::reference_control_byte_file_records());
}

TEST(RecordedExpectations, NumberLinesAreWhatStreamExtractionGivesNow) {
    std::vector<std::uint32_t> recorded;
    std::string error;
    ASSERT_TRUE(expectations::read_chunk_digests(VORRINDEL_CURVE_DATA_DIR, recorded, error))
        << error;
    std::vector<std::uint32_t> live = expectations::reference_chunk_digests();
    ASSERT_EQ(recorded.size(), live.size()) << rewrite_hint;
    for (std::size_t chunk = 0; chunk < live.size(); ++chunk)
        ASSERT_EQ(expectations::hex8(recorded[chunk]), expectations::hex8(live[chunk]))
            << "chunk " << chunk << rewrite_hint;
}

void expect_same_vector(Vec2 actual, ReferenceCurve::Vector expected, const char* what,
                        std::size_t index) {
    EXPECT_EQ(bits(actual.x), bits(expected.x)) << what << ".x of point " << index;
    EXPECT_EQ(bits(actual.y), bits(expected.y)) << what << ".y of point " << index;
}

// Files 0 to count - 1 of a set (file n being make_file(n)) written out and loaded by the curve
// and by the step-by-step reference: the same output, the same points in the same order with
// the same bits, the same segments and values.
void expect_loads_match_the_reference(int count, std::string (*make_file)(int)) {
    TempDir dir;
    const std::string path = dir.path + "/generated.curve";
    for (int n = 0; n < count; ++n) {
        std::string text = make_file(n);
        dir.write("generated.curve", text);
        Curve curve;
        ReferenceCurve reference;
        std::string fast_output = stdout_of([&] { curve.load(path); });
        std::string reference_output = stdout_of([&] { reference.load(path); });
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
        for (float p : expectations::parameters_for(reference, n)) {
            EXPECT_EQ(curve.find_segment(p), reference.find_segment(p)) << "p = " << p;
            EXPECT_EQ(bits(curve.evaluate(p)), bits(reference.evaluate(p))) << "p = " << p;
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

// Thousands of generated files loaded by the curve and by the step-by-step reference.
TEST(CurveDifferential, LoaderAndEvaluationMatchTheStepByStepRules) {
    expect_loads_match_the_reference(expectations::generated_file_count,
                                     expectations::generated_file);
}

// The same with carriage returns and Ctrl-Z bytes in odd places: both read the file's bytes.
TEST(CurveDifferential, ControlByteFilesMatchTheStepByStepRules) {
    expect_loads_match_the_reference(expectations::control_byte_file_count,
                                     expectations::control_byte_file);
}

// The hand-written reader against a string stream's float extraction, value by value, on many
// random lines; eight values per line so that every line is read past its end.
TEST(NumberReader, MatchesStreamExtractionBitForBit) {
    const int count = expectations::numbers_per_line;
    for (const std::string& line : expectations::number_lines()) {
        float fast[count];
        read_line_numbers(line.data(), line.data() + line.size(), fast, count);
        std::istringstream string_stream(line);
        for (int i = 0; i < count; ++i) {
            float expected = 0.0f;
            ReferenceCurve::read(string_stream, expected);
            ASSERT_EQ(bits(fast[i]), bits(expected))
                << "value " << i << " of \"" << line << "\": " << fast[i] << " instead of "
                << expected;
        }
    }
}

} // namespace
