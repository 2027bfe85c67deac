#pragma once

#include <cfloat>
#include <cmath>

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

// A step's result rounded to float precision, 24 significant bits, with no bound on the
// exponent. A double's sum, difference or product of two such values, rounded again to 24 bits,
// is the correctly rounded float step (53 bits are more than twice 24, plus 2). The steps at a
// segment's ends stay below 2^132, which a double holds; past 2^100 the value is brought into
// the float range by an exact power of two before it is rounded. Below the normal range nothing
// is lost: there the steps at the ends only add and subtract floats, whose sums that small are
// exact.
inline double round_to_float_precision(double value) {
    if (std::fabs(value) >= 0x1p100)
        return static_cast<double>(static_cast<float>(value * 0x1p-64)) * 0x1p64;
    return static_cast<double>(static_cast<float>(value));
}

// lerp's steps on single values, each rounded as a float step with no bound on its exponent.
inline double unbounded_lerp(double a, double b, double u) {
    double difference = round_to_float_precision(b - a);
    double step = round_to_float_precision(difference * u);
    return round_to_float_precision(a + step);
}

// segment_y at u = 0 or u = 1 (or -0), where the steps only add, subtract and multiply by 0 or
// 1: each step rounded as a float step would be with an unbounded exponent, so nothing
// overflows and nothing below the normal range loses a bit. Where no float step overflows,
// this is segment_y's answer to the bit. The answer saturates at the largest float.
inline float segment_end_y(const CurvePoint& start, const CurvePoint& end, float u) {
    double p0 = start.middle.y;
    double p1 = round_to_float_precision(p0 + start.right.y);
    double p3 = end.middle.y;
    double p2 = round_to_float_precision(p3 + end.left.y);
    double g0 = unbounded_lerp(p0, p1, u);
    double g1 = unbounded_lerp(p1, p2, u);
    double g2 = unbounded_lerp(p2, p3, u);
    double b0 = unbounded_lerp(g0, g1, u);
    double b1 = unbounded_lerp(g1, g2, u);
    double y = unbounded_lerp(b0, b1, u);
    if (y > FLT_MAX)
        return FLT_MAX;
    if (y < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(y);
}
