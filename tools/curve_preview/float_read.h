#pragma once

#include <cstddef>
#include <string_view>

// One number read from a line by the game's own read_number, as its loader reads it, but
// keeping what was read and where, so the tool can tell why.
class FloatRead {
  public:
    enum Outcome {
        // A number that fits in a float.
        Number,
        // Only white space was left on the line.
        Missing,
        // The text at the read position is not a number; it and the rest of the line read as 0.
        Unreadable,
        // A number beyond float range: it reads as the largest float of its sign and the line
        // goes on.
        OutOfRange,
    };

    Outcome outcome;
    float value;
    // Where the read began after skipping white space, and one past the last character it took.
    std::size_t begin;
    std::size_t end;
};

// Reads one float from line, starting at pos, through the game's read_number, which follows the
// standard library's float extraction: skip white space, then an optional sign, digits, at most
// one '.', more digits and an exponent ('e' or 'E', optional sign, digits) once a digit has been
// seen; the characters taken must form a complete number.
FloatRead read_float(std::string_view line, std::size_t pos);
