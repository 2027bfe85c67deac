#pragma once

#include "curve/vec2.h"

// One line of a curve file as the tool reads it: the point it adds and where it came from.
class CurveLine {
  public:
    // Counted from 1.
    int number;
    Vec2 left;
    Vec2 middle;
    Vec2 right;
};
