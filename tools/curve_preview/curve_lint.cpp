#include "curve_lint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curve/number_reader.h"
#include "curve/segment.h"
#include "drawn_segment.h"
#include "float_read.h"
#include "printable.h"

namespace {

// A finding's timing difference below this is rounding, not a bent curve.
const double timing_threshold = 0.01;
// What the game's float steps may round off, as a share of a segment's largest y.
const double rounding_share = 1e-6;
// Points tried along each segment's drawn curve.
const int timing_samples = 256;
// Quoted file text is cut after this many characters.
const std::size_t longest_quote = 40;

// The names of the values a line holds, in the order they are read.
const char* value_name(bool first, int index) {
    static const char* const names[] = {"left handle x", "left handle y",  "anchor x",
                                        "anchor y",      "right handle x", "right handle y"};
    // The first line has no left handle.
    return names[first ? index + 2 : index];
}

// "a, b and c" for the values from index on.
std::string names_from(bool first, int index, int count) {
    std::string text;
    for (int i = index; i < count; ++i) {
        if (i > index) {
            text += i + 1 == count ? " and " : ", ";
        }
        text += value_name(first, i);
    }
    return text;
}

// File text as it can be quoted on one line: anything that is not printable escaped, long text
// cut.
std::string quote(std::string_view text) {
    return "'" + escaped(text, longest_quote) + "'";
}

// The text from begin up to the first blank at or after pos.
std::string_view word_at(std::string_view line, std::size_t begin, std::size_t pos) {
    std::size_t end = pos;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    return line.substr(begin, end - begin);
}

// Where the word around position pos begins: just after the blank before it.
std::size_t word_start(std::string_view line, std::size_t pos) {
    std::size_t start = pos;
    while (start > 0 && !is_space(line[start - 1])) {
        --start;
    }
    return start;
}

std::string format_double(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string plural(int count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// False when no float step of the segment's y can overflow: every y it starts from is within an
// eighth of the largest float, so its control points stay within a quarter and each step of De
// Casteljau's construction stays between two values already inside that bound.
bool may_overflow(const CurvePoint& start, const CurvePoint& end) {
    const float bound = FLT_MAX / 8;
    return !(std::fabs(start.middle.y) <= bound && std::fabs(start.right.y) <= bound &&
             std::fabs(end.middle.y) <= bound && std::fabs(end.left.y) <= bound);
}

} // namespace

std::string format_value(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

void CurveLint::read_text(std::string_view text) {
    // Lines end at a line feed; a line feed at the very end starts no further line.
    std::size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        read_line(text.substr(start, end - start), number, number == 1);
        start = end + 1;
        ++number;
    }

    // The curve's order, as the game's loader sorts: by x, equal x in file order. Then its
    // points, normalised once with every point in place, as the loader does.
    std::stable_sort(lines.begin(), lines.end(), [](const CurveLine& a, const CurveLine& b) {
        return a.middle.x < b.middle.x;
    });
    curve.clear();
    curve.points.reserve(lines.size());
    for (const CurveLine& line : lines) {
        curve.points.push_back(new CurvePoint(line.left, line.middle, line.right));
    }
    curve.normalize();
}

void CurveLint::read_line(std::string_view line, int number, bool first) {
    float values[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = read_values(line, number, first, values);
    if (pos != std::string_view::npos) {
        check_ignored(line, pos, number, first);
    }

    CurveLine point;
    point.number = number;
    if (first) {
        point.middle = Vec2(values[0], values[1]);
        point.right = Vec2(values[2], values[3]);
    } else {
        point.left = Vec2(values[0], values[1]);
        point.middle = Vec2(values[2], values[3]);
        point.right = Vec2(values[4], values[5]);
    }
    lines.push_back(point);
}

namespace {

// The text of each finding read_values makes, one function per kind; `read` values of the
// `count` this line needs were read before the one the finding is about.

std::string missing_message(int read, int count, bool first) {
    // Missing before any value was read: the line holds only blank space.
    if (read == 0) {
        std::string message =
            "empty line: it still adds an anchor at (0, 0) with both handles (0, 0)";
        if (first) {
            message += "; being the first line, it makes the next line a six-number line";
        }
        return message;
    }
    std::string message = "has " + std::to_string(read) + " of the " + std::to_string(count) +
                          " numbers it needs; " + names_from(first, read, count) + " read as 0";
    if (!first && read == 4) {
        message += " (the four numbers are taken as the left handle and the anchor:"
                   " only the first line holds four)";
    }
    return message;
}

std::string unreadable_message(std::string_view line, const FloatRead& value, int read, int count,
                               bool first) {
    std::size_t start = word_start(line, value.begin);
    std::string message = "could not read " + quote(word_at(line, value.begin, value.begin)) +
                          " as the " + value_name(first, read);
    if (start < value.begin) {
        message += " (in " + quote(word_at(line, start, value.begin)) + ")";
    }
    if (read + 1 < count) {
        message += "; it and the rest of the line read as 0: " + names_from(first, read, count);
    } else {
        message += "; it reads as 0";
    }
    return message;
}

std::string range_message(std::string_view line, const FloatRead& value, int read, bool first) {
    return quote(line.substr(value.begin, value.end - value.begin)) +
           " is beyond float range; the " + value_name(first, read) + " reads as " +
           format_value(value.value) + ", the largest float of its sign";
}

std::string joined_message(std::string_view line, const FloatRead& value, int read, bool first) {
    return quote(word_at(line, word_start(line, value.begin), value.begin)) +
           " holds numbers with no blank between them; the " + value_name(first, read) +
           " reads as " + format_value(value.value);
}

} // namespace

std::size_t CurveLint::read_values(std::string_view line, int number, bool first, float* values) {
    const int count = first ? 4 : 6;
    std::size_t pos = 0;
    for (int read = 0; read < count; ++read) {
        FloatRead value = read_float(line, pos);
        if (value.outcome == FloatRead::Missing) {
            diagnostics.add(number, "missing", [&] { return missing_message(read, count, first); });
            return std::string_view::npos;
        }
        if (value.outcome == FloatRead::Unreadable) {
            diagnostics.add(number, "unreadable",
                            [&] { return unreadable_message(line, value, read, count, first); });
            return std::string_view::npos;
        }
        if (value.outcome == FloatRead::OutOfRange) {
            diagnostics.add(number, "range",
                            [&] { return range_message(line, value, read, first); });
        }
        // Two numbers with nothing between them, as in "1.5.3" or "1-2".
        if (value.begin > 0 && value.begin == pos && !is_space(line[pos - 1])) {
            diagnostics.add(number, "joined",
                            [&] { return joined_message(line, value, read, first); });
        }
        values[read] = value.value;
        pos = value.end;
    }
    return pos;
}

void CurveLint::check_ignored(std::string_view line, std::size_t pos, int number, bool first) {
    std::size_t rest = pos;
    while (rest < line.size() && is_space(line[rest])) {
        ++rest;
    }
    if (rest == line.size()) {
        return;
    }
    diagnostics.add(number, "ignored", [&] {
        std::size_t end = line.find_last_not_of(" \t\r\v\f");
        std::string_view ignored = line.substr(rest, end + 1 - rest);
        int numbers = 0;
        bool all_numbers = true;
        std::size_t at = 0;
        for (;;) {
            FloatRead extra = read_float(ignored, at);
            if (extra.outcome == FloatRead::Missing) {
                break;
            }
            if (extra.outcome == FloatRead::Unreadable) {
                all_numbers = false;
                break;
            }
            ++numbers;
            at = extra.end;
        }
        std::string what = all_numbers ? plural(numbers, "number") : "text";
        return what + " past the " + (first ? "four" : "six") +
               " this line needs ignored: " + quote(ignored);
    });
}

void CurveLint::check_anchors() {
    if (lines.empty()) {
        diagnostics.add(0, "empty", [] {
            return "no anchors: the curve reads as 0 everywhere and the hen never grows";
        });
        return;
    }
    check_single();
    check_shared_x();
    check_handles();
    check_ends();
    check_timing(check_overflow());
}

void CurveLint::check_single() {
    if (lines.size() == 1) {
        diagnostics.add(lines[0].number, "single", [&] {
            return "only one anchor: there is no segment, so every growth jumps at once to y = " +
                   format_value(lines[0].middle.y);
        });
    }
}

// Anchors on one x make a segment the game can never be inside.
void CurveLint::check_shared_x() {
    const std::size_t n = lines.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (lines[i].middle.x == lines[i - 1].middle.x) {
            diagnostics.add(lines[i].number, "shared-x", [&] {
                return "anchor shares its x (" + format_value(lines[i].middle.x) +
                       ") with the anchor of line " + std::to_string(lines[i - 1].number) +
                       ": a zero-width segment";
            });
        }
    }
    if (n > 1 && lines[0].middle.x == lines[n - 1].middle.x) {
        diagnostics.add(0, "shared-x", [] {
            return "every anchor has the same x: every t is 0 and every growth jumps at once to "
                   "the last anchor's y";
        });
    }
}

// Handles the game uses: every left handle but the first anchor's, every right handle but the
// last anchor's, and none on a zero-width segment, which the game never moves along. Each
// should stay between its anchor's two neighbours.
void CurveLint::check_handles() {
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        const CurveLine& point = lines[i];
        struct Handle {
            const char* name;
            Vec2 offset;
            bool used;
        };
        bool left_used = i > 0 && lines[i - 1].middle.x != point.middle.x;
        bool right_used = i + 1 < n && lines[i + 1].middle.x != point.middle.x;
        const Handle handles[] = {{"left", point.left, left_used},
                                  {"right", point.right, right_used}};
        for (const Handle& handle : handles) {
            if (!handle.used) {
                continue;
            }
            double x = static_cast<double>(point.middle.x) + handle.offset.x;
            auto past = [&](const char* which, const CurveLine& neighbour) {
                return std::string(handle.name) + " handle reaches x = " + format_double(x) +
                       ", past the " + which + " anchor (x " + format_value(neighbour.middle.x) +
                       ", line " + std::to_string(neighbour.number) + ")";
            };
            if (i > 0 && x < lines[i - 1].middle.x) {
                diagnostics.add(point.number, "handle",
                                [&] { return past("previous", lines[i - 1]); });
            }
            if (i + 1 < n && x > lines[i + 1].middle.x) {
                diagnostics.add(point.number, "handle", [&] { return past("next", lines[i + 1]); });
            }
        }
    }
}

// A growth takes the first anchor's y as the size it starts from and the last's as the target.
void CurveLint::check_ends() {
    const CurveLine& first = lines.front();
    const CurveLine& last = lines.back();
    if (first.middle.y != 0.0f) {
        diagnostics.add(first.number, "start", [&] {
            return "first anchor has y = " + format_value(first.middle.y) +
                   ", not 0: a growth will not start at the current size";
        });
    }
    if (last.middle.y != 1.0f) {
        diagnostics.add(last.number, "end", [&] {
            return "last anchor has y = " + format_value(last.middle.y) +
                   ", not 1: a growth will not end at the target size";
        });
    }
}

// Handles or anchors near the float limit overflow the game's float steps somewhere on the
// segment; the game then evaluates it inside on its vectors divided by 8, and at its ends with an
// unbounded exponent, which rounds away what is small beside them, so its timing is not the
// handles' doing there.
std::vector<bool> CurveLint::check_overflow() {
    const std::size_t n = lines.size();
    std::vector<bool> overflows(n - 1, false);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const CurvePoint& start = *curve.points[i];
        const CurvePoint& end = *curve.points[i + 1];
        if (!(start.t < end.t) || !may_overflow(start, end)) {
            continue;
        }
        for (int k = 0; k <= timing_samples; ++k) {
            float u = static_cast<float>(k) / timing_samples;
            if (!std::isfinite(segment_y(start, end, u))) {
                overflows[i] = true;
                diagnostics.add(lines[i].number, "overflow", [&] {
                    return "segment to line " + std::to_string(lines[i + 1].number) +
                           ": the handles overflow single precision (at u = " + format_value(u) +
                           "); the game evaluates this segment inside on its values divided by 8 "
                           "and at its ends with an unbounded exponent";
                });
                break;
            }
        }
    }
    return overflows;
}

