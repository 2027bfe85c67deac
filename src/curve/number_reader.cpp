#include "number_reader.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

// The blank space of the "C" locale; a line never holds its line feed.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Powers of ten that are exact in a float.
const float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Decimal conversion in the "C" locale whatever the program's locale, as the streams do it.
float convert_with_strtof(const char* begin, const char* end, bool& complete) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char small[64];
    std::string large;
    const char* text = small;
    std::size_t length = static_cast<std::size_t>(end - begin);
    if (length < sizeof small) {
        for (std::size_t i = 0; i < length; ++i)
            small[i] = begin[i];
        small[length] = '\0';
    } else {
        large.assign(begin, end);
        text = large.c_str();
    }
    char* stop = nullptr;
    float value = strtof_l(text, &stop, c_locale);
    complete = stop == text + length;
    return value;
}

} // namespace

NumberRead read_number(const char*& cursor, const char* end, float& value) {
    const char* p = cursor;
    while (p < end && is_space(*p))
        ++p;
    const char* token = p;

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // The significant digits go into `mantissa` while they fit; `scale` is the power of ten
    // that the mantissa is multiplied by.
    std::uint64_t mantissa = 0;
    int significant_digits = 0;
    long scale = 0;
    bool exact = true;
    bool any_digit = false;
    bool dot = false;
    while (p < end) {
        char c = *p;
        if (is_digit(c)) {
            any_digit = true;
            if (mantissa == 0 && c == '0') {
                if (dot)
                    --scale;
            } else if (significant_digits < 19) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                ++significant_digits;
                if (dot)
                    --scale;
            } else {
                exact = false;
            }
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
        ++p;
    }

    // An exponent counts only after a digit; "1e" or "1e+" without exponent digits fails.
    bool exponent_complete = true;
    if (p < end && (*p == 'e' || *p == 'E') && any_digit) {
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        exponent_complete = false;
        long exponent = 0;
        while (p < end && is_digit(*p)) {
            exponent_complete = true;
            if (exponent < 1000000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        scale += exponent_negative ? -exponent : exponent;
    }
    cursor = p;
    if (!any_digit || !exponent_complete)
        return NumberRead::failed;

    float result;
    if (exact && mantissa == 0) {
        result = 0.0f;
    } else if (exact && mantissa <= (1u << 24) && scale >= -10 && scale <= 10) {
        // Both operands are exact floats, so the one rounding of the product or quotient is the
        // correctly rounded value, the same as strtof gives.
        float m = static_cast<float>(mantissa);
        result = scale >= 0 ? m * exact_powers_of_ten[scale] : m / exact_powers_of_ten[-scale];
    } else {
        bool complete = false;
        result = convert_with_strtof(token, p, complete);
        if (!complete)
            return NumberRead::failed;
        if (std::isinf(result)) {
            value = result > 0.0f ? FLT_MAX : -FLT_MAX;
            return NumberRead::out_of_range;
        }
        value = result;
        return NumberRead::ok;
    }
    value = negative ? -result : result;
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
