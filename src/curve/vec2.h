#pragma once

// The curve module's own two-dimensional vector, in single precision.
class Vec2 {
  public:
    float x;
    float y;

    Vec2();
    Vec2(float x, float y);
};

// Componentwise arithmetic; each makes a new Vec2 and leaves its operands alone.
Vec2 operator+(Vec2 a, Vec2 b);
Vec2 operator-(Vec2 a, Vec2 b);
Vec2 operator*(Vec2 v, float s);

// a + (b - a) * u, in that order of operations; u is not clamped.
Vec2 lerp(Vec2 a, Vec2 b, float u);
