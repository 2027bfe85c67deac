#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "curve/curve.h"
#include "float_bits.h"

// The first value in which the points of two curves differ, or "" when they hold the same
// points to the bit, t included. With `skip_first_left` the first point's left handle is not
// compared: no segment reads it, and a saved file's first line has no room for it.
inline std::string point_difference(const Curve& a, const Curve& b, bool skip_first_left = false) {
    if (a.points.size() != b.points.size()) {
        return std::to_string(a.points.size()) + " points instead of " +
               std::to_string(b.points.size());
    }
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        const CurvePoint& p = *a.points[i];
        const CurvePoint& q = *b.points[i];
        const float fields_a[] = {p.left.x, p.left.y, p.middle.x, p.middle.y, p.right.x, p.right.y, p.t};
        const float fields_b[] = {q.left.x, q.left.y, q.middle.x, q.middle.y, q.right.x, q.right.y, q.t};
        for (int f = i == 0 && skip_first_left ? 2 : 0; f < 7; ++f) {
            if (bits(fields_a[f]) != bits(fields_b[f])) {
                char text[120];
                std::snprintf(text, sizeof text, "point %zu, field %d: %.9g instead of %.9g", i, f,
                              fields_a[f], fields_b[f]);
                return text;
            }
        }
    }
    return "";
}
