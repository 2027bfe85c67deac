// The browser build's decimal conversion, built natively, held bit for bit to libstdc++'s
// std::from_chars, which rounds correctly and which the desktop builds convert with.
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "curve/decimal_float.h"
#include "float_bits.h"

namespace {

// Left in `value` by a conversion that does not answer ok.
const float untouched = 42.5f;

struct Conversion {
    DecimalFloat result;
    std::uint32_t value_bits;
};

bool operator==(const Conversion& a, const Conversion& b) {
    return a.result == b.result && a.value_bits == b.value_bits;
}

const char* name(DecimalFloat result) {
    switch (result) {
    case DecimalFloat::ok:
        return "ok";
    case DecimalFloat::beyond_range:
        return "beyond_range";
    case DecimalFloat::malformed:
        return "malformed";
    }
    return "?";
}

std::string show(const Conversion& c) {
    float value;
    std::memcpy(&value, &c.value_bits, sizeof value);
    char text[64];
    std::snprintf(text, sizeof text, "%s %.9g (0x%08x)", name(c.result), value, c.value_bits);
    return text;
}

Conversion web(const std::string& text) {
    float value = untouched;
    DecimalFloat result = decimal_to_float(text.data(), text.data() + text.size(), value);
    return Conversion{result, bits(value)};
}

// from_chars, answered as the desktop's conversion answers it. It also takes a '-' and "inf" or
// "nan", which are not numbers the reader hands on; the conversion under test rejects them.
Conversion oracle(const std::string& text) {
    float value = untouched;
    if (text.empty() || (text[0] != '.' && (text[0] < '0' || text[0] > '9')))
        return Conversion{DecimalFloat::malformed, bits(value)};
    float result;
    const char* end = text.data() + text.size();
    std::from_chars_result read =
        std::from_chars(text.data(), end, result, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range)
        return Conversion{DecimalFloat::beyond_range, bits(value)};
    if (read.ec != std::errc() || read.ptr != end)
        return Conversion{DecimalFloat::malformed, bits(value)};
    // A nonzero number that came out 0 lies beyond the range too.
    bool nonzero = text.find_first_of("123456789") < text.find_first_of("eE");
    if (result == 0.0f && nonzero)
        return Conversion{DecimalFloat::beyond_range, bits(value)};
    return Conversion{DecimalFloat::ok, bits(result)};
}

// An unsigned integer in base 10^9 limbs, the lowest first, for writing exact decimals.
struct Decimal {
    std::vector<std::uint32_t> limbs{0};

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs) {
            carry += static_cast<std::uint64_t>(limb) * factor;
            limb = static_cast<std::uint32_t>(carry % 1000000000);
            carry /= 1000000000;
        }
        if (carry != 0)
            limbs.push_back(static_cast<std::uint32_t>(carry));
    }

    std::string digits() const {
        std::string out = std::to_string(limbs.back());
        for (std::size_t i = limbs.size() - 1; i-- > 0;) {
            char part[16];
            std::snprintf(part, sizeof part, "%09u", limbs[i]);
            out += part;
        }
        return out;
    }
};

// A number as its decimal digits (no leading zeros) times 10^exponent.
struct Exact {
    std::string digits;
    int exponent;
};

// odd x 2^power, written out exactly.
Exact exact_binary(std::uint32_t odd, int power) {
    Decimal n;
    n.limbs[0] = odd;
    // 2^-k = 5^k x 10^-k.
    for (int i = 0; i < (power < 0 ? -power : power); ++i)
        n.multiply(power < 0 ? 5 : 2);
    return Exact{n.digits(), power < 0 ? power : 0};
}

// The point halfway between the positive float of `float_bits` and the next one up.
Exact midpoint_above(std::uint32_t float_bits) {
    std::uint32_t field = float_bits >> 23;
    std::uint32_t m = float_bits & 0x7fffff;
    int e = -149;
    if (field != 0) {
        m |= 0x800000;
        e = static_cast<int>(field) - 150;
    }
    return exact_binary(2 * m + 1, e - 1);
}

