#pragma once

#include "curve_point.h"

// The y that De Casteljau's construction reaches at u on the segment from `start` to `end`, in
// float arithmetic, every vector multiplied by `factor` first (1, or an exact power of two).
// The segment uses the right handle of its first anchor and the left handle of its second.
float segment_y(const CurvePoint& start, const CurvePoint& end, float u, float factor);
