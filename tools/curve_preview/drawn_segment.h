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
    double x_at(double s) const { return bezier(x, s); }
    double y_at(double s) const { return bezier(y, s); }

    // The least and greatest x, and y, that the curve reaches for s in 0..1.
    void x_range(double& low, double& high) const { range(x, low, high); }
    void y_range(double& low, double& high) const { range(y, low, high); }

  private:
    static double bezier(const double* p, double s) {
        double r = 1.0 - s;
        return r * r * r * p[0] + 3.0 * r * r * s * p[1] + 3.0 * r * s * s * p[2] +
               s * s * s * p[3];
    }
    static void range(const double* p, double& low, double& high);
};