// Writes an exact number as digits and an exponent, in one of several equal forms chosen by
// `form`: an integer and an exponent, one whole digit and a point, a point first, leading zeros,
// an explicit exponent sign or none.
std::string write(const Exact& n, unsigned form) {
    int length = static_cast<int>(n.digits.size());
    std::string text;
    int exponent = n.exponent;
    switch (form % 5) {
    case 0:
        text = n.digits;
        break;
    case 1:
        text = n.digits.substr(0, 1) + "." + n.digits.substr(1);
        exponent += length - 1;
        break;
    case 2:
        text = "0." + n.digits;
        exponent += length;
        break;
    case 3:
        text = "000" + n.digits.substr(0, 2) + "." + n.digits.substr(length > 2 ? 2 : length);
        exponent += length > 2 ? length - 2 : 0;
        break;
    case 4:
        // No exponent when the number is short enough written out in full.
        if (exponent < 0 && length - exponent < 190) {
            if (-exponent >= length)
                return "0." + std::string(static_cast<std::size_t>(-exponent - length), '0') +
                       n.digits;
            return n.digits.substr(0, static_cast<std::size_t>(length + exponent)) + "." +
                   n.digits.substr(static_cast<std::size_t>(length + exponent));
        }
        text = n.digits;
        break;
    }
    if (text.back() == '.' && form % 7 == 0)
        text.pop_back();
    // The exponent as e or E, with a sign only when negative or with + before a positive one,
    // and sometimes with a leading zero.
    std::string sign = exponent < 0 ? "-" : (form / 5) % 2 == 0 ? "" : "+";
    std::string zero = (form / 10) % 3 == 0 ? "0" : "";
    std::string mark = (form / 30) % 2 == 0 ? "e" : "E";
    if (exponent == 0 && sign.empty() && zero.empty())
        return text;
    return text + mark + sign + zero + std::to_string(exponent < 0 ? -exponent : exponent);
}

// Just above and just below an exact number: one more digit 1 after it, or its last digit one
// lower (the numbers written here never end in 0).
Exact above(Exact n) {
    n.digits += '1';
    --n.exponent;
    return n;
}

Exact below(Exact n) {
    --n.digits.back();
    return n;
}

// Exactly halfway between 0 and the smallest float (2^-150), and between the largest subnormal
// and the smallest normal float ((2^24 - 1) x 2^-150).
const char* const exact_zero_tie =
    "7.006492321624085354618647916449580656401309709382578858785341419"
    "44895541342930300743319094181060791015625e-46";
const char* const exact_min_tie = "1.17549428075736429172788299103576651332285899275899042768296311"
                                  "84250030649651730385585324256680905818939208984375e-38";

// Converts each text both ways; failures name the first few texts that differ.
struct Comparison {
    int compared = 0;
    int differing = 0;

    void check(const std::string& text) {
        ++compared;
        Conversion expected = oracle(text);
        Conversion got = web(text);
        if (got == expected)
            return;
        if (++differing <= 10)
            ADD_FAILURE() << "\"" << text << "\": from_chars gives " << show(expected)
                          << ", the web conversion " << show(got);
    }
};

