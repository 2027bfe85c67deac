#pragma once

#include <cstring>
#include <vector>

#include "curve/vec2.h"

// One line of a curve file as the editor holds it: an anchor with its two handles, the handles
// as offsets from the anchor, exactly as the file stores them.
struct Anchor {
    Vec2 left;
    Vec2 middle;
    Vec2 right;
};

// Bit for bit the same values (so 0 and -0 differ): what "unchanged" means to the editor.
inline bool same_bits(const Anchor& a, const Anchor& b) {
    return std::memcmp(&a, &b, sizeof(Anchor)) == 0;
}

inline bool same_bits(const std::vector<Anchor>& a, const std::vector<Anchor>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Anchor)) == 0);
}
