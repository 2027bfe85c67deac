#pragma once

// The curve module's own two-dimensional vector, in single precision.
//
// Everything is inline: the evaluation runs these steps many times per sample, and each is a
// float operation or two, rounded exactly as written (the build never contracts a product and
// a sum into one rounding).
class Vec2 {
  public:
    float x;
    float y;

    Vec2() : x(0.0f), y(0.0f) {}
    Vec2(float x, float y) : x(x), y(y) {}
};

// Componentwise arithmetic; each makes a new Vec2 and leaves its operands alone.
inline Vec2 operator+(Vec2 a, Vec2 b) {
    return Vec2(a.x + b.x, a.y + b.y);
}

inline Vec2 operator-(Vec2 a, Vec2 b) {
    return Vec2(a.x - b.x, a.y - b.y);
}

inline Vec2 operator*(Vec2 v, float s) {
    return Vec2(v.x * s, v.y * s);
}

// a + (b - a) * u, in that order of operations; u is not clamped.
inline Vec2 lerp(Vec2 a, Vec2 b, float u) {
    Vec2 difference = b - a;
    Vec2 step = difference * u;
    return a + step;
}
