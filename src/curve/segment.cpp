/*
 * Repeated lerps narrow four scaled control points to one; the y returned still carries `factor`,
 * so 0.5 gives half the segment's y.
 */
#include "segment.h"

float segment_y(const CurvePoint& start, const CurvePoint& end, float u, float factor) {
    Vec2 p0 = start.middle * factor;
    Vec2 p1 = start.middle * factor + start.right * factor;
    Vec2 p2 = end.middle * factor + end.left * factor;
    Vec2 p3 = end.middle * factor;
    Vec2 g[3] = {lerp(p0, p1, u), lerp(p1, p2, u), lerp(p2, p3, u)};
    Vec2 b[2] = {lerp(g[0], g[1], u), lerp(g[1], g[2], u)};
    return lerp(b[0], b[1], u).y;
}
