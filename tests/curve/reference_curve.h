#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// The curve rules followed step by step, with no shortcut: a string stream per line, an
// insertion scan over the whole array and a normalisation after every point, a linear segment
// scan. Slow on purpose; the tests hold the fast loader to it bit for bit, and the benchmark
// measures how much faster the real one is.
//
// Its numbers are what libstdc++'s streams read, which is what the curve file rules say. Other
// C++ libraries read some tokens otherwise (libc++ takes nan, inf and hex floats, and fails a
// number beyond or below the float range), so the tests run it live only in native Linux
// builds and hold every other build to what it gave there, recorded in data/.
class ReferenceCurve {
  public:
    struct Vector {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Point {
        Vector left;
        Vector middle;
        Vector right;
        float t = 0.0f;
    };

    std::vector<Point> points;

    void load(const std::string& path) {
        std::cout << "Loading Curve: " << path << "\n";
        std::cout.flush();
        // Binary, so that the lines hold the file's bytes on every system: a carriage return is
        // blank space to the rules, not part of a line end.
        std::ifstream file_stream(path, std::ios::binary);
        if (!file_stream.is_open()) {
            std::cout << "Error loading file!";
            std::cout.flush();
            return;
        }
        read_lines(file_stream);
    }

    // Replaces the points with one per line of the opened file.
    void read_lines(std::istream& file_stream) {
        points.clear();
        int line = 0;
        std::string s;
        while (std::getline(file_stream, s)) {
            std::istringstream string_stream(s);
            Vector l, m, r;
            if (line != 0) {
                read(string_stream, l.x);
                read(string_stream, l.y);
            }
            read(string_stream, m.x);
            read(string_stream, m.y);
            read(string_stream, r.x);
            read(string_stream, r.y);
            add_point(l, m, r);
            ++line;
        }
    }

    // One formatted extraction. A number beyond the float range leaves the largest float of
    // its sign and a failed stream; the curve reads on after it, so the failure is cleared.
    static void read(std::istringstream& string_stream, float& value) {
        string_stream >> value;
        if (string_stream.fail() && (value == FLT_MAX || value == -FLT_MAX))
            string_stream.clear();
    }

    void add_point(Vector left, Vector middle, Vector right) {
        Point new_point{left, middle, right, 0.0f};
        std::size_t index = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (middle.x >= points[i].middle.x)
                index = i + 1;
        }
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), new_point);
        normalize();
    }

    void normalize() {
        if (points.empty())
            return;
        float x0 = points.front().middle.x;
        float range = points.back().middle.x - x0;
        if (range == 0.0f)
            return;
        if (std::isfinite(range)) {
            for (Point& point : points)
                point.t = (point.middle.x - x0) / range;
            return;
        }
        // An x range beyond the largest float is mapped on halved coordinates.
        float half_x0 = x0 * 0.5f;
        float half_range = points.back().middle.x * 0.5f - half_x0;
        if (!std::isfinite(half_range)) {
            for (Point& point : points)
                point.t = 0.0f;
            return;
        }
        for (Point& point : points)
            point.t = (point.middle.x * 0.5f - half_x0) / half_range;
    }

    int find_segment(float p) const {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            if (points[i].t <= p && p <= points[i + 1].t)
                return static_cast<int>(i);
        }
        return -1;
    }

    static Vector add(Vector a, Vector b) { return Vector{a.x + b.x, a.y + b.y}; }

    static Vector lerp(Vector a, Vector b, float u) {
        Vector difference{b.x - a.x, b.y - a.y};
        Vector step{difference.x * u, difference.y * u};
        return add(a, step);
    }

    static Vector times(Vector v, float s) { return Vector{v.x * s, v.y * s}; }

    // De Casteljau's construction on the segment from a to b, every vector times `factor`.
    static float bezier_y(const Point& a, const Point& b, float u, float factor) {
        Vector p0 = times(a.middle, factor);
        Vector p1 = add(times(a.middle, factor), times(a.right, factor));
        Vector p2 = add(times(b.middle, factor), times(b.left, factor));
        Vector p3 = times(b.middle, factor);
        Vector g0 = lerp(p0, p1, u), g1 = lerp(p1, p2, u), g2 = lerp(p2, p3, u);
        Vector b0 = lerp(g0, g1, u), b1 = lerp(g1, g2, u);
        return lerp(b0, b1, u).y;
    }

    // One step's exact result rounded to 24 significant bits, ties to even, with no bound on
    // the exponent either way: the mantissa is scaled to an integer of 24 bits and rounded.
    static double unbounded_float(double exact) {
        if (exact == 0.0)
            return exact;
        int exponent = 0;
        std::frexp(exact, &exponent);
        return std::ldexp(std::nearbyint(std::ldexp(exact, 24 - exponent)), exponent - 24);
    }

    static double unbounded_lerp(double a, double b, double u) {
        double difference = unbounded_float(b - a);
        double step = unbounded_float(difference * u);
        return unbounded_float(a + step);
    }

    // De Casteljau's construction on the y values alone, every step a float step with an
    // unbounded exponent, saturated at the largest float at the end.
    static float unbounded_bezier_y(const Point& a, const Point& b, float u) {
        double p0 = a.middle.y;
        double p1 = unbounded_float(p0 + a.right.y);
        double p3 = b.middle.y;
        double p2 = unbounded_float(p3 + b.left.y);
        double g0 = unbounded_lerp(p0, p1, u), g1 = unbounded_lerp(p1, p2, u),
               g2 = unbounded_lerp(p2, p3, u);
        double b0 = unbounded_lerp(g0, g1, u), b1 = unbounded_lerp(g1, g2, u);
        double y = unbounded_lerp(b0, b1, u);
        if (y > FLT_MAX)
            return FLT_MAX;
        if (y < -FLT_MAX)
            return -FLT_MAX;
        return static_cast<float>(y);
    }

    float evaluate(float p) const {
        if (points.empty())
            return 0.0f;
        if (p < 0.0f)
            return points.front().middle.y;
        if (p > 1.0f)
            return points.back().middle.y;
        int i = find_segment(p);
        if (i == -1)
            return points.back().middle.y;
        const Point& a = points[static_cast<std::size_t>(i)];
        const Point& b = points[static_cast<std::size_t>(i) + 1];
        float denominator = b.t - a.t;
        // A zero-width first segment at p = 0 stands for its start.
        if (denominator == 0.0f)
            return a.middle.y;
        float numerator = p - a.t;
        float u = numerator / denominator;
        float y = bezier_y(a, b, u, 1.0f);
        if (std::isfinite(y))
            return y;
        // The steps overflowed. At the segment's ends they are taken with an unbounded
        // exponent.
        if (u == 0.0f || u == 1.0f)
            return unbounded_bezier_y(a, b, u);
        // Inside: the same steps on every vector divided by 8, the answer multiplied back and
        // saturated at the largest float.
        float scaled = bezier_y(a, b, u, 0.125f) * 8.0f;
        if (scaled > FLT_MAX)
            return FLT_MAX;
        if (scaled < -FLT_MAX)
            return -FLT_MAX;
        return scaled;
    }
};
