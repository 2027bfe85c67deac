// libFuzzer target: any bytes as a curve file. Loads them, checks the curve's invariants and
// its evaluation, and compares small files with the step-by-step reference of the unit tests.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "reference_curve.h"

namespace {

std::uint32_t bits(float value) {
    std::uint32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

void check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "curve invariant broken: %s\n", what);
    std::abort();
}

// Swallows the "Loading Curve" lines, thousands of them a second.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct FuzzFile {
    std::string path;
    NullBuffer sink;
    FuzzFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vorrindel-fuzz-" +
               std::to_string(getpid()) + ".curve";
        std::cout.rdbuf(&sink);
    }
    ~FuzzFile() { std::remove(path.c_str()); }
};

// Each line read independently with string streams, in file order.
struct LinePoint {
    ReferenceCurve::Vector left, middle, right;
};

std::vector<LinePoint> parse_lines(const std::string& text) {
    std::vector<LinePoint> lines;
    std::istringstream file(text);
    std::string s;
    while (std::getline(file, s)) {
        std::istringstream string_stream(s);
        LinePoint line;
        if (!lines.empty()) {
            ReferenceCurve::read(string_stream, line.left.x);
            ReferenceCurve::read(string_stream, line.left.y);
        }
        ReferenceCurve::read(string_stream, line.middle.x);
        ReferenceCurve::read(string_stream, line.middle.y);
        ReferenceCurve::read(string_stream, line.right.x);
        ReferenceCurve::read(string_stream, line.right.y);
        lines.push_back(line);
    }
    return lines;
}

bool same(Vec2 a, ReferenceCurve::Vector b) {
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::string text(reinterpret_cast<const char*>(data), size);

    Curve curve;
    curve.load(file.path);
    const std::vector<CurvePoint*>& points = curve.points;

    // The points are the lines, stably sorted by anchor x.
    std::vector<LinePoint> lines = parse_lines(text);
    check(points.size() == lines.size(), "one point per line");
    std::stable_sort(lines.begin(), lines.end(), [](const LinePoint& a, const LinePoint& b) {
        return a.middle.x < b.middle.x;
    });
    for (std::size_t i = 0; i < points.size(); ++i) {
        check(same(points[i]->left, lines[i].left) && same(points[i]->middle, lines[i].middle) &&
                  same(points[i]->right, lines[i].right),
              "points sorted by x with ties in line order");
    }

    // t: 0 first, 1 last, in order, never NaN; all 0 when the x range is 0.
    if (!points.empty()) {
        bool flat = points.back()->middle.x - points.front()->middle.x == 0.0f;
        for (std::size_t i = 0; i < points.size(); ++i) {
            float t = points[i]->t;
            check(!std::isnan(t), "no NaN t");
            if (flat)
                check(bits(t) == bits(0.0f), "t 0 when the range is 0");
            if (i > 0)
                check(points[i - 1]->t <= t, "t in order");
        }
        if (!flat) {
            check(bits(points.front()->t) == bits(0.0f), "first t is 0");
            check(points.back()->t == 1.0f, "last t is 1");
        }
    }

    // Evaluation over a spread of parameters, each anchor's t among them.
    std::vector<float> ps = {-1.0f,
                             -1e-30f,
                             -0.0f,
                             0.0f,
                             0.25f,
                             0.5f,
                             1.0f,
                             1.02f,
                             2.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < points.size() && i < 64; ++i)
        ps.push_back(points[i]->t);
    if (!points.empty())
        ps.push_back(std::nextafter(points.back()->t, 0.0f));
    for (float p : ps) {
        float y = curve.evaluate(p);
        int segment = curve.find_segment(p);
        if (points.empty()) {
            check(bits(y) == bits(0.0f), "an empty curve gives 0");
            continue;
        }
        if (p < 0.0f)
            check(bits(y) == bits(points.front()->middle.y), "p < 0 gives the first y");
        if (p > 1.0f)
            check(bits(y) == bits(points.back()->middle.y), "p > 1 gives the last y");
        if (segment >= 0) {
            std::size_t i = static_cast<std::size_t>(segment);
            check(i + 1 < points.size(), "segment inside the curve");
            check(points[i]->t <= p && p <= points[i + 1]->t, "segment holds p");
            check(i == 0 || points[i]->t < p, "first segment that holds p");
        } else {
            check(points.size() < 2 || std::isnan(p) || p < points.front()->t ||
                      p > points.back()->t,
                  "no segment only when none holds p");
        }
    }

    // Small files against the rules taken step by step, bit for bit.
    if (lines.size() <= 64) {
        ReferenceCurve reference;
        reference.load(file.path);
        check(reference.points.size() == points.size(), "reference point count");
        for (std::size_t i = 0; i < points.size(); ++i)
            check(bits(reference.points[i].t) == bits(points[i]->t), "reference t");
        for (float p : ps) {
            check(reference.find_segment(p) == curve.find_segment(p), "reference segment");
            check(bits(reference.evaluate(p)) == bits(curve.evaluate(p)), "reference value");
        }
    }
    return 0;
}
