#include "decimal_float.h"

#include <charconv>
#include <system_error>

// GNU libstdc++'s from_chars rounds correctly, does not look at the locale and reads straight
// from the line, on Linux and on Windows (MinGW-w64) alike. It reports a result that would be
// infinite or round to 0 as out of range, without a value.
DecimalFloat decimal_to_float(const char* begin, const char* end, float& value) {
    float result;
    std::from_chars_result read = std::from_chars(begin, end, result, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range)
        return DecimalFloat::beyond_range;
    if (read.ec != std::errc() || read.ptr != end)
        return DecimalFloat::malformed;
    value = result;
    return DecimalFloat::ok;
}
