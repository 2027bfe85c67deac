/*
 * Turns two anchors into the four control points of a cubic and finds how far the curve itself
 * reaches, one coordinate at a time.
 */
#include "drawn_segment.h"

#include <algorithm>
#include <cmath>

DrawnSegment::DrawnSegment(const CurvePoint& start, const CurvePoint& end) {
    x[0] = start.middle.x;
    y[0] = start.middle.y;
    // Handles are offsets from their own anchor; the control points are absolute.
    x[1] = x[0] + start.right.x;
    y[1] = y[0] + start.right.y;
    x[3] = end.middle.x;
    y[3] = end.middle.y;
    x[2] = x[3] + end.left.x;
    y[2] = y[3] + end.left.y;
}

// At an end, or where the derivative, a quadratic in s, is 0 inside 0..1.
void DrawnSegment::range(const double* p, double& low, double& high) {
    low = std::min(p[0], p[3]);
    high = std::max(p[0], p[3]);
    double a = p[1] - p[0];
    double b = p[2] - p[1];
    double c = p[3] - p[2];
    // The derivative over 3: (a - 2b + c) s^2 + 2 (b - a) s + a.
    double qa = a - 2 * b + c;
    double qb = 2 * (b - a);
    double roots[2];
    int count = 0;
    if (qa == 0) {
        // Without an s^2 term the derivative is linear: p = 0, 1, 1, 0 gives a = 1, qb = -2, a
        // root at 0.5 and a high of 0.75, not 1. If qb is 0 too, the slope is constant and the
        // ends suffice.
        if (qb != 0) {
            roots[count++] = -a / qb;
        }
    } else {
        double discriminant = qb * qb - 4 * qa * a;
        if (discriminant >= 0) {
            double root = std::sqrt(discriminant);
            roots[count++] = (-qb - root) / (2 * qa);
            roots[count++] = (-qb + root) / (2 * qa);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (roots[k] > 0 && roots[k] < 1) {
            double value = bezier(p, roots[k]);
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
}