// The game moves through each segment at an even pace in its Bezier parameter, whatever the
// handles' x: say where that bends the timing away from the drawn curve.
void CurveLint::check_timing(const std::vector<bool>& overflows) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!(curve.points[i]->t < curve.points[i + 1]->t) || overflows[i]) {
            continue;
        }
        // Float steps round by a few millionths of the segment's largest y; on huge y that
        // rounding alone is far more than the threshold.
        DrawnSegment drawn(*curve.points[i], *curve.points[i + 1]);
        double largest_y = 0.0;
        for (double y : drawn.y) {
            largest_y = std::fmax(largest_y, std::fabs(y));
        }
        double limit = timing_threshold + rounding_share * largest_y;
        // A segment whose game and drawn values cannot part by the limit needs no samples.
        if (timing_bound(curve, static_cast<int>(i), limit) <= limit) {
            continue;
        }
        // How far the timing departs matters only for a finding that is shown.
        int line = lines[i].number;
        double stop_above =
            diagnostics.shows("timing", line) ? std::numeric_limits<double>::infinity() : limit;
        TimingDeparture departure = timing_departure(curve, static_cast<int>(i), stop_above);
        if (departure.difference > limit) {
            diagnostics.add(line, "timing", [&] {
                return "segment to line " + std::to_string(lines[i + 1].number) + " (x " +
                       format_value(lines[i].middle.x) + " to " +
                       format_value(lines[i + 1].middle.x) +
                       "): the game's timing departs from the drawn curve by up to " +
                       format_double(departure.difference) + " in y (at x " +
                       format_double(departure.x) +
                       "), because the handles' x are not at thirds of the segment";
            });
        }
    }
}

