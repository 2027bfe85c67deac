/*
 * Componentwise float arithmetic, with lerp built from the operators.
 */
#include "vec2.h"

Vec2::Vec2() : x(0.0f), y(0.0f) {}

Vec2::Vec2(float x, float y) : x(x), y(y) {}

Vec2 operator+(Vec2 a, Vec2 b) {
    return Vec2(a.x + b.x, a.y + b.y);
}

Vec2 operator-(Vec2 a, Vec2 b) {
    return Vec2(a.x - b.x, a.y - b.y);
}

Vec2 operator*(Vec2 v, float s) {
    return Vec2(v.x * s, v.y * s);
}

// At u = 1 rounding can miss b: a = 1e8, b = 1 gives 0.
Vec2 lerp(Vec2 a, Vec2 b, float u) {
    Vec2 difference = b - a;
    Vec2 step = difference * u;
    return a + step;
}
