#include "decimal_float.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

// The browser build's C library (musl) rounds strtof correctly and its decimal point is always
// '.'. strtof needs a terminated copy of the text; the reader's texts are short (at most about
// 210 characters, nearly all of them far fewer), so a buffer on the stack holds most of them.
DecimalFloat decimal_to_float(const char* begin, const char* end, float& value) {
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
    errno = 0;
    float result = std::strtof(text, &stop);
    if (stop != text + length)
        return DecimalFloat::malformed;
    // Beyond the range: infinite, or 0 with ERANGE (a text of zeros gives 0 without it, and a
    // subnormal result, ERANGE or not, is a value like any other).
    if (std::isinf(result) || (result == 0.0f && errno == ERANGE))
        return DecimalFloat::beyond_range;
    value = result;
    return DecimalFloat::ok;
}