TEST(DecimalFloatWeb, AgreesWithFromCharsOnHardCases) {
    const std::string nines(200, '9');
    const std::string ones(199, '1');
    std::vector<std::string> texts = {
        "0",
        "0.0",
        "000",
        ".0",
        "0.",
        "0e0",
        "0e-999",
        "0E+999",
        "00000.00000e5",
        // FLT_MAX, the point halfway to the next power of two (which is infinite) and beside it.
        "3.40282346638528859811704183484516925440e38",
        "340282356779733661637539395458142568448",
        "340282356779733661637539395458142568447.9999",
        "3.4028235677973366163753939545814256845e38",
        "3.4028235677973366e38",
        "3.4028235e38",
        "3.4028236e38",
        "3.40282357e38",
        "1e38",
        "1e39",
        "9.99999e38",
        // The smallest subnormal, half of it (a tie that rounds to 0), and beside the half.
        exact_zero_tie,
        "1.4e-45",
        "1.401298464324817e-45",
        "7.006492321624085354618647916449580656401309709382578858785341419448955413429303e-46",
        "7.006492321624085354618647916449580656401309709382578858785341419448955413429304e-46",
        "7.006492321624085354618647916449580656401309709382578858785341419448955413429302e-46",
        "7.006492321624085e-46",
        "7.006492321624086e-46",
        "7e-46",
        "8e-46",
        "1e-46",
        "9.9e-47",
        "1e-45",
        "2.1e-45",
        "2.1019476964872256e-45",
        // The largest subnormal, the smallest normal and the tie between them.
        "1.1754942e-38",
        "1.17549421e-38",
        "1.17549435e-38",
        "1.1754943508222875e-38",
        "1.17549428e-38",
        exact_min_tie,
        "1.175494280757364291727882991035766513322858992758990427682963118e-38",
        // 1 and its neighbours: the tie above 1 rounds down to even, the one below 2 up.
        "1",
        "1.000000059604644775390625",
        "1.0000000596046447753906251",
        "1.0000000596046447753906249",
        "1.999999940395355224609375",
        "16777217",
        "16777219",
        "33554435",
        "0.1",
        "0.2",
        "0.3",
        "3.14159265358979323846",
        "1e-10",
        "123456789e-20",
        // Long digit strings, leading zeros, and every place for the point.
        nines,
        "0." + nines,
        nines + "e-200",
        nines + "e-161",
        nines + "e-238",
        "0." + ones + "e-40",
        "1" + std::string(199, '0'),
        "1" + std::string(199, '0') + "e-160",
        "0.0000000000000000000000000000000000000000000000000000001e10",
        "0001.5",
        "1.5000",
        "15e-1",
        "150e-2",
        "0.15e1",
        ".15e+1",
        "1.5E0",
        "1.5e-0",
        "1.5e+0",
        "1.e1",
        "1.",
        // Reduced significands: 201 digits and a small exponent.
        nines + "1e-238",
        // The largest integers the conversion holds: 201 digits at the foot of the range.
        nines + "1e-246",
        "1" + std::string(199, '0') + "1e-246",
        "7006492321624085354618647916449580656401309709382578858785341419448955413429303007433190"
        "9418106079101562" +
            std::string(96, '0') + "1e-246",
        // A tie rounds to even unless a digit past the 200th lifts it off the tie.
        "1.000000059604644775390625" + std::string(175, '0') + "1",
        "1.000000059604644775390625" + std::string(174, '0') + "1",
        "1.000000059604644775390625" + std::string(240, '0') + "1",
        "1.000000059604644775390625" + std::string(240, '0'),
        nines + "1e-201",
        nines + "1e-163",
    };
    Comparison comparison;
    for (const std::string& text : texts)
        comparison.check(text);
    EXPECT_EQ(comparison.differing, 0);
}

// A few answers written out, so that an oracle answering otherwise than the desktop does would
// not pass unseen.
TEST(DecimalFloatWeb, AnswersAtTheEdgesOfTheRange) {
    struct Case {
        const char* text;
        DecimalFloat result;
        float value;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"0.000", DecimalFloat::ok, 0.0f},
        {exact_zero_tie, DecimalFloat::beyond_range, untouched},
        {"7.006492321624085e-46", DecimalFloat::beyond_range, untouched},
        {"7.006492321624086e-46", DecimalFloat::ok, tiny},
        {"1.1754942e-38", DecimalFloat::ok, FLT_MIN - tiny},
        {"1.17549428e-38", DecimalFloat::ok, FLT_MIN - tiny},
        {exact_min_tie, DecimalFloat::ok, FLT_MIN},
        {"3.4028235677973366e38", DecimalFloat::ok, FLT_MAX},
        {"340282356779733661637539395458142568448", DecimalFloat::beyond_range, untouched},
        {"1e39", DecimalFloat::beyond_range, untouched},
        {"1e-999", DecimalFloat::beyond_range, untouched},
    };
    for (const Case& c : cases) {
        Conversion got = web(c.text);
        EXPECT_EQ(got.result, c.result) << c.text;
        EXPECT_EQ(got.value_bits, bits(c.value)) << c.text;
    }
}

