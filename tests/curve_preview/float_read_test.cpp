// The tool's token reader must read every text exactly as the standard library's float
// extraction does, or its line-by-line findings would describe another file than the game's.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <sstream>
#include <string>

#include "float_read.h"

namespace {

// What `string_stream >> value` makes of text: failed or not, the value, where it stopped.
struct StreamRead {
    bool failed;
    float value;
    std::size_t end;
};

StreamRead stream_read(const std::string& text) {
    std::istringstream stream(text);
    float value = 0.0f;
    stream >> value;
    bool failed = stream.fail();
    stream.clear();
    std::streamoff at = stream.tellg();
    return StreamRead{failed, value, at < 0 ? text.size() : static_cast<std::size_t>(at)};
}

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(FloatRead, ReadsEveryTextAsTheStreamDoes) {
    const char* const texts[] = {
        "0", "1", "-1", "+2.5", "  \t3", ".5", "-.5", "5.", "0.333333", "00012", "-0", "1e3",
        "1E-3", "2.5e+2", "1.5.3", "1-2", "1e5.3", "12abc", "0x10", "1,5", "\r7\r",
        // Texts that are no number.
        "abc", "-", "+", ".", "-.", "e5", ".e1", "+-1", "1e", "1e+", "1ex", "0e", "nan", "inf",
        "-inf", "NaN", "", "   ", "\r",
        // Long and tiny numbers.
        "3.40282347e+38", "1.17549435e-38", "1e-45", "1e-50",
        "0.1000000000000000055511151231257827", "123456789012345678901234567890"};
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("text '") + text + "'");
        StreamRead expected = stream_read(text);
        FloatRead read = read_float(text, 0);
        if (expected.failed) {
            EXPECT_NE(read.outcome, FloatRead::Number);
            EXPECT_NE(read.outcome, FloatRead::OutOfRange);
            EXPECT_EQ(read.value, 0.0f);
        } else {
            ASSERT_EQ(read.outcome, FloatRead::Number);
            EXPECT_TRUE(same_bits(read.value, expected.value))
                << read.value << " != " << expected.value;
            EXPECT_EQ(read.end, expected.end);
        }
    }
}

TEST(FloatRead, TellsAMissingValueFromAnUnreadableOne) {
    EXPECT_EQ(read_float("", 0).outcome, FloatRead::Missing);
    EXPECT_EQ(read_float(" \t\r", 0).outcome, FloatRead::Missing);
    EXPECT_EQ(read_float("1 2", 3).outcome, FloatRead::Missing);
    FloatRead bad = read_float("  x1", 0);
    EXPECT_EQ(bad.outcome, FloatRead::Unreadable);
    EXPECT_EQ(bad.begin, 2u);
}

// The stream fails on a number beyond float range and stores the largest float of its sign;
// the game keeps that value and reads on, so the tool must tell it apart from a failure.
TEST(FloatRead, ANumberBeyondRangeReadsAsTheLargestFloatOfItsSign) {
    const struct {
        const char* text;
        float value;
    } cases[] = {{"1e39", FLT_MAX},
                 {"-1e39", -FLT_MAX},
                 {"3.4028236e38", FLT_MAX},
                 {"+99999e99999", FLT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StreamRead stream = stream_read(c.text);
        FloatRead read = read_float(c.text, 0);
        EXPECT_TRUE(stream.failed);
        EXPECT_EQ(stream.value, c.value);
        EXPECT_EQ(read.outcome, FloatRead::OutOfRange);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.end, std::strlen(c.text));
    }
}

TEST(FloatRead, GoesOnFromWhereTheLastReadStopped) {
    std::string line = "1.5.3 -2";
    FloatRead first = read_float(line, 0);
    FloatRead second = read_float(line, first.end);
    FloatRead third = read_float(line, second.end);
    EXPECT_EQ(first.value, 1.5f);
    EXPECT_EQ(second.value, 0.3f);
    EXPECT_EQ(second.begin, 3u);
    EXPECT_EQ(third.value, -2.0f);
    EXPECT_EQ(read_float(line, third.end).outcome, FloatRead::Missing);
}
