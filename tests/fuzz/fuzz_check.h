#pragma once

#include <cstdio>
#include <cstdlib>

#include "curve/vec2.h"
#include "float_bits.h"

// Stops the fuzzer with what was broken, so that libFuzzer keeps the input that broke it.
inline void check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The same two floats to the bit.
inline bool same(Vec2 a, Vec2 b) {
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y);
}
