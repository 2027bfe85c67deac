// libFuzzer target: any bytes as the text of a curve file, read in memory by the loader's own
// code. Checks the curve's invariants, that its evaluation never answers NaN or infinity, that
// a growth driven by it keeps the hen finite, drawn and catching coins, and compares small
// files with the step-by-step reference of the unit tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "fake_raylib.h"
#include "fuzz_check.h"
#include "game/coin.h"
#include "game/player.h"
#include "reference_curve.h"
#include "world/world.h"

namespace {

bool finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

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

void check_points(const Curve& curve, const std::string& text) {
    const std::vector<CurvePoint*>& points = curve.points;

    // The points are the lines, stably sorted by anchor x, every value a finite float.
    std::vector<LinePoint> lines = parse_lines(text);
    check(points.size() == lines.size(), "one point per line");
    std::stable_sort(lines.begin(), lines.end(), [](const LinePoint& a, const LinePoint& b) {
        return a.middle.x < b.middle.x;
    });
    for (std::size_t i = 0; i < points.size(); ++i) {
        check(same(points[i]->left, lines[i].left) && same(points[i]->middle, lines[i].middle) &&
                  same(points[i]->right, lines[i].right),
              "points sorted by x with ties in line order");
        check(finite(points[i]->left) && finite(points[i]->middle) && finite(points[i]->right),
              "every value read is finite");
    }

    // t: 0 first, 1 last, in order, never NaN; all 0 when the x range is 0.
    if (points.empty())
        return;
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

// The clamps, NaN, a spread over 0..1, and every anchor's t with the floats beside it.
std::vector<float> parameters(const Curve& curve) {
    std::vector<float> ps = {-1.0f,
                             -1e-30f,
                             -0.0f,
                             0.0f,
                             1.0f,
                             1.02f,
                             2.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (int k = 1; k < 16; ++k)
        ps.push_back(static_cast<float>(k) / 16.0f);
    for (std::size_t i = 0; i < curve.points.size() && i < 64; ++i) {
        float t = curve.points[i]->t;
        ps.push_back(t);
        ps.push_back(std::nextafter(t, 0.0f));
        ps.push_back(std::nextafter(t, 1.0f));
    }
    return ps;
}

void check_evaluation(const Curve& curve, const std::vector<float>& ps) {
    const std::vector<CurvePoint*>& points = curve.points;
    for (float p : ps) {
        float y = curve.evaluate(p);
        int segment = curve.find_segment(p);
        // Every value read from a file is finite, and so is every answer, overflow or not.
        check(std::isfinite(y), "evaluate answers a finite float");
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
}

// Small files against the rules taken step by step, bit for bit.
void check_reference(const Curve& curve, const std::string& text, const std::vector<float>& ps) {
    ReferenceCurve reference;
    std::istringstream file_stream(text);
    reference.read_lines(file_stream);
    check(reference.points.size() == curve.points.size(), "reference point count");
    for (std::size_t i = 0; i < curve.points.size(); ++i)
        check(bits(reference.points[i].t) == bits(curve.points[i]->t), "reference t");
    for (float p : ps) {
        check(reference.find_segment(p) == curve.find_segment(p), "reference segment");
        check(bits(reference.evaluate(p)) == bits(curve.evaluate(p)), "reference value");
    }
}

bool finite(const Rectangle& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

// Two growths along grow_curve through the hen's own update: one at a steady 1/60 s, which
// samples progress 1 exactly, and one with a second coin and a long frame in it. After every
// update the scale is finite and bounded, the hen draws a finite rectangle whose width and
// height are never negative (a curve may ease below 0; the hen is drawn at the magnitude of its
// scale), and its hit box never turns inside out: at every scale, 0 included, it catches a coin
// at its feet.
void check_growth() {
    static Player* hen = nullptr;
    static const char* const coin_sheet = "coin.png";
    if (hen == nullptr) {
        fake::reset();
        hen = new Player(333.0, 590.0);
    }
    // The fake keeps its call log only around the draw that is checked.
    fake::raylib.recording = false;
    const float largest_scale = 0x1p120f;
    for (int run = 0; run < 2; ++run) {
        hen->state = Idle;
        hen->frame_timer = 0.0;
        hen->scale = 1.0f;
        hen->growth_start_scale = 1.0f;
        hen->target_scale = 3.0f;
        hen->growth_timer = 0.0;
        // 46 updates take a growth at 1/60 s to its close.
        for (int update = 0; update < 46; ++update) {
            fake::raylib.frame_time = run == 1 && update == 20 ? 0.3f : 1.0f / 60.0f;
            if (run == 1 && update == 10)
                hen->target_scale += 2.0f;
            hen->update();
            check(std::isfinite(hen->scale) && std::fabs(hen->scale) <= largest_scale,
                  "the hen's scale stays finite and bounded");
            fake::raylib.draws.clear();
            fake::raylib.calls.clear();
            fake::raylib.recording = true;
            hen->draw();
            fake::raylib.recording = false;
            check(fake::raylib.draws.size() == 1 && finite(fake::raylib.draws[0].dest),
                  "the hen draws a finite rectangle");
            const Rectangle& dest = fake::raylib.draws[0].dest;
            check(!(dest.width < 0.0f) && !(dest.height < 0.0f),
                  "the hen's drawn size is never negative");
            Coin coin(hen->x, hen->y, coin_sheet, 16.0, 5.0, 2.0f);
            check(hen->collides_with(&coin), "the hen's hit box is never inverted: it catches a "
                                             "coin at its feet");
        }
        check(hen->growth_start_scale == hen->target_scale, "the growth closes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The growth reads the program's own curve.
    Curve& curve = grow_curve;
    curve.load_text(text);

    check_points(curve, text);
    std::vector<float> ps = parameters(curve);
    check_evaluation(curve, ps);
    if (curve.points.size() <= 64)
        check_reference(curve, text, ps);
    check_growth();
    return 0;
}
