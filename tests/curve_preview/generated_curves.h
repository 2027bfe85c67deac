#pragma once

#include <cstdio>
#include <random>
#include <string>

// Long curve files made on the spot, for the tests and the benchmark of curve_preview.

// The easing curve a designer would write, at any length: anchors with x evenly over 0..1 and y
// the smoothstep x * x * (3 - 2x), each handle a third of the way to the neighbouring anchor
// along the tangent. Its timing matches the drawn curve, so the tool has nothing to say about it.
inline std::string smooth_curve_text(int lines) {
    std::string text;
    char line[200];
    double step = 1.0 / (lines - 1);
    for (int i = 0; i < lines; ++i) {
        double x = static_cast<double>(i) / (lines - 1);
        double y = x * x * (3.0 - 2.0 * x);
        double slope = 6.0 * x * (1.0 - x);
        double hx = step / 3.0;
        double hy = hx * slope;
        if (i == 0) {
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g\n", x, y, hx, hy);
        } else {
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g\n", -hx, -hy, x, y, hx,
                          hy);
        }
        text += line;
    }
    return text;
}

// Anchors in random x order over 0..1000 with random handles in -1..1, every value printed with
// six significant digits: most lines give the tool something to report.
inline std::string random_curve_text(int lines, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0.0f, 1000.0f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string text;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        // One draw a statement, so that the text does not hang on the order in which a
        // compiler evaluates a call's arguments.
        float left_x = i == 0 ? 0.0f : value(rng);
        float left_y = i == 0 ? 0.0f : value(rng);
        float anchor_x = x(rng);
        float anchor_y = value(rng);
        float right_x = value(rng);
        float right_y = value(rng);
        if (i == 0) {
            std::snprintf(line, sizeof line, "%g %g %g %g\n", anchor_x, anchor_y, right_x, right_y);
        } else {
            std::snprintf(line, sizeof line, "%g %g %g %g %g %g\n", left_x, left_y, anchor_x,
                          anchor_y, right_x, right_y);
        }
        text += line;
    }
    return text;
}
