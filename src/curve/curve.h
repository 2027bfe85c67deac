#pragma once

#include <string>
#include <vector>

#include "curve_point.h"

// A piecewise cubic Bezier easing curve (contract in the README's "Curve file" section).
class Curve {
public:
    // Owned; sorted by middle.x, equal x in the order added.
    std::vector<CurvePoint*> points;

    Curve() = default;
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;
    ~Curve();

    void load(const std::string& path);
    void add_point(Vec2 left, Vec2 middle, Vec2 right);
    void clear();
    void normalize();

    int find_segment(float p) const;
    float evaluate(float p) const;
};
