#pragma once

#include "curve_point.h"

// De Casteljau's construction at u on four control points, in float arithmetic: the y it
// reaches.
inline float de_casteljau_y(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float u) {
    Vec2 g[3] = {lerp(p0, p1, u), lerp(p1, p2, u), lerp(p2, p3, u)};
    Vec2 b[2] = {lerp(g[0], g[1], u), lerp(g[1], g[2], u)};
    return lerp(b[0], b[1], u).y;
}

// The y of the segment from `start` to `end` at u: its control points are the start anchor,
// the start's right handle, the end's left handle and the end anchor.
inline float segment_y(const CurvePoint& start, const CurvePoint& end, float u) {
    return de_casteljau_y(start.middle, start.middle + start.right, end.middle + end.left,
                          end.middle, u);
}

// The same steps on every vector of the segment multiplied by `factor` first, an exact power of
// two that keeps huge values from overflowing.
inline float scaled_segment_y(const CurvePoint& start, const CurvePoint& end, float u,
                              float factor) {
    Vec2 p0 = start.middle * factor;
    Vec2 p3 = end.middle * factor;
    return de_casteljau_y(p0, p0 + start.right * factor, p3 + end.left * factor, p3, u);
}
