#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve/number_reader.h"
#include "curve/significand.h"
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
    const std::string three_hundred_zeros(300, '0');
    // 1 + 2^-24 and 2^-150, written out exactly.
    const std::string halfway_above_one = "1.000000059604644775390625";
    const std::string halfway_above_zero =
        "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
        "094181060791015625";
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
        // The shapes of a number: digits on either side of the point, or on one only; a point or
        // a sign alone, or an e without digits, is no number.
        {".5", NumberRead::ok, 0.5f, 2},
        {"5.", NumberRead::ok, 5.0f, 2},
        {"+.5", NumberRead::ok, 0.5f, 3},
        {"-5.e3", NumberRead::ok, -5000.0f, 5},
        {"00.", NumberRead::ok, 0.0f, 3},
        {".", NumberRead::failed, 0, 1},
        {"-.", NumberRead::failed, 0, 2},
        {"+", NumberRead::failed, 0, 1},
        {".e3", NumberRead::failed, 0, 1},
        {"5.e", NumberRead::failed, 0, 3},
        {"5.e+", NumberRead::failed, 0, 4},
        {"5..", NumberRead::ok, 5.0f, 2},
        // Shapes without whole or without fraction digits, past the exact shortcut.
        {".5e-30", NumberRead::ok, 5e-31f, 6},
        {"5.e-30", NumberRead::ok, 5e-30f, 6},
        {"-5.E+30", NumberRead::ok, -5e30f, 7},
        // More digits than the conversion is handed: the ones dropped still count. Halfway
        // between 1 and the next float, and halfway between 0 and the smallest one, round to
        // even; a nonzero digit far past the kept ones tips them up.
        {halfway_above_one, NumberRead::ok, 1.0f, 26},
        {halfway_above_one + three_hundred_zeros + "1", NumberRead::ok, std::nextafter(1.0f, 2.0f),
         327},
        {halfway_above_zero + "e-46", NumberRead::ok, 0.0f, 110},
        {halfway_above_zero + three_hundred_zeros + "1e-46", NumberRead::ok, tiny, 411},
        {"-" + halfway_above_zero + three_hundred_zeros + "1e-46", NumberRead::ok, -tiny, 412},
        // Texts of 200 characters are converted as they are written, longer ones reduced to
        // their digits: both read alike across the border.
        {halfway_above_one + std::string(174, '0'), NumberRead::ok, 1.0f, 200},
        {halfway_above_one + std::string(175, '0'), NumberRead::ok, 1.0f, 201},
        {halfway_above_one + std::string(173, '0') + "1", NumberRead::ok,
         std::nextafter(1.0f, 2.0f), 200},
        {halfway_above_one + std::string(174, '0') + "1", NumberRead::ok,
         std::nextafter(1.0f, 2.0f), 201},
        {"1e999", NumberRead::out_of_range, max, 5},
        {"1e1000", NumberRead::out_of_range, max, 6},
        {"-1e-999", NumberRead::ok, -0.0f, 7},
        {"-1e-1000", NumberRead::ok, -0.0f, 8},
        // Zeros dropped after the kept digits keep the number's size.
        {"3" + three_hundred_zeros + "e-300", NumberRead::ok, 3.0f, 306},
        {"3" + three_hundred_zeros + ".5e-300", NumberRead::ok, 3.0f, 308},
        {"0." + three_hundred_zeros + "25" + three_hundred_zeros + "e301", NumberRead::ok, 2.5f,
         608},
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

