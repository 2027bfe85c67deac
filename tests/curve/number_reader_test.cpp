#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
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
        std::string text;
        NumberRead result;
        float value;
        std::size_t consumed;
    };
    const float max = FLT_MAX;
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::string fifty_zeros(50, '0');
    const std::string million_zeros(999999, '0');
    const std::string sixty_zeros(60, '0');
    const std::vector<Case> cases = {
        {"  1.5.3", NumberRead::ok, 1.5f, 5},
        {"\t-2e3x", NumberRead::ok, -2000, 5},
        {"1e+", NumberRead::failed, 0, 3},
        {"-", NumberRead::failed, 0, 1},
        {"   ", NumberRead::failed, 0, 3},
        {"abc", NumberRead::failed, 0, 0},
        {"-1e39 5", NumberRead::out_of_range, -FLT_MAX, 5},
        // The top of the float range: what rounds to the largest float is read, what rounds
        // past it is out of range, whatever the sign.
        {"3.4028235e38", NumberRead::ok, max, 12},
        {"3.4028235677973366e38", NumberRead::ok, max, 21},
        {"3.4028235677973367e38", NumberRead::out_of_range, max, 21},
        {"3.40282357e38", NumberRead::out_of_range, max, 13},
        {"+3.40282357e38 1", NumberRead::out_of_range, max, 14},
        {"-3.40282357e38", NumberRead::out_of_range, -max, 14},
        {"1e99999999999999999999999", NumberRead::out_of_range, max, 25},
        // The bottom: down to half the smallest subnormal a number rounds up to it; below, it
        // is 0 with its sign, and read.
        {"1.17549435e-38", NumberRead::ok, FLT_MIN, 14},
        {"1.1754942e-38", NumberRead::ok, std::nextafter(FLT_MIN, 0.0f), 13},
        {"1e-45", NumberRead::ok, tiny, 5},
        {"7.1e-46", NumberRead::ok, tiny, 7},
        {"-7.1e-46", NumberRead::ok, -tiny, 8},
        {"7e-46", NumberRead::ok, 0.0f, 5},
        {"-7e-46", NumberRead::ok, -0.0f, 6},
        {"1e-400", NumberRead::ok, 0.0f, 6},
        {"+1e-400", NumberRead::ok, 0.0f, 7},
        {"-1e-400", NumberRead::ok, -0.0f, 7},
        {"-1e-99999999999999999999999", NumberRead::ok, -0.0f, 27},
        // Leading zeros count towards neither side.
        {"0000.0000001e-39", NumberRead::ok, 0.0f, 16},
        {"-0000.0000001e-39", NumberRead::ok, -0.0f, 17},
        {"0000.0000001e45", NumberRead::ok, 1e38f, 15},
        {"0000.0000001e46", NumberRead::out_of_range, max, 15},
        {"00000000000000000000000000005e-30", NumberRead::ok, 5e-30f, 33},
        // A huge exponent on a tiny mantissa, or a tiny one on many digits.
        {"0." + fifty_zeros + "1e50", NumberRead::ok, 0.1f, 56},
        {"0." + fifty_zeros + "1e90", NumberRead::out_of_range, max, 56},
        {"0." + million_zeros + "1e1000009", NumberRead::ok, 1e9f, 1000010},
        {"0." + million_zeros + "1e10000000", NumberRead::out_of_range, max, 1000011},
        {"-0." + million_zeros + "1e999990", NumberRead::ok, -1e-10f, 1000010},
        {"1" + sixty_zeros + "e-100", NumberRead::ok, 1e-40f, 66},
        {"1" + sixty_zeros + "e-110", NumberRead::ok, 0.0f, 66},
        // Shapes without whole or without fraction digits, past the exact shortcut.
        {".5e-30", NumberRead::ok, 5e-31f, 6},
        {"5.e-30", NumberRead::ok, 5e-30f, 6},
        {"-5.E+30", NumberRead::ok, -5e30f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size() < 80 ? c.text : c.text.substr(0, 80) + "...");
        const char* cursor = c.text.data();
        float value = 0.0f;
        EXPECT_EQ(read_number(cursor, c.text.data() + c.text.size(), value), c.result);
        EXPECT_EQ(bits(value), bits(c.value));
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.text.data()), c.consumed);
    }
}

// Switches the C library to the first of `names` that it has and whose decimal point is a
// comma, and back to the locale it had when it ends.
class CommaLocale {
  public:
    explicit CommaLocale(std::initializer_list<const char*> names)
        : saved(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : names) {
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                found = name;
                return;
            }
        }
        std::setlocale(LC_ALL, saved.c_str());
    }
    ~CommaLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    const char* found = nullptr;

  private:
    std::string saved;
};

// The numbers past the exact shortcut go to the C++ or C library, and a C library's plain
// conversion follows the program's locale: in a German one it would stop at the '.'. The game
// never sets a locale, but its reading must not depend on that.
TEST(NumberReader, ReadsAPointWhateverTheLocale) {
    CommaLocale locale({"de_DE.UTF-8", "de_DE", "German_Germany.1252", "German", "fr_FR.UTF-8"});
    if (locale.found == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    SCOPED_TRACE(locale.found);
    const std::string line = "1.5e-30 0.1e-20 12345678901234567890.5 2,5";
    float values[5];
    read_line_numbers(line.data(), line.data() + line.size(), values, 5);
    const float expected[5] = {1.5e-30f, 0.1e-20f, 12345678901234567890.5f, 2, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bits(values[i]), bits(expected[i])) << "value " << i << " is " << values[i];
}

} // namespace
