#include "curve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "file_bytes.h"
#include "number_reader.h"
#include "segment.h"

namespace {

// The three vectors read from one line.
struct LineValues {
    Vec2 left;
    Vec2 middle;
    Vec2 right;
};

// The line feeds in [begin, end), found by memchr, which scans many bytes a step.
std::size_t count_line_feeds(const char* begin, const char* end) {
    std::size_t count = 0;
    for (const char* p = begin;; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            return count;
        ++count;
    }
}

} // namespace

Curve::~Curve() {
    clear();
}

void Curve::load(const std::string& path) {
    // Through C's stdio, the stream raylib's own log lines go to, so the lines keep their order;
    // the path is written byte for byte, whatever it holds.
    std::fputs("Loading Curve: ", stdout);
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);

    std::string text;
    if (!read_file_bytes(path, text)) {
        std::fputs("Error loading file!", stdout);
        std::fflush(stdout);
        return;
    }
    load_text(text);
}

void Curve::load_text(const std::string& text) {
    clear();

    // Parse every line first; line 0 has no left handle.
    std::vector<LineValues> lines;
    const char* cursor = text.data();
    const char* end = cursor + text.size();
    lines.reserve(count_line_feeds(cursor, end) + 1);
    while (cursor < end) {
        const char* line_end = static_cast<const char*>(std::memchr(cursor, '\n', end - cursor));
        if (line_end == nullptr)
            line_end = end;
        LineValues line;
        if (lines.empty()) {
            float v[4];
            read_line_numbers(cursor, line_end, v, 4);
            line.middle = Vec2(v[0], v[1]);
            line.right = Vec2(v[2], v[3]);
        } else {
            float v[6];
            read_line_numbers(cursor, line_end, v, 6);
            line.left = Vec2(v[0], v[1]);
            line.middle = Vec2(v[2], v[3]);
            line.right = Vec2(v[4], v[5]);
        }
        lines.push_back(line);
        cursor = line_end + 1;
    }

    // Inserting each line after every point of equal or smaller x is a stable sort by x.
    std::stable_sort(lines.begin(), lines.end(), [](const LineValues& a, const LineValues& b) {
        return a.middle.x < b.middle.x;
    });
    points.reserve(lines.size());
    for (const LineValues& line : lines)
        points.push_back(new CurvePoint(line.left, line.middle, line.right));
    // With every point in place, one normalisation gives the t of the last insertion.
    normalize();
}

void Curve::add_point(Vec2 left, Vec2 middle, Vec2 right) {
    CurvePoint* new_point = new CurvePoint(left, middle, right);
    std::size_t index = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (middle.x >= points[i]->middle.x)
            index = i + 1;
    }
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), new_point);
    normalize();
}

void Curve::clear() {
    for (CurvePoint* point : points)
        delete point;
    points.clear();
}

void Curve::normalize() {
    if (points.empty())
        return;
    float x0 = points.front()->middle.x;
    float last_x = points.back()->middle.x;
    float range = last_x - x0;
    if (range == 0.0f)
        return;
    if (std::isfinite(range)) {
        for (CurvePoint* point : points)
            point->t = (point->middle.x - x0) / range;
        return;
    }
    // The x range is wider than the largest float: map the halved coordinates instead, which
    // keeps the first t 0, the last 1 and the order in between.
    float half_x0 = x0 * 0.5f;
    float half_range = last_x * 0.5f - half_x0;
    if (!std::isfinite(half_range)) {
        // Only x values that are not finite (never read from a file) get here.
        for (CurvePoint* point : points)
            point->t = 0.0f;
        return;
    }
    for (CurvePoint* point : points)
        point->t = (point->middle.x * 0.5f - half_x0) / half_range;
}

int Curve::find_segment(float p) const {
    std::size_t count = points.size();
    if (count < 2 || std::isnan(p))
        return -1;
    // The t values never decrease, so the first segment that holds p ends at the first anchor
    // after the first one whose t reaches p.
    std::size_t low = 1;
    std::size_t high = count;
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        if (points[mid]->t >= p)
            high = mid;
        else
            low = mid + 1;
    }
    if (low == count)
        return -1;
    if (points[low - 1]->t <= p)
        return static_cast<int>(low - 1);
    return -1;
}

float Curve::evaluate(float p) const {
    if (points.empty())
        return 0.0f;
    if (p < 0.0f)
        return points.front()->middle.y;
    if (p > 1.0f)
        return points.back()->middle.y;
    int i = find_segment(p);
    if (i == -1)
        return points.back()->middle.y;
    return evaluate_segment(i, p);
}

float Curve::evaluate_segment(int i, float p) const {
    const CurvePoint& start = *points[static_cast<std::size_t>(i)];
    const CurvePoint& end = *points[static_cast<std::size_t>(i) + 1];
    float denominator = end.t - start.t;
    // A segment of zero width (the first two anchors share one x) is only met at p = 0, where
    // it stands for its start: u = 0 instead of 0 / 0.
    if (denominator == 0.0f)
        return start.middle.y;
    float numerator = p - start.t;
    float u = numerator / denominator;

    float y = segment_y(start, end, u);
    if (std::isfinite(y))
        return y;
    // A step overflowed (handles or anchors near the float limit): an infinity would follow,
    // and infinity minus infinity is NaN. At the segment's ends (u = 0 at the first anchor's t,
    // u = 1 at every later anchor's) the steps only add and subtract, and are taken exactly as
    // float steps with an unbounded exponent.
    if (u == 0.0f || u == 1.0f)
        return segment_end_y(start, end, u);
    // Inside, the same steps run on every vector divided by 8, which cannot overflow, since u
    // lies in 0..1 and every vector read from a file is finite; the answer is scaled back and
    // saturates at the largest float. Dividing by 8 is exact down to 8 times the smallest
    // normal float, and there the steps round as they would with an unbounded exponent; a
    // divided value or a step's result below that range loses bits. What is that small beside
    // the huge values mostly rounds away, but a tiny answer, at a parameter just past the
    // segment's start, can differ from the unbounded steps' in its last bits.
    float scaled = scaled_segment_y(start, end, u, 0.125f) * 8.0f;
    if (std::isinf(scaled))
        return std::copysign(std::numeric_limits<float>::max(), scaled);
    return scaled;
}

void Curve::evaluate_segment(int i, const float* p, float* y, std::size_t count) const {
    const CurvePoint& start = *points[static_cast<std::size_t>(i)];
    const CurvePoint& end = *points[static_cast<std::size_t>(i) + 1];
    float denominator = end.t - start.t;
    if (denominator == 0.0f) {
        for (std::size_t k = 0; k < count; ++k)
            y[k] = start.middle.y;
        return;
    }
    // The control points segment_y builds, built once; then the steps of evaluate_segment on
    // every parameter, with no branch in the way.
    Vec2 p0 = start.middle;
    Vec2 p1 = start.middle + start.right;
    Vec2 p2 = end.middle + end.left;
    Vec2 p3 = end.middle;
    for (std::size_t k = 0; k < count; ++k) {
        float numerator = p[k] - start.t;
        float u = numerator / denominator;
        y[k] = de_casteljau_y(p0, p1, p2, p3, u);
    }
    // The rare step that overflowed takes the one-at-a-time path, which knows what to do.
    for (std::size_t k = 0; k < count; ++k) {
        if (!std::isfinite(y[k]))
            y[k] = evaluate_segment(i, p[k]);
    }
}