TimingDeparture timing_departure(const Curve& curve, int index, double stop_above) {
    const CurvePoint& a = *curve.points[index];
    const CurvePoint& b = *curve.points[index + 1];
    // In double, so that even the widest x range of floats stays finite.
    double x0 = curve.points.front()->middle.x;
    double range = curve.points.back()->middle.x - x0;
    DrawnSegment drawn(a, b);
    TimingDeparture worst{0.0, drawn.x[0]};
    // A few samples at a time, so that a departure found early stops the work early.
    const int chunk = 32;
    double x[chunk];
    double y[chunk];
    float p[chunk];
    float in_segment[chunk];
    // At s = 0 both sit on the first anchor by construction, and a p equal to its t belongs to
    // the segment before it: leave the start out so that a shared x is not counted again here.
    for (int first = 1; first <= timing_samples; first += chunk) {
        for (int k = 0; k < chunk; ++k) {
            double s = static_cast<double>(first + k) / timing_samples;
            x[k] = drawn.x_at(s);
            y[k] = drawn.y_at(s);
            // The parameter the game would be at when the hen is at this x of the drawing.
            p[k] = static_cast<float>((x[k] - x0) / range);
        }
        // What the game gives at each p, all at once as if this segment held them all; a p
        // that it does not hold is looked up one at a time below.
        curve.evaluate_segment(index, p, in_segment, chunk);
        for (int k = 0; k < chunk; ++k) {
            if (p[k] == a.t) {
                continue;
            }
            // A p past this segment's start and up to its end is this segment's, as the game's
            // search would find; anywhere else the game's own search says which one.
            double game = a.t < p[k] && p[k] <= b.t ? in_segment[k] : curve.evaluate(p[k]);
            double difference = std::fabs(game - y[k]);
            if (std::isfinite(difference) && difference > worst.difference) {
                worst = TimingDeparture{difference, x[k]};
                if (difference > stop_above) {
                    return worst;
                }
            }
        }
    }
    return worst;
}

