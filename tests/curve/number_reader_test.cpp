#include <cfloat>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "curve/number_reader.h"
#include "curve_test_support.h"
#include "curve_text_generator.h"
#include "reference_curve.h"

namespace {

// The hand-written reader against a string stream's float extraction, value by value, on many
// random lines; eight values per line so that every line is read past its end.
TEST(NumberReader, MatchesStreamExtractionBitForBit) {
    CurveTextGenerator generator(20261218);
    const int count = 8;
    for (int n = 0; n < 100000; ++n) {
        std::string line;
        for (int i = 0, tokens = n % 9; i < tokens; ++i) {
            if (i > 0)
                line += generator.separator();
            line += n % 7 == 0 ? generator.bad_token() : generator.number();
        }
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

TEST(NumberReader, ReportsHowEachNumberWasRead) {
    struct Case {
        const char* text;
        NumberRead result;
        float value;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"  1.5.3", NumberRead::ok, 1.5f, 5},
        {"\t-2e3x", NumberRead::ok, -2000, 5},
        {"1e+", NumberRead::failed, 0, 3},
        {"-", NumberRead::failed, 0, 1},
        {"   ", NumberRead::failed, 0, 3},
        {"abc", NumberRead::failed, 0, 0},
        {"-1e39 5", NumberRead::out_of_range, -FLT_MAX, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        const char* cursor = text.data();
        float value = 0.0f;
        EXPECT_EQ(read_number(cursor, text.data() + text.size(), value), c.result);
        EXPECT_EQ(bits(value), bits(c.value));
        EXPECT_EQ(static_cast<std::size_t>(cursor - text.data()), c.consumed);
    }
}

} // namespace
