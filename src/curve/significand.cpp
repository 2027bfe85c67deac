#include "significand.h"

namespace {

// The significant digits handed to the conversion; past them only whether any was nonzero counts.
const int kept_digits = 200;

// A first digit's power of ten past these is beyond the float range without a conversion:
// 10^39 is above the largest float, 3.4e38, and 10^-46 is below half the smallest, 1.4e-45.
const std::int64_t highest_exponent = 38;
const std::int64_t lowest_exponent = -46;

// Writes `number` in decimal at `out`, a '-' first when it is below 0; returns the end.
char* write_exponent(char* out, std::int64_t number) {
    if (number < 0) {
        *out++ = '-';
        number = -number;
    }
    char reversed[8];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0)
        *out++ = reversed[--count];
    return out;
}

} // namespace

std::int64_t first_digit_exponent(std::int64_t whole_digits, std::int64_t fraction_zeros,
                                  std::int64_t exponent) {
    if (whole_digits > 0)
        return whole_digits - 1 + exponent;
    return exponent - fraction_zeros - 1;
}

LeadingDigit find_leading_digit(const char* begin, const char* end, std::int64_t exponent) {
    // Zeros, and the point among them, come before the first significant digit.
    const char* dot = nullptr;
    const char* first = begin;
    for (; first < end && (*first == '0' || *first == '.'); ++first) {
        if (*first == '.')
            dot = first;
    }
    if (first == end)
        return LeadingDigit{end, 0};
    if (dot != nullptr)
        return LeadingDigit{first, first_digit_exponent(0, first - dot - 1, exponent)};
    // The whole digits run from the first significant one to the point or the end.
    const char* whole_end = first;
    while (whole_end < end && *whole_end != '.')
        ++whole_end;
    return LeadingDigit{first, first_digit_exponent(whole_end - first, 0, exponent)};
}

DecimalFloat significand_to_float(const char* first, const char* end, std::int64_t exponent,
                                  float& value) {
    if (first == end) {
        value = 0.0f;
        return DecimalFloat::ok;
    }
    if (exponent > highest_exponent || exponent < lowest_exponent)
        return DecimalFloat::beyond_range;

    // The digits as one integer, then e and the power of ten of its last digit.
    char text[kept_digits + 1 + 1 + 8];
    char* out = text;
    int digits = 0;
    bool dropped_nonzero = false;
    for (const char* p = first; p < end; ++p) {
        if (*p == '.')
            continue;
        if (digits < kept_digits) {
            *out++ = *p;
            ++digits;
        } else if (*p != '0') {
            dropped_nonzero = true;
            break;
        }
    }
    if (dropped_nonzero) {
        *out++ = '1';
        ++digits;
    }
    *out++ = 'e';
    out = write_exponent(out, exponent - (digits - 1));
    return decimal_to_float(text, out, value);
}