double timing_bound(const Curve& curve, int index, double give_up_above) {
    const std::vector<CurvePoint*>& points = curve.points;
    const int n = static_cast<int>(points.size());
    const double infinity = std::numeric_limits<double>::infinity();
    double x0 = points.front()->middle.x;
    double range = points.back()->middle.x - x0;
    DrawnSegment drawn(*points[index], *points[index + 1]);

    // The drawn y lies within its segment's control values, computed in double. The game's
    // values below take in this segment's control values too, so the bound is at least the
    // drawn curve's own height: past the limit already, the rest is not worth working out.
    double y_low, y_high;
    drawn.y_range(y_low, y_high);
    double drawn_rounding = std::ldexp(std::fmax(std::fabs(y_low), std::fabs(y_high)), -40);
    y_low -= drawn_rounding;
    y_high += drawn_rounding;
    if (y_high - y_low > give_up_above) {
        return infinity;
    }

    // Every p a sample can give: the drawn x range mapped as the samples map it, widened by
    // more than the rounding of the double steps and of the conversion to float (at most
    // 2^-25 of a p below 2).
    double x_low, x_high;
    drawn.x_range(x_low, x_high);
    double p_low = (x_low - x0) / range;
    double p_high = (x_high - x0) / range;
    if (!std::isfinite(p_low) || !std::isfinite(p_high) || p_low < -1 || p_high > 2) {
        return infinity;
    }
    p_low -= 1e-7;
    p_high += 1e-7;

    // The game's value at those p: a point of De Casteljau's construction on a segment that
    // holds p, which stays within that segment's control values but for rounding (a few float
    // steps of at most 2^-24 of the largest of them each; 2^-19 is far more than they can add).
    // Below 0 it is the first anchor's y, above 1 the last's: control values of the first and
    // last segments, which the walk below takes in whenever p reaches past either end. Only a
    // few segments are looked at; one whose handles reach far is left to the samples.
    const int most_segments = 8;
    double low = std::fmax(p_low, 0.0);
    double high = std::fmin(p_high, 1.0);
    int first = index;
    int last = index;
    while (first > 0 && points[first]->t >= low) {
        if (--first <= index - most_segments) {
            return infinity;
        }
    }
    while (last + 2 < n && points[last + 1]->t <= high) {
        if (++last >= index + most_segments) {
            return infinity;
        }
    }
    double game_low = infinity;
    double game_high = -infinity;
    for (int j = first; j <= last; ++j) {
        const CurvePoint& start = *points[j];
        const CurvePoint& end = *points[j + 1];
        if (may_overflow(start, end)) {
            return infinity;
        }
        DrawnSegment segment(start, end);
        double control_low = *std::min_element(segment.y, segment.y + 4);
        double control_high = *std::max_element(segment.y, segment.y + 4);
        double rounding =
            std::ldexp(std::fmax(std::fabs(control_low), std::fabs(control_high)), -19);
        game_low = std::fmin(game_low, control_low - rounding);
        game_high = std::fmax(game_high, control_high + rounding);
    }

    return std::fmax(game_high - y_low, y_high - game_low);
}
