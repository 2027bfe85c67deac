#include "number_reader.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "decimal_float.h"
#include "significand.h"

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Powers of ten that are exact in a float.
const float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Exponent digits past this value are still read but no longer counted. The digits before the
// exponent move a number's magnitude by at most their count, and no line holds 10^17 of them,
// so a capped exponent still puts the first significant digit's power of ten far past the float
// range, on the side the whole exponent puts it.
const std::int64_t exponent_limit = 100000000000000000;

// Numbers past the exact shortcut whose text is no longer than this, exponent included, and
// whose exponent is below 1000 either way, are converted as they are written, with no copy:
// every platform's converter reads those alike.
const std::ptrdiff_t short_text_length = 200;

// The conversion past the exact shortcut of the number whose digits are [digits, digits_end)
// and whose text, exponent included, ends at text_end. A short text with a small exponent goes to
// the conversion as it stands. Any other is reduced to its significant digits and the power of
// ten of the first, so that the conversion never sees a long run of zeros or a large exponent.
DecimalFloat convert(const char* digits, const char* digits_end, const char* text_end,
                     std::int64_t exponent, float& magnitude) {
    if (text_end - digits <= short_text_length && exponent > -1000 && exponent < 1000)
        return decimal_to_float(digits, text_end, magnitude);
    LeadingDigit leading = find_leading_digit(digits, digits_end, exponent);
    return significand_to_float(leading.first, digits_end, leading.exponent, magnitude);
}

} // namespace

NumberRead read_number(const char*& cursor, const char* end, float& value) {
    const char* p = cursor;
    while (p < end && is_space(*p))
        ++p;

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;

    // The significant digits go into `mantissa` while they fit; `scale` is the power of ten
    // that the mantissa is multiplied by. The whole part and the fraction are scanned each in a
    // loop of its own, and leading zeros apart, which keeps the loops short and predictable.
    std::uint64_t mantissa = 0;
    int significant_digits = 0;
    std::int64_t scale = 0;
    bool exact = true;
    while (p < end && *p == '0')
        ++p;
    for (; p < end && is_digit(*p); ++p) {
        if (significant_digits < 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++significant_digits;
        } else {
            exact = false;
        }
    }
    bool any_digit = p != digits;
    if (p < end && *p == '.') {
        ++p;
        const char* fraction = p;
        // Zeros before the first significant digit only move the scale.
        if (mantissa == 0) {
            while (p < end && *p == '0')
                ++p;
            scale -= p - fraction;
        }
        for (; p < end && is_digit(*p); ++p) {
            if (significant_digits < 19) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
                ++significant_digits;
                --scale;
            } else {
                exact = false;
            }
        }
        any_digit = any_digit || p != fraction;
    }
    const char* digits_end = p;

    // An exponent counts only after a digit; "1e" or "1e+" without exponent digits fails.
    bool exponent_complete = true;
    std::int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E') && any_digit) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        exponent_complete = false;
        while (p < end && is_digit(*p)) {
            exponent_complete = true;
            if (exponent < exponent_limit)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (exponent_negative)
            exponent = -exponent;
        scale += exponent;
    }
    cursor = p;
    if (!any_digit || !exponent_complete)
        return NumberRead::failed;

    // The magnitude is converted without the sign; negating it afterwards is exact.
    float magnitude;
    if (exact && mantissa == 0) {
        magnitude = 0.0f;
    } else if (exact && mantissa <= (1u << 24) && scale >= -10 && scale <= 10) {
        // Both operands are exact floats, so the one rounding of the product or quotient is the
        // correctly rounded value, the same as the full conversion gives.
        float m = static_cast<float>(mantissa);
        magnitude = scale >= 0 ? m * exact_powers_of_ten[scale] : m / exact_powers_of_ten[-scale];
    } else {
        switch (convert(digits, digits_end, p, exponent, magnitude)) {
        case DecimalFloat::ok:
            break;
        case DecimalFloat::malformed:
            return NumberRead::failed;
        case DecimalFloat::beyond_range:
            // A number of at least 1 overflowed: the largest float of its sign. One below 1
            // rounded to 0, which keeps its sign, as strtof gives it.
            if (find_leading_digit(digits, digits_end, exponent).exponent >= 0) {
                value = negative ? -FLT_MAX : FLT_MAX;
                return NumberRead::out_of_range;
            }
            magnitude = 0.0f;
            break;
        }
    }
    value = negative ? -magnitude : magnitude;
    return NumberRead::ok;
}

void read_line_numbers(const char* begin, const char* end, float* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = 0.0f;
    const char* cursor = begin;
    for (int i = 0; i < count; ++i) {
        if (read_number(cursor, end, values[i]) == NumberRead::failed)
            return;
    }
}
