#pragma once

#include "curve/curve_point.h"

// The cubic Bezier between two anchors as an editor draws it in the file's x-y plane, in double
// precision so that even the widest float coordinates stay finite.
class DrawnSegment {
  public:
    // Control points in order: the start anchor, its right handle, the end anchor's left handle,
    // the end anchor.
    double x[4];
    double y[4];

    DrawnSegment(const CurvePoint& start, const CurvePoint& end);

    // The point at parameter s, from 0 at the start anchor to 1 at the end anchor.
    double x_at(double s) const;
    double y_at(double s) const;
};
