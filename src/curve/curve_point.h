#pragma once

#include "vec2.h"

// One anchor of the curve with its two handles, the handles stored as offsets from the anchor.
class CurvePoint {
  public:
    Vec2 left;
    Vec2 middle;
    Vec2 right;
    // middle.x mapped onto 0..1 over the curve's x range; 0 until the curve normalizes it.
    float t;

    CurvePoint(Vec2 left, Vec2 middle, Vec2 right);
};
