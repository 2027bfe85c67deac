#include "svg_number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

void append_tenths(std::string& text, double value) {
    double size = std::fabs(value);
    // Beyond 2^40 (and for what is not a number) the C library does it; a picture's
    // coordinates never get there.
    if (!(size < 0x1p40)) {
        char digits[330];
        std::snprintf(digits, sizeof digits, "%.1f", value);
        text += digits;
        return;
    }
    // size = mantissa * 2^exponent exactly, with a 53-bit mantissa; ten times it, rounded to a
    // whole number of tenths, ties to even, in integers so that nothing is rounded on the way.
    int exponent;
    double fraction = std::frexp(size, &exponent);
    std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = 53 - exponent;
    std::uint64_t scaled = mantissa * 10; // under 2^57
    std::uint64_t tenths;
    if (size == 0) {
        tenths = 0;
    } else if (shift <= 0) {
        tenths = scaled << -shift;
    } else if (shift > 58) {
        // Less than half a tenth.
        tenths = 0;
    } else {
        tenths = scaled >> shift;
        std::uint64_t rest = scaled - (tenths << shift);
        std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (tenths & 1) != 0)) {
            ++tenths;
        }
    }
    if (value < 0 && tenths != 0) {
        text += '-';
    }
    text += std::to_string(tenths / 10);
    text += '.';
    text += static_cast<char>('0' + tenths % 10);
}