// The power of ten of a number's first significant digit, from what the reader counts. A line
// of 2 800 000 000 zeros after "0." and an exponent of 2800000001 puts its first digit at 10^0;
// the counts pass 2^31, so they must be taken in 64 bits.
TEST(NumberReader, FirstDigitExponentCountsAnyRun) {
    struct Case {
        std::int64_t whole_digits;
        std::int64_t fraction_zeros;
        std::int64_t exponent;
        std::int64_t first_digit;
    };
    const Case cases[] = {
        {0, 2800000000, 2800000001, 0},
        {0, 2800000000, 2800000000, -1},
        {2800000000, 0, -2800000000, -1},
        {2800000000, 0, 0, 2799999999},
        {0, 0, 0, -1},
        {3, 0, 0, 2},
        {1, 0, -5, -5},
        {0, 2, 0, -3},
        {0, 0, -100000000000000000, -100000000000000001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(first_digit_exponent(c.whole_digits, c.fraction_zeros, c.exponent), c.first_digit)
            << c.whole_digits << " whole digits, " << c.fraction_zeros << " zeros after the point, "
            << "exponent " << c.exponent;
}

// The first significant digit of the digits the reader took, and its power of ten.
TEST(NumberReader, FindsTheLeadingDigit) {
    struct Case {
        const char* digits;
        std::int64_t exponent;
        std::size_t first;
        std::int64_t first_digit;
    };
    const Case cases[] = {
        {"120.5", 0, 0, 2},     {"000120", 0, 3, 2},
        {"0.00123", 0, 4, -3},  {".05", 0, 2, -2},
        {"5.", 0, 0, 0},        {"000.000", 7, 7, 0},
        {"0012.50", -4, 2, -3}, {"0.1", 2800000001, 2, 2800000000},
    };
    for (const Case& c : cases) {
        const char* begin = c.digits;
        const char* end = begin + std::strlen(begin);
        LeadingDigit leading = find_leading_digit(begin, end, c.exponent);
        EXPECT_EQ(static_cast<std::size_t>(leading.first - begin), c.first) << c.digits;
        // A text of zeros has no first digit: its exponent means nothing.
        if (leading.first != end) {
            EXPECT_EQ(leading.exponent, c.first_digit) << c.digits;
        }
    }
}

// The conversion of significant digits and the power of ten of the first, however large: what
// the reader hands on for a line it cannot hold in a test. The digits of the 2.8 GB line with
// 2 800 000 000 zeros after "0." and an exponent of 2800000001 read as 1.23456788, as a string
// stream reads that line; handed the line's own text, libstdc++'s from_chars reports it out of
// range, which would read as the largest float.
TEST(NumberReader, SignificandConversion) {
    struct Case {
        std::string digits;
        std::int64_t exponent;
        DecimalFloat result;
        float value;
    };
    const float unset = -1.0f;
    const std::string halfway_above_zero =
        "700649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
        "094181060791015625";
    const std::vector<Case> cases = {
        {"12345678901234567890123", 0, DecimalFloat::ok, 1.23456788f},
        {"1234.5", 3, DecimalFloat::ok, 1234.5f},
        {"1.5", -1, DecimalFloat::ok, 0.15f},
        // The top: what rounds to the largest float is read, what rounds past it is not.
        {"34028235677973366", 38, DecimalFloat::ok, FLT_MAX},
        {"34028235677973367", 38, DecimalFloat::beyond_range, unset},
        {"9", 38, DecimalFloat::beyond_range, unset},
        {"1", 39, DecimalFloat::beyond_range, unset},
        {"1", 2800000001, DecimalFloat::beyond_range, unset},
        {"1", 100000000000000000, DecimalFloat::beyond_range, unset},
        // The bottom: from half the smallest float up it rounds to it, below that to nothing.
        {"71", -46, DecimalFloat::ok, std::numeric_limits<float>::denorm_min()},
        {halfway_above_zero, -46, DecimalFloat::beyond_range, unset},
        {halfway_above_zero + std::string(300, '0') + "1", -46, DecimalFloat::ok,
         std::numeric_limits<float>::denorm_min()},
        {"7", -46, DecimalFloat::beyond_range, unset},
        {"9", -47, DecimalFloat::beyond_range, unset},
        {"1", -2800000001, DecimalFloat::beyond_range, unset},
        // 200 digits are kept; a nonzero one dropped after them tips a halfway point up.
        {"1" + std::string(198, '0') + "5" + std::string(50, '0'), 0, DecimalFloat::ok, 1.0f},
        {"100000005960464477539062" + std::string(400, '0') + "5", 0, DecimalFloat::ok, 1.0f},
        {"1000000059604644775390625", 0, DecimalFloat::ok, 1.0f},
        {"1000000059604644775390625" + std::string(400, '0') + "1", 0, DecimalFloat::ok,
         std::nextafter(1.0f, 2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits.substr(0, 40) + (c.digits.size() > 40 ? "..." : "") + " x 10^" +
                     std::to_string(c.exponent));
        float value = unset;
        EXPECT_EQ(significand_to_float(c.digits.data(), c.digits.data() + c.digits.size(),
                                       c.exponent, value),
                  c.result);
        EXPECT_EQ(bits(value), bits(c.value));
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
