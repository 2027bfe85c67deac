#pragma once

#include <cstdint>
#include <cstring>

// The bits of a float, so that 0 and -0, or two NaNs, are told apart in comparisons.
inline std::uint32_t bits(float value) {
    std::uint32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}
