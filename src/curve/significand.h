#pragma once

#include <cstdint>

#include "decimal_float.h"

// A number whose text is long or whose exponent is large, reduced to what its value depends on:
// its significant digits and the power of ten of the first of them. However long its text (a run
// of billions of zeros, an exponent of billions that they cancel), the decimal conversion is then
// handed a short text with a small exponent, the same on every platform: libstdc++'s from_chars
// reports an exponent of billions as out of range even where leading zeros cancel it.

// Where a number's significant digits begin, and the power of ten of the first.
struct LeadingDigit {
    // The first nonzero digit, or the end when the text holds none.
    const char* first;
    std::int64_t exponent;
};

// The power of ten of the first significant digit of a number written with `whole_digits`
// digits before the point from its first nonzero digit on, or, when it has none there,
// `fraction_zeros` zeros after the point before its first nonzero digit; and then an exponent
// of `exponent`. Counted in 64 bits, so that no run of digits in a line can wrap it.
std::int64_t first_digit_exponent(std::int64_t whole_digits, std::int64_t fraction_zeros,
                                  std::int64_t exponent);

// The first significant digit of [begin, end) (digits with at most one '.', as the reader takes
// them before the exponent) and its power of ten, with `exponent` added.
LeadingDigit find_leading_digit(const char* begin, const char* end, std::int64_t exponent);

// The number d.ddd... x 10^exponent, whose significant digits are [first, end): digits, the
// first of them nonzero, and at most one '.' among them, which is passed over. Answers as
// decimal_to_float does. A first digit's power of ten above 38 (10^39 and more) or below -46
// (less than 10^-46, under half the smallest float) is beyond the range without a conversion.
// Otherwise the conversion gets at most 200 of the digits, with one more digit 1 standing for
// any nonzero digits dropped after them, and the exponent that goes with the last: rounding to a
// float needs at most 113 significant digits to tell on which side of a halfway point between
// two floats a number lies, and the digit 1 keeps it off a halfway point it only reached by the
// drop.
DecimalFloat significand_to_float(const char* first, const char* end, std::int64_t exponent,
                                  float& value);
