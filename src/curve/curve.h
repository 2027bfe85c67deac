#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "curve_point.h"

// A piecewise cubic Bezier easing curve, read from a text file and sampled over 0..1.
//
// File: plain text, one anchor per line. A line ends at "\n" (a "\r" before it is blank space);
// a line end at the very end starts no further line; an empty line is a line too. Line 0 holds
// "x y rx ry" (anchor, right handle; its left handle is (0, 0)), every later line
// "lx ly x y rx ry". Handles are offsets from their anchor. Numbers are read as libstdc++'s string
// stream reads floats: [sign], digits with at most one '.' and at least one digit ("5", "1.5",
// ".5", "5."), then [e or E, [sign], digits], separated by blank space (number_reader.h).
// A missing or unreadable value, and every later value on its line, is 0; a number beyond the
// float range reads as the largest float of its sign and the line reads on; extra numbers are
// ignored. Anchors are kept sorted by x, equal x in file order; each t maps x onto 0..1 over the
// x range (all 0 when the range is 0). A path that does not open as a regular file writes
// "Error loading file!" and leaves the points as they were.
//
// evaluate(p): an empty curve gives 0; p < 0 the first anchor's y; p > 1, NaN, or a p that no
// segment holds the last anchor's y. Otherwise the first segment i with t[i] <= p <= t[i + 1]
// is evaluated by De Casteljau at u = (p - t[i]) / (t[i + 1] - t[i]), all in float arithmetic.
// Where those steps overflow (handles or anchors near the float limit), they are taken with an
// unbounded exponent at the segment's ends (u = 0 or 1, where they only add and subtract), and
// inside it on the segment's vectors divided by 8, the answer multiplied back; either saturates
// at the largest float: a curve read from a file never answers NaN or infinity.
class Curve {
  public:
    // Owned; sorted by middle.x, equal x in the order added.
    std::vector<CurvePoint*> points;

    Curve() = default;
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;
    ~Curve();

    void load(const std::string& path);
    // What load does with the file's bytes once it has read them: replaces the points with one
    // per line of `text`. Prints nothing.
    void load_text(const std::string& text);
    // Inserts one point after every point of equal or smaller x and normalises at once. The
    // game never calls it (load builds all points first and normalises once); only the tests do,
    // to build curves point by point.
    void add_point(Vec2 left, Vec2 middle, Vec2 right);
    void clear();
    void normalize();

    int find_segment(float p) const;
    float evaluate(float p) const;
    // What evaluate(p) answers once find_segment(p) has given segment i (0 <= i < size - 1):
    // for callers that already know which segment holds p, such as the curve_preview tool
    // walking a curve segment by segment.
    float evaluate_segment(int i, float p) const;
    // The same for count parameters at once: y[k] is evaluate_segment(i, p[k]), bit for bit. The
    // control points are built once and the loop has no branch, so the processor overlaps one
    // parameter's steps with the next's: about twice as fast as one call each.
    void evaluate_segment(int i, const float* p, float* y, std::size_t count) const;
};
