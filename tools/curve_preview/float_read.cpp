#include "float_read.h"

#include <cmath>
#include <cstdlib>
#include <limits>

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

FloatRead read_float(const std::string& line, std::size_t pos) {
    std::size_t i = pos;
    std::size_t n = line.size();
    while (i < n && is_blank(line[i])) {
        ++i;
    }
    if (i >= n) {
        return FloatRead{FloatRead::Missing, 0.0f, n, n};
    }
    std::size_t begin = i;

    // Gather the characters the extraction accepts; anything else ends the number.
    std::string taken;
    if (line[i] == '+' || line[i] == '-') {
        taken += line[i];
        ++i;
    }
    bool found_mantissa = false;
    bool found_dec = false;
    bool found_sci = false;
    // Leading zeros collapse into one.
    while (i < n && line[i] == '0') {
        if (!found_mantissa) {
            taken += '0';
            found_mantissa = true;
        }
        ++i;
    }
    while (i < n) {
        char c = line[i];
        if (c == '.' && !found_dec && !found_sci) {
            taken += '.';
            found_dec = true;
        } else if (c >= '0' && c <= '9') {
            taken += c;
            found_mantissa = true;
        } else if ((c == 'e' || c == 'E') && !found_sci && found_mantissa) {
            taken += 'e';
            found_sci = true;
            ++i;
            if (i < n && (line[i] == '+' || line[i] == '-')) {
                taken += line[i];
            } else {
                // Look at this character again as a digit of the exponent.
                continue;
            }
        } else {
            break;
        }
        ++i;
    }

    // The taken characters must convert completely: "-", "." or "1e" do not.
    const char* start = taken.c_str();
    char* stop = nullptr;
    float value = std::strtof(start, &stop);
    if (stop == start || *stop != '\0') {
        return FloatRead{FloatRead::Unreadable, 0.0f, begin, i};
    }
    if (std::isinf(value)) {
        float largest = std::numeric_limits<float>::max();
        return FloatRead{FloatRead::OutOfRange, value > 0 ? largest : -largest, begin, i};
    }
    return FloatRead{FloatRead::Number, value, begin, i};
}
