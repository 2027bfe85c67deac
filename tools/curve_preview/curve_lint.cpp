#include "curve_lint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "curve/segment.h"
#include "drawn_segment.h"
#include "float_read.h"

namespace {

// A finding's timing difference below this is rounding, not a bent curve.
const double timing_threshold = 0.01;
// What the game's float steps may round off, as a share of a segment's largest y.
const double rounding_share = 1e-6;
// Points tried along each segment's drawn curve.
const int timing_samples = 256;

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

// Text as it can be quoted on one line: control characters escaped, long text cut.
std::string quote(const std::string& text) {
    const std::size_t longest = 40;
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (text.size() > longest) {
        shown += "...";
    }
    return "'" + shown + "'";
}

// The text from begin up to the first blank at or after pos.
std::string word_at(const std::string& line, std::size_t begin, std::size_t pos) {
    std::size_t end = pos;
    while (end < line.size() && !is_blank(line[end])) {
        ++end;
    }
    return line.substr(begin, end - begin);
}

// The word around position pos, from the blank before it to the blank after it; start is set
// to where it begins.
std::string word_start_before(const std::string& line, std::size_t pos, std::size_t& start) {
    start = pos;
    while (start > 0 && !is_blank(line[start - 1])) {
        --start;
    }
    return word_at(line, start, pos);
}

std::string format_double(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string plural(int count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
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

void CurveLint::read_text(const std::string& text) {
    // Lines end at a line feed; a line feed at the very end starts no further line.
    std::size_t start = 0;
    int number = 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        read_line(text.substr(start, end - start), number, number == 1);
        start = end + 1;
        ++number;
    }
}

void CurveLint::read_line(const std::string& line, int number, bool first) {
    const int count = first ? 4 : 6;
    float values[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    int read = 0;
    bool failed = false;
    for (; read < count; ++read) {
        FloatRead value = read_float(line, pos);
        if (value.outcome == FloatRead::Missing) {
            // Missing before any value was read: the line holds only blank space.
            if (read == 0) {
                std::string message =
                    "empty line: it still adds an anchor at (0, 0) with both handles (0, 0)";
                if (first) {
                    message += "; being the first line, it makes the next line a six-number line";
                }
                diagnostics.push_back(Diagnostic{number, "missing", message});
            } else {
                std::string message = "has " + std::to_string(read) + " of the " +
                                      std::to_string(count) + " numbers it needs; " +
                                      names_from(first, read, count) + " read as 0";
                if (!first && read == 4) {
                    message += " (the four numbers are taken as the left handle and the anchor:"
                               " only the first line holds four)";
                }
                diagnostics.push_back(Diagnostic{number, "missing", message});
            }
            failed = true;
            break;
        }
        if (value.outcome == FloatRead::Unreadable) {
            std::size_t word_start;
            std::string word = word_start_before(line, value.begin, word_start);
            std::string token = word_at(line, value.begin, value.begin);
            std::string message =
                "could not read " + quote(token) + " as the " + value_name(first, read);
            if (word_start < value.begin) {
                message += " (in " + quote(word) + ")";
            }
            if (read + 1 < count) {
                message +=
                    "; it and the rest of the line read as 0: " + names_from(first, read, count);
            } else {
                message += "; it reads as 0";
            }
            diagnostics.push_back(Diagnostic{number, "unreadable", message});
            failed = true;
            break;
        }
        if (value.outcome == FloatRead::OutOfRange) {
            diagnostics.push_back(Diagnostic{
                number, "range",
                quote(line.substr(value.begin, value.end - value.begin)) +
                    " is beyond float range; the " + value_name(first, read) + " reads as " +
                    format_value(value.value) + ", the largest float of its sign"});
        }
        // Two numbers with nothing between them, as in "1.5.3" or "1-2".
        if (value.begin > 0 && value.begin == pos && !is_blank(line[pos - 1])) {
            std::size_t word_start;
            std::string word = word_start_before(line, value.begin, word_start);
            diagnostics.push_back(
                Diagnostic{number, "joined",
                           quote(word) + " holds numbers with no blank between them; the " +
                               value_name(first, read) + " reads as " + format_value(value.value)});
        }
        values[read] = value.value;
        pos = value.end;
    }

    // Whatever stands after the last value needed is never read.
    if (!failed) {
        std::size_t rest = pos;
        while (rest < line.size() && is_blank(line[rest])) {
            ++rest;
        }
        if (rest < line.size()) {
            std::size_t end = line.find_last_not_of(" \t\r\v\f");
            std::string ignored = line.substr(rest, end + 1 - rest);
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
            diagnostics.push_back(Diagnostic{number, "ignored",
                                             what + " past the " + (first ? "four" : "six") +
                                                 " this line needs ignored: " + quote(ignored)});
        }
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
    curve.add_point(point.left, point.middle, point.right);
}

std::vector<CurveLine> CurveLint::lines_in_curve_order() const {
    std::vector<CurveLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CurveLine& a, const CurveLine& b) {
        return a.middle.x < b.middle.x;
    });
    return sorted;
}

void CurveLint::check_anchors() {
    const int n = static_cast<int>(lines.size());
    if (n == 0) {
        diagnostics.push_back(Diagnostic{
            0, "empty", "no anchors: the curve reads as 0 everywhere and the hen never grows"});
        return;
    }

    std::vector<CurveLine> sorted = lines_in_curve_order();

    if (n == 1) {
        diagnostics.push_back(Diagnostic{sorted[0].number, "single",
                                         "only one anchor: there is no segment, so every growth "
                                         "jumps at once to y = " +
                                             format_value(sorted[0].middle.y)});
    }

    // Anchors on one x make a segment the game can never be inside.
    for (int i = 1; i < n; ++i) {
        if (sorted[i].middle.x == sorted[i - 1].middle.x) {
            diagnostics.push_back(
                Diagnostic{sorted[i].number, "shared-x",
                           "anchor shares its x (" + format_value(sorted[i].middle.x) +
                               ") with the anchor of line " + std::to_string(sorted[i - 1].number) +
                               ": a zero-width segment"});
        }
    }
    if (n > 1 && sorted[0].middle.x == sorted[n - 1].middle.x) {
        diagnostics.push_back(Diagnostic{0, "shared-x",
                                         "every anchor has the same x: every t is 0 and every "
                                         "growth jumps at once to the last anchor's y"});
    }

    // Handles the game uses: every left handle but the first anchor's, every right handle but
    // the last anchor's, and none on a zero-width segment, which the game never moves along.
    // Each should stay between its anchor's two neighbours.
    for (int i = 0; i < n; ++i) {
        const CurveLine& point = sorted[i];
        struct Handle {
            const char* name;
            Vec2 offset;
            bool used;
        };
        bool left_used = i > 0 && sorted[i - 1].middle.x != point.middle.x;
        bool right_used = i + 1 < n && sorted[i + 1].middle.x != point.middle.x;
        Handle handles[] = {{"left", point.left, left_used}, {"right", point.right, right_used}};
        for (const Handle& handle : handles) {
            if (!handle.used) {
                continue;
            }
            double x = static_cast<double>(point.middle.x) + handle.offset.x;
            if (i > 0 && x < sorted[i - 1].middle.x) {
                diagnostics.push_back(Diagnostic{
                    point.number, "handle",
                    std::string(handle.name) + " handle reaches x = " + format_double(x) +
                        ", past the previous anchor (x " + format_value(sorted[i - 1].middle.x) +
                        ", line " + std::to_string(sorted[i - 1].number) + ")"});
            }
            if (i + 1 < n && x > sorted[i + 1].middle.x) {
                diagnostics.push_back(Diagnostic{
                    point.number, "handle",
                    std::string(handle.name) + " handle reaches x = " + format_double(x) +
                        ", past the next anchor (x " + format_value(sorted[i + 1].middle.x) +
                        ", line " + std::to_string(sorted[i + 1].number) + ")"});
            }
        }
    }

    // A growth takes the first anchor's y as the size it starts from and the last's as the
    // target.
    if (sorted[0].middle.y != 0.0f) {
        diagnostics.push_back(
            Diagnostic{sorted[0].number, "start",
                       "first anchor has y = " + format_value(sorted[0].middle.y) +
                           ", not 0: a growth will not start at the current size"});
    }
    if (sorted[n - 1].middle.y != 1.0f) {
        diagnostics.push_back(
            Diagnostic{sorted[n - 1].number, "end",
                       "last anchor has y = " + format_value(sorted[n - 1].middle.y) +
                           ", not 1: a growth will not end at the target size"});
    }

    // Handles or anchors near the float limit overflow the game's float steps somewhere on the
    // segment; the game then evaluates it on its vectors divided by 8, which rounds away what
    // is small beside them, so its timing is not the handles' doing there.
    std::vector<bool> overflows(n > 0 ? n - 1 : 0, false);
    for (int i = 0; i + 1 < n; ++i) {
        if (!(curve.points[i]->t < curve.points[i + 1]->t)) {
            continue;
        }
        for (int k = 0; k <= timing_samples; ++k) {
            float u = static_cast<float>(k) / timing_samples;
            if (!std::isfinite(segment_y(*curve.points[i], *curve.points[i + 1], u))) {
                overflows[i] = true;
                diagnostics.push_back(Diagnostic{
                    sorted[i].number, "overflow",
                    "segment to line " + std::to_string(sorted[i + 1].number) +
                        ": the handles overflow single precision (at u = " + format_value(u) +
                        "); the game evaluates this segment on its values divided by 8"});
                break;
            }
        }
    }

    // The game moves through each segment at an even pace in its Bezier parameter, whatever
    // the handles' x: say where that bends the timing away from the drawn curve.
    for (int i = 0; i + 1 < n; ++i) {
        if (!(curve.points[i]->t < curve.points[i + 1]->t) || overflows[i]) {
            continue;
        }
        TimingDeparture departure = timing_departure(curve, i);
        // Float steps round by a few millionths of the segment's largest y; on huge y that
        // rounding alone is far more than the threshold.
        DrawnSegment drawn(*curve.points[i], *curve.points[i + 1]);
        double largest_y = 0.0;
        for (double y : drawn.y) {
            largest_y = std::fmax(largest_y, std::fabs(y));
        }
        if (departure.difference > timing_threshold + rounding_share * largest_y) {
            diagnostics.push_back(
                Diagnostic{sorted[i].number, "timing",
                           "segment to line " + std::to_string(sorted[i + 1].number) + " (x " +
                               format_value(sorted[i].middle.x) + " to " +
                               format_value(sorted[i + 1].middle.x) +
                               "): the game's timing departs from the drawn curve by up to " +
                               format_double(departure.difference) + " in y (at x " +
                               format_double(departure.x) +
                               "), because the handles' x are not at thirds of the segment"});
        }
    }
}

TimingDeparture timing_departure(const Curve& curve, int index) {
    const CurvePoint& a = *curve.points[index];
    const CurvePoint& b = *curve.points[index + 1];
    // In double, so that even the widest x range of floats stays finite.
    double x0 = curve.points.front()->middle.x;
    double range = curve.points.back()->middle.x - x0;
    DrawnSegment drawn(a, b);
    TimingDeparture worst{0.0, drawn.x[0]};
    // At s = 0 both sit on the first anchor by construction, and a p equal to its t belongs to
    // the segment before it: leave the start out so that a shared x is not counted again here.
    for (int k = 1; k <= timing_samples; ++k) {
        double s = static_cast<double>(k) / timing_samples;
        double x = drawn.x_at(s);
        double y = drawn.y_at(s);
        // The parameter the game would be at when the hen is at this x of the drawing.
        float p = static_cast<float>((x - x0) / range);
        if (p == a.t) {
            continue;
        }
        double game = curve.evaluate(p);
        double difference = std::fabs(game - y);
        if (std::isfinite(difference) && difference > worst.difference) {
            worst = TimingDeparture{difference, x};
        }
    }
    return worst;
}

void CurveLint::sort_diagnostics() {
    std::stable_sort(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
}

std::string CurveLint::summary() const {
    if (diagnostics.empty()) {
        return "no diagnostics";
    }
    std::map<std::string, int> kinds;
    for (const Diagnostic& diagnostic : diagnostics) {
        ++kinds[diagnostic.kind];
    }
    std::string text = plural(static_cast<int>(diagnostics.size()), "diagnostic") + " (";
    bool first = true;
    for (const auto& kind : kinds) {
        if (!first) {
            text += ", ";
        }
        text += std::to_string(kind.second) + " " + kind.first;
        first = false;
    }
    return text + ")";
}
