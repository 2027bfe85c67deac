#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/number_reader.h"
#include "curve_test_support.h"
#include "recorded_expectations.h"

namespace {

void read_with_number_reader(const std::string& line, float* values) {
    read_line_numbers(line.data(), line.data() + line.size(), values,
                      expectations::numbers_per_line);
}

// The hand-written reader on many random lines, eight values a line, held chunk by chunk to
// what a string stream's float extraction read from them when it was recorded. The first chunk
// that differs is shown line by line with the values the reader gave.
TEST(NumberReader, MatchesTheRecordedStreamExtraction) {
    std::vector<std::uint32_t> recorded;
    std::string error;
    ASSERT_TRUE(expectations::read_chunk_digests(VORRINDEL_CURVE_DATA_DIR, recorded, error))
        << error;
    const std::vector<std::string> lines = expectations::number_lines();
    const std::vector<std::uint32_t> digests =
        expectations::number_chunk_digests(lines, read_with_number_reader);
    ASSERT_EQ(digests.size(), recorded.size());
    int differing = 0;
    for (std::size_t chunk = 0; chunk < digests.size(); ++chunk) {
        if (digests[chunk] == recorded[chunk])
            continue;
        if (++differing > 1)
            continue;
        std::string shown;
        const std::size_t first = chunk * expectations::number_lines_per_chunk;
        for (std::size_t n = first; n < first + expectations::number_lines_per_chunk; ++n) {
            float values[expectations::numbers_per_line];
            read_with_number_reader(lines[n], values);
            shown += "  line " + std::to_string(n) + " \"" + lines[n] + "\":";
            for (float value : values) {
                char text[32];
                std::snprintf(text, sizeof text, " %.9g", value);
                shown += text;
            }
            shown += "\n";
        }
        ADD_FAILURE() << "chunk " << chunk << " (lines " << first << " to "
                      << first + expectations::number_lines_per_chunk - 1
                      << ") reads otherwise than recorded:\n"
                      << shown;
    }
    EXPECT_EQ(differing, 0) << "chunks of " << expectations::number_lines_per_chunk
                            << " lines that read otherwise than recorded";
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
