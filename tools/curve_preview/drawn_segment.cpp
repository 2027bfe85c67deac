#include "drawn_segment.h"

namespace {

double bezier(const double* p, double s) {
    double r = 1.0 - s;
    return r * r * r * p[0] + 3.0 * r * r * s * p[1] + 3.0 * r * s * s * p[2] + s * s * s * p[3];
}

} // namespace

DrawnSegment::DrawnSegment(const CurvePoint& start, const CurvePoint& end) {
    x[0] = start.middle.x;
    y[0] = start.middle.y;
    x[1] = x[0] + start.right.x;
    y[1] = y[0] + start.right.y;
    x[3] = end.middle.x;
    y[3] = end.middle.y;
    x[2] = x[3] + end.left.x;
    y[2] = y[3] + end.left.y;
}

double DrawnSegment::x_at(double s) const {
    return bezier(x, s);
}

double DrawnSegment::y_at(double s) const {
    return bezier(y, s);
}
