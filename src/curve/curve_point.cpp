/*
 * Stores the vectors unchanged; t depends on the whole curve's x range, so Curve::normalize
 * computes it after insertion.
 */
#include "curve_point.h"

CurvePoint::CurvePoint(Vec2 left, Vec2 middle, Vec2 right)
    : left(left), middle(middle), right(right), t(0.0f) {}
