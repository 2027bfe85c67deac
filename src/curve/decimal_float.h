#pragma once

// The one conversion the number reader cannot do exactly by itself: the decimal text of a
// number to the nearest float, correctly rounded, with a '.' as the decimal point whatever the
// program's locale. Linux and Windows use the C++ library's std::from_chars; the browser build,
// whose C++ library has no float from_chars, converts with integer arithmetic of its own, which
// answers to the bit as from_chars does.

enum class DecimalFloat {
    // `value` holds the nearest float: a normal or subnormal one, or 0 for a text of zeros.
    ok,
    // The nearest float would be infinite or 0 from a number that is not: it lies beyond the
    // float range on one side or the other. `value` is left as it was.
    beyond_range,
    // The conversion did not take the whole text. `value` is left as it was.
    malformed,
};

// Converts [begin, end), an unsigned number: digits with at most one '.', at least one digit,
// then optionally e or E, an optional sign and at least one digit. The number reader hands it
// at most 200 characters with an exponent below 1000 either way, or else the number reduced to
// at most 201 significant digits and a small exponent (significand.h): never a long run of
// zeros or a large exponent, whatever the line held.
DecimalFloat decimal_to_float(const char* begin, const char* end, float& value);
