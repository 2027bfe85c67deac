#pragma once

// Reading the numbers of one curve-file line as a string stream's formatted float extraction in
// GNU libstdc++ reads them, without building a stream for every line: every number it reads
// takes the same characters and gives the same float bits, and it fails where the stream fails,
// but for one case. On a number beyond the float range the stream stores the largest float of
// its sign and fails; the reader gives that float too but reports out_of_range, and the curve
// reads on past it. Other C++ libraries' streams read some tokens otherwise (LLVM's libc++,
// which the browser build uses, reads "0x1p3" as 8, "inf" as infinity); this reader gives the
// same result on every platform.

// The blank space of the "C" locale that the reader skips before a number: space, tab, line
// feed, vertical tab, form feed, carriage return. A line never holds its line feed.
bool is_space(char c);

enum class NumberRead {
    // A number was read.
    ok,
    // A number too large for a float was read as the largest float of its sign.
    out_of_range,
    // Nothing readable: only blank space was left, or the characters do not form a number.
    failed,
};

// Skips blank space, then reads one number starting at `cursor` and moves `cursor` past the
// characters the extraction takes: an optional sign, digits with at most one '.' among them and
// at least one digit before or after it ("5", "1.5", ".5", "5."), then optionally e or E, an
// optional sign and at least one digit. A '.' or a sign alone fails, and so does a number whose
// e has no digit after it ("1e", "5.e+"); an e that follows no digit is not taken (".e3" fails
// at the e). `value` is written only when the result is not `failed`.
NumberRead read_number(const char*& cursor, const char* end, float& value);

// Reads up to `count` numbers of the line [begin, end) into `values`. A failed read leaves that
// value and every later one 0; a number beyond the float range does not stop the reading.
void read_line_numbers(const char* begin, const char* end, float* values, int count);