TEST(DecimalFloatWeb, RejectsTextsOutsideTheNumberGrammar) {
    const char* texts[] = {"",     "1e",    "1e+",   "1E-", "1..2", ".",    "e5", ".e5",
                           "1e5.", "1.2.3", "1e5e5", "1ex", "-1",   "+1",   " 1", "1 ",
                           "inf",  "nan",   "0x1p3", "1f",  "1,5",  "1e--5"};
    for (const char* text : texts) {
        Conversion got = web(text);
        EXPECT_EQ(got.result, DecimalFloat::malformed) << "\"" << text << "\"";
        EXPECT_EQ(got.value_bits, bits(untouched)) << "\"" << text << "\"";
    }
}

// Every float's neighbourhood, from a fixed seed: floats written with 1 to 17 significant
// digits, the exact points halfway between neighbouring floats and the numbers just beside
// them, and random digit strings of up to 230 digits around the float range.
TEST(DecimalFloatWeb, AgreesWithFromCharsOnARandomSweep) {
    std::mt19937_64 random(20240611);
    Comparison comparison;
    auto random_bits = [&random] {
        // Positive finite floats, with the ends of the range drawn often.
        std::uint32_t b = static_cast<std::uint32_t>(random()) & 0x7fffffff;
        switch (random() % 8) {
        case 0:
            return b & 0x007fffff;
        case 1:
            return 0x7f000000 | (b & 0x007fffff);
        default:
            return b >= 0x7f800000 ? b - 0x00800000 : b;
        }
    };
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t b = random_bits();
        float f;
        std::memcpy(&f, &b, sizeof f);
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", f);
        comparison.check(text);
        std::snprintf(text, sizeof text, "%.*g", static_cast<int>(1 + random() % 17), f);
        comparison.check(text);
    }
    for (int i = 0; i < 60000; ++i) {
        // The largest float's midpoint is the way to infinity, 0's is half the smallest float.
        std::uint32_t b = i == 0 ? 0x7f7fffff : i == 1 ? 0 : random_bits();
        Exact midpoint = midpoint_above(b);
        unsigned form = static_cast<unsigned>(random());
        comparison.check(write(midpoint, form));
        comparison.check(write(above(midpoint), form >> 8));
        comparison.check(write(below(midpoint), form >> 16));
        // Off the tie only by a digit 1 after a run of zeros, at times past the 200th digit.
        Exact far_above = midpoint;
        far_above.digits.append(static_cast<std::size_t>(random() % 130), '0');
        far_above.exponent -= static_cast<int>(far_above.digits.size() - midpoint.digits.size());
        comparison.check(write(above(far_above), form >> 24));
    }
    for (int i = 0; i < 100000; ++i) {
        int length = random() % 4 == 0 ? 1 + static_cast<int>(random() % 230)
                                       : 1 + static_cast<int>(random() % 20);
        std::string digits;
        for (int d = 0; d < length; ++d)
            digits += static_cast<char>('0' + random() % 10);
        if (random() % 4 == 0)
            digits.insert(0, static_cast<std::size_t>(random() % 5), '0');
        if (random() % 2 == 0)
            digits.insert(static_cast<std::size_t>(random() % (digits.size() + 1)), 1, '.');
        if (digits == ".")
            digits = "0.";
        int exponent = random() % 8 == 0 ? static_cast<int>(random() % 1999) - 999
                                         : static_cast<int>(random() % 100) - 50 - length / 2;
        comparison.check(digits + "e" + std::to_string(exponent));
    }
    EXPECT_EQ(comparison.differing, 0) << "of " << comparison.compared << " texts";
    std::printf("%d texts compared\n", comparison.compared);
}

} // namespace
