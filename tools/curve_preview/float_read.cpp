#include "float_read.h"

#include "curve/number_reader.h"

// The game's own number reader does the reading, so the tool can never drift from the loader;
// this only keeps where each read began and ended, and why it failed.
FloatRead read_float(std::string_view line, std::size_t pos) {
    std::size_t n = line.size();
    std::size_t begin = pos;
    while (begin < n && is_space(line[begin])) {
        ++begin;
    }
    if (begin >= n) {
        return FloatRead{FloatRead::Missing, 0.0f, n, n};
    }

    const char* start = line.data() + begin;
    const char* cursor = start;
    float value = 0.0f;
    NumberRead read = read_number(cursor, line.data() + n, value);
    std::size_t end = begin + static_cast<std::size_t>(cursor - start);
    switch (read) {
    case NumberRead::ok:
        return FloatRead{FloatRead::Number, value, begin, end};
    case NumberRead::out_of_range:
        return FloatRead{FloatRead::OutOfRange, value, begin, end};
    case NumberRead::failed:
        break;
    }
    return FloatRead{FloatRead::Unreadable, 0.0f, begin, end};
}
