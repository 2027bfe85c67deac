#include "curve_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "drawn_segment.h"
#include "printable.h"
#include "svg_number.h"

namespace {

// Picture size and the plot area inside it, in SVG units.
constexpr double width = 820;
constexpr double height = 500;
constexpr double plot_left = 70;
constexpr double plot_right = 590;
constexpr double plot_top = 40;
constexpr double plot_bottom = 430;
// Samples of evaluate from p = 0 to p = 1.
const int game_samples = 400;
// Steps along each segment's drawn curve.
const int drawn_steps = 48;
// A curve with more anchors than twice this is drawn with only this many at each end one by
// one, and the anchors between them as a band: the picture's size must not grow with the file.
const int detailed_at_each_end = 250;
// Height of the band that counts the anchors between, along the bottom of the plot.
const double density_height = 10;
// Room below the picture for the note that says which anchors are not drawn one by one.
const double note_height = 48;
// How far handles and drawn curves may widen the view before they are cut off.
const double view_t_min = -0.5;
const double view_t_max = 1.5;
const double view_y_min = -2.0;
const double view_y_max = 3.0;

const char* const game_colour = "#1f5fbf";
const char* const drawn_colour = "#d9730d";
const char* const anchor_colour = "#222222";
const char* const handle_colour = "#7a3fb0";
const char* const density_colour = "#222222";

std::string number(double value) {
    std::string text;
    append_tenths(text, value);
    return text;
}

// Appends "x,y " for a point of a polyline.
void append_point(std::string& text, double x, double y) {
    append_tenths(text, x);
    text += ',';
    append_tenths(text, y);
    text += ' ';
}

std::string label(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    while (shown.size() > 1 && shown.back() == '0') {
        shown.pop_back();
    }
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown == "-0" ? "0" : shown;
}

// Text as XML character data: markup characters as entities, and '?' for each byte that is not
// part of a printable character (a control byte, or one that is not well-formed UTF-8), which
// would make the whole picture unreadable to an XML parser.
std::string escape(const std::string& text) {
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = printable_length(text, at);
        switch (length == 0 ? '\0' : text[at]) {
        case '\0':
            escaped += '?';
            length = 1;
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped.append(text, at, length);
        }
        at += length;
    }
    return escaped;
}

// Maps curve space (t, y) onto the picture.
class View {
  public:
    double t_min = 0;
    double t_max = 1;
    double y_min = 0;
    double y_max = 1;

    void include(double t, double y) {
        if (!std::isfinite(t) || !std::isfinite(y)) {
            return;
        }
        t_min = std::max(view_t_min, std::min(t_min, t));
        t_max = std::min(view_t_max, std::max(t_max, t));
        y_min = std::max(view_y_min, std::min(y_min, y));
        y_max = std::min(view_y_max, std::max(y_max, y));
    }
    double sx(double t) const {
        return plot_left + (t - t_min) / (t_max - t_min) * (plot_right - plot_left);
    }
    double sy(double y) const {
        return plot_bottom - (y - y_min) / (y_max - y_min) * (plot_bottom - plot_top);
    }
    // A point inside the clipping margin, so that the picture never holds huge numbers.
    bool shows(double t, double y) const {
        return std::isfinite(t) && std::isfinite(y) && std::fabs(sx(t)) < 10 * width &&
               std::fabs(sy(y)) < 10 * height;
    }
};

double grid_step(double span) {
    if (span <= 1.6) {
        return 0.25;
    }
    if (span <= 3.2) {
        return 0.5;
    }
    return 1.0;
}

// The x to t mapping of the file: the curve's own normalisation, or a plain shift when every
// anchor shares one x.
class XToT {
  public:
    double x0 = 0;
    double range = 1;
    double operator()(double x) const { return (x - x0) / range; }
};

// For each pixel column of the plot, the highest and lowest picture y that a drawing reaches
// there: a curve of any length, drawn in a size that does not grow with it.
class ColumnRange {
  public:
    static constexpr int columns = static_cast<int>(plot_right - plot_left);
    std::vector<double> top = std::vector<double>(columns, std::numeric_limits<double>::infinity());
    std::vector<double> bottom =
        std::vector<double>(columns, -std::numeric_limits<double>::infinity());

    // Picture y from y_top down to y_bottom reached somewhere in the column of picture x.
    void add(double x, double y_top, double y_bottom) {
        double column = std::floor(x - plot_left);
        if (column >= 0 && column < columns) {
            std::size_t c = static_cast<std::size_t>(column);
            top[c] = std::min(top[c], y_top);
            bottom[c] = std::max(bottom[c], y_bottom);
        }
    }
    // Every column that a straight line between two picture points crosses.
    void add_line(double x1, double y1, double x2, double y2) {
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        if (x2 - x1 < 1e-9) {
            add(x1, std::min(y1, y2), std::max(y1, y2));
            return;
        }
        double first = std::max(std::floor(x1 - plot_left), 0.0);
        double last = std::min(std::floor(x2 - plot_left), columns - 1.0);
        for (double column = first; column <= last; ++column) {
            // Where the line enters and leaves this column.
            double from = std::max(x1, plot_left + column);
            double to = std::min(x2, plot_left + column + 1);
            double y_from = y1 + (y2 - y1) * (from - x1) / (x2 - x1);
            double y_to = y1 + (y2 - y1) * (to - x1) / (x2 - x1);
            add(plot_left + column, std::min(y_from, y_to), std::max(y_from, y_to));
        }
    }
};

// The rectangle a label's text covers in the picture.
class LabelBox {
  public:
    double x;
    double y;
    double width;
    double height;

    bool overlaps(const LabelBox& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

// One picture while it is drawn, layer by layer, bottom layer first.
class Picture {
  public:
    Picture(const Curve& curve, const std::vector<int>& line_numbers, const std::string& title)
        : curve(curve), points(curve.points), n(static_cast<int>(curve.points.size())),
          line_numbers(line_numbers), title(title) {}

    std::string draw() {
        // About what the largest picture takes, so that it is never copied as it grows.
        svg.reserve(700000);
        fit_the_view();
        draw_head();
        draw_grid();
        svg += "<g clip-path=\"url(#plot)\">\n";
        draw_game();
        draw_drawn();
        draw_handles();
        svg += "</g>\n";
        draw_anchors();
        draw_frame_and_legend();
        svg += "</svg>\n";
        return std::move(svg);
    }

  private:
    const Curve& curve;
    const std::vector<CurvePoint*>& points;
    const int n;
    const std::vector<int>& line_numbers;
    const std::string& title;
    XToT to_t;
    View view;
    // The grid's spacing in t and in y.
    double t_step = 0.25;
    double y_step = 0.25;
    // What the game samples, at p = k / game_samples.
    std::vector<double> game;
    std::string svg;

    // Too many anchors for one picture: only the first and last few are drawn one by one.
    bool banded() const { return n > 2 * detailed_at_each_end; }
    // Whether anchor i is drawn one by one, with its handles and its label.
    bool detailed(int i) const {
        return !banded() || i < detailed_at_each_end || i >= n - detailed_at_each_end;
    }

    void fit_the_view();
    void draw_head();
    void draw_grid();
    void draw_game();
    void draw_drawn();
    void draw_drawn_run(int first, int last);
    void draw_drawn_range(int first, int last);
    void draw_handles();
    void draw_anchors();
    void draw_density();
    void draw_frame_and_legend();
    void draw_note();
};

// Widens the view to hold everything drawn, within limits, and rounds it out to whole grid
// steps. Every anchor counts, whether drawn one by one or not.
void Picture::fit_the_view() {
    if (n > 0) {
        to_t.x0 = points.front()->middle.x;
        double range = static_cast<double>(points.back()->middle.x) - to_t.x0;
        if (range > 0 && std::isfinite(range)) {
            to_t.range = range;
        }
    }

    game.resize(game_samples + 1);
    for (int k = 0; k <= game_samples; ++k) {
        float p = static_cast<float>(k) / game_samples;
        game[k] = curve.evaluate(p);
    }

    for (int k = 0; k <= game_samples; ++k) {
        view.include(static_cast<double>(k) / game_samples, game[k]);
    }
    for (int i = 0; i < n; ++i) {
        const CurvePoint& point = *points[i];
        view.include(to_t(point.middle.x), point.middle.y);
        if (i > 0) {
            view.include(to_t(point.middle.x + static_cast<double>(point.left.x)),
                         point.middle.y + static_cast<double>(point.left.y));
        }
        if (i + 1 < n) {
            view.include(to_t(point.middle.x + static_cast<double>(point.right.x)),
                         point.middle.y + static_cast<double>(point.right.y));
        }
    }
    t_step = grid_step(view.t_max - view.t_min);
    y_step = grid_step(view.y_max - view.y_min);
    view.t_min = std::floor(view.t_min / t_step + 1e-9) * t_step;
    view.t_max = std::ceil(view.t_max / t_step - 1e-9) * t_step;
    // A step of room above and below, so that no curve runs along the frame.
    view.y_min = std::floor(view.y_min / y_step + 1e-9) * y_step - y_step;
    view.y_max = std::ceil(view.y_max / y_step - 1e-9) * y_step + y_step;
}

void Picture::draw_head() {
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    double full_height = banded() ? height + note_height : height;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
           number(full_height) + "\" viewBox=\"0 0 " + number(width) + " " + number(full_height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + escape(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<defs><clipPath id=\"plot\"><rect x=\"" + number(plot_left) + "\" y=\"" +
           number(plot_top) + "\" width=\"" + number(plot_right - plot_left) + "\" height=\"" +
           number(plot_bottom - plot_top) + "\"/></clipPath></defs>\n";
    svg += "<text x=\"" + number(plot_left) + "\" y=\"24\" font-size=\"15\">" + escape(title) +
           "</text>\n";
}

// The grid with its labels, then y = 0 and y = 1 drawn stronger.
void Picture::draw_grid() {
    svg += "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (double t = view.t_min; t <= view.t_max + 1e-9; t += t_step) {
        svg += "<line x1=\"" + number(view.sx(t)) + "\" y1=\"" + number(plot_top) + "\" x2=\"" +
               number(view.sx(t)) + "\" y2=\"" + number(plot_bottom) + "\"/>\n";
    }
    for (double y = view.y_min; y <= view.y_max + 1e-9; y += y_step) {
        svg += "<line x1=\"" + number(plot_left) + "\" y1=\"" + number(view.sy(y)) + "\" x2=\"" +
               number(plot_right) + "\" y2=\"" + number(view.sy(y)) + "\"/>\n";
    }
    svg += "</g>\n<g class=\"tick-labels\" fill=\"#555555\">\n";
    for (double t = view.t_min; t <= view.t_max + 1e-9; t += t_step) {
        svg += "<text x=\"" + number(view.sx(t)) + "\" y=\"" + number(plot_bottom + 16) +
               "\" text-anchor=\"middle\">" + label(t) + "</text>\n";
    }
    for (double y = view.y_min; y <= view.y_max + 1e-9; y += y_step) {
        svg += "<text x=\"" + number(plot_left - 6) + "\" y=\"" + number(view.sy(y) + 4) +
               "\" text-anchor=\"end\">" + label(y) + "</text>\n";
    }
    svg += "</g>\n";
    svg += "<g class=\"levels\" stroke=\"#444444\" stroke-width=\"1.5\">\n";
    svg += "<line class=\"level\" x1=\"" + number(plot_left) + "\" y1=\"" + number(view.sy(0)) +
           "\" x2=\"" + number(plot_right) + "\" y2=\"" + number(view.sy(0)) + "\"/>\n";
    svg += "<line class=\"level\" x1=\"" + number(plot_left) + "\" y1=\"" + number(view.sy(1)) +
           "\" x2=\"" + number(plot_right) + "\" y2=\"" + number(view.sy(1)) + "\"/>\n";
    svg += "</g>\n<g class=\"level-labels\" fill=\"#444444\" font-size=\"11\">\n";
    svg += "<text x=\"" + number(plot_right + 6) + "\" y=\"" + number(view.sy(0) + 4) +
           "\">y = 0: size at the start</text>\n";
    svg += "<text x=\"" + number(plot_right + 6) + "\" y=\"" + number(view.sy(1) + 4) +
           "\">y = 1: target size</text>\n";
    svg += "</g>\n";
}

// What the game samples; a value that is not a number breaks the line.
void Picture::draw_game() {
    std::string run;
    auto close_run = [&]() {
        if (!run.empty()) {
            run.pop_back();
            svg += "<polyline class=\"game\" fill=\"none\" stroke=\"" + std::string(game_colour) +
                   "\" stroke-width=\"2.5\" points=\"" + run + "\"/>\n";
            run.clear();
        }
    };
    for (int k = 0; k <= game_samples; ++k) {
        double t = static_cast<double>(k) / game_samples;
        if (view.shows(t, game[k])) {
            append_point(run, view.sx(t), view.sy(game[k]));
        } else {
            close_run();
        }
    }
    close_run();
}

// Over it, dashed, the drawn curve: each segment's cubic in x and y over its own parameter, x
// mapped to t. Between the anchors drawn one by one, a shaded range instead.
void Picture::draw_drawn() {
    if (!banded()) {
        draw_drawn_run(0, n - 1);
        return;
    }
    draw_drawn_range(detailed_at_each_end - 1, n - detailed_at_each_end);
    draw_drawn_run(0, detailed_at_each_end - 1);
    draw_drawn_run(n - detailed_at_each_end, n - 1);
}

void Picture::draw_drawn_run(int first, int last) {
    svg += "<polyline class=\"drawn\" fill=\"none\" stroke=\"" + std::string(drawn_colour) +
           "\" stroke-width=\"2\" stroke-dasharray=\"7 5\" points=\"";
    std::string drawn;
    // A point that prints as the one before it adds nothing to the line: anchors crowded into
    // a few pixels would otherwise fill the picture with copies.
    std::string point;
    std::string last_point;
    for (int i = first; i < last; ++i) {
        DrawnSegment segment(*points[i], *points[i + 1]);
        for (int k = i == first ? 0 : 1; k <= drawn_steps; ++k) {
            double s = static_cast<double>(k) / drawn_steps;
            double t = to_t(segment.x_at(s));
            double y = segment.y_at(s);
            if (view.shows(t, y)) {
                point.clear();
                append_point(point, view.sx(t), view.sy(y));
                if (point != last_point) {
                    drawn += point;
                    last_point.swap(point);
                }
            }
        }
    }
    if (!drawn.empty()) {
        drawn.pop_back();
    }
    svg += drawn + "\"/>\n";
}

// The drawn curve of segments first to last - 1 as the range of y it covers in each pixel
// column. A segment narrower than a column gives its exact range in y; a wider one is followed
// step by step.
void Picture::draw_drawn_range(int first, int last) {
    ColumnRange range;
    for (int i = first; i < last; ++i) {
        DrawnSegment segment(*points[i], *points[i + 1]);
        double x_low, x_high, y_low, y_high;
        segment.x_range(x_low, x_high);
        segment.y_range(y_low, y_high);
        double left = view.sx(to_t(x_low));
        double right = view.sx(to_t(x_high));
        // Narrower than a pixel: its whole range of y in the one or two columns it touches.
        if (view.shows(to_t(x_low), y_low) && view.shows(to_t(x_high), y_high) &&
            right - left < 1) {
            range.add(left, view.sy(y_high), view.sy(y_low));
            range.add(right, view.sy(y_high), view.sy(y_low));
            continue;
        }
        bool have_last = false;
        double last_x = 0, last_y = 0;
        for (int k = 0; k <= drawn_steps; ++k) {
            double s = static_cast<double>(k) / drawn_steps;
            double t = to_t(segment.x_at(s));
            double y = segment.y_at(s);
            if (!view.shows(t, y)) {
                have_last = false;
                continue;
            }
            double x_now = view.sx(t);
            double y_now = view.sy(y);
            if (have_last) {
                range.add_line(last_x, last_y, x_now, y_now);
            } else {
                range.add(x_now, y_now, y_now);
            }
            have_last = true;
            last_x = x_now;
            last_y = y_now;
        }
    }
    svg += "<g class=\"drawn-range\" fill=\"" + std::string(drawn_colour) +
           "\" fill-opacity=\"0.45\">\n";
    for (int c = 0; c < ColumnRange::columns; ++c) {
        if (range.top[c] > range.bottom[c]) {
            continue;
        }
        // At least a pixel tall, and never far outside the plot, which clips it.
        double top = std::max(range.top[c], plot_top - 2);
        double bottom = std::min(range.bottom[c], plot_bottom + 2);
        if (bottom - top < 1) {
            double middle = (top + bottom) / 2;
            top = middle - 0.5;
            bottom = middle + 0.5;
        }
        svg += "<rect x=\"" + number(plot_left + c) + "\" y=\"" + number(top) +
               "\" width=\"1.0\" height=\"" + number(bottom - top) + "\"/>\n";
    }
    svg += "</g>\n";
}

// The handles the game uses: each anchor's left one but the first's, right one but the last's.
void Picture::draw_handles() {
    for (int i = 0; i < n; ++i) {
        if (!detailed(i)) {
            continue;
        }
        const CurvePoint& point = *points[i];
        double t = to_t(point.middle.x);
        double y = point.middle.y;
        const Vec2* handles[] = {i > 0 ? &point.left : nullptr, i + 1 < n ? &point.right : nullptr};
        for (const Vec2* handle : handles) {
            if (handle == nullptr) {
                continue;
            }
            double ht = to_t(point.middle.x + static_cast<double>(handle->x));
            double hy = y + handle->y;
            if (!view.shows(t, y) || !view.shows(ht, hy)) {
                continue;
            }
            svg += "<line class=\"arm\" x1=\"" + number(view.sx(t)) + "\" y1=\"" +
                   number(view.sy(y)) + "\" x2=\"" + number(view.sx(ht)) + "\" y2=\"" +
                   number(view.sy(hy)) + "\" stroke=\"" + handle_colour +
                   "\" stroke-width=\"1\"/>\n";
            svg += "<rect class=\"handle\" x=\"" + number(view.sx(ht) - 3) + "\" y=\"" +
                   number(view.sy(hy) - 3) + "\" width=\"6\" height=\"6\" fill=\"#ffffff\"" +
                   " stroke=\"" + handle_colour + "\" stroke-width=\"1.5\"/>\n";
        }
    }
}

// The anchors at their t, labelled with the line they came from; the ones between the first
// and the last few as a band that shows how many lie at each t.
void Picture::draw_anchors() {
    if (banded()) {
        draw_density();
    }
    bool labelled = static_cast<int>(line_numbers.size()) == n;
    std::vector<LabelBox> labels;
    for (int i = 0; i < n; ++i) {
        if (!detailed(i)) {
            continue;
        }
        const CurvePoint& point = *points[i];
        double t = point.t;
        double y = point.middle.y;
        if (!view.shows(t, y)) {
            continue;
        }
        svg += "<circle class=\"anchor\" cx=\"" + number(view.sx(t)) + "\" cy=\"" +
               number(view.sy(y)) + "\" r=\"4.5\" fill=\"" + anchor_colour + "\"/>\n";
        if (labelled) {
            std::string text = "line " + std::to_string(line_numbers[i]);
            // Where the label's text lies, about 5.5 units a character at this size; a label
            // that would cover one already drawn is left out rather than make both unreadable.
            LabelBox box{view.sx(t) + 7, view.sy(y) + 6, 5.5 * static_cast<double>(text.size()),
                         12};
            bool covers = false;
            for (const LabelBox& other : labels) {
                covers = covers || box.overlaps(other);
            }
            if (!covers) {
                labels.push_back(box);
                svg += "<text class=\"anchor-label\" x=\"" + number(view.sx(t) + 7) + "\" y=\"" +
                       number(view.sy(y) + 15) + "\" font-size=\"10\" fill=\"" + anchor_colour +
                       "\">" + text + "</text>\n";
            }
        }
    }
    if (n == 0) {
        svg += "<text x=\"" + number((plot_left + plot_right) / 2) + "\" y=\"" +
               number((plot_top + plot_bottom) / 2) +
               "\" text-anchor=\"middle\" font-size=\"16\">no anchors: y is 0 everywhere</text>\n";
    }
}

// How many of the anchors not drawn one by one lie in each pixel column, darker for more,
// along the bottom of the plot.
void Picture::draw_density() {
    std::vector<int> counts(ColumnRange::columns, 0);
    for (int i = detailed_at_each_end; i < n - detailed_at_each_end; ++i) {
        double column = std::floor(view.sx(points[i]->t) - plot_left);
        if (column >= 0 && column < ColumnRange::columns) {
            ++counts[static_cast<std::size_t>(column)];
        }
    }
    int most = *std::max_element(counts.begin(), counts.end());
    svg += "<g class=\"density\" fill=\"" + std::string(density_colour) + "\">\n";
    for (int c = 0; c < ColumnRange::columns; ++c) {
        if (counts[c] == 0) {
            continue;
        }
        char opacity[16];
        std::snprintf(opacity, sizeof opacity, "%.2f", 0.15 + 0.85 * counts[c] / most);
        svg += "<rect x=\"" + number(plot_left + c) + "\" y=\"" +
               number(plot_bottom - density_height) + "\" width=\"1.0\" height=\"" +
               number(density_height) + "\" fill-opacity=\"" + opacity + "\"/>\n";
    }
    svg += "</g>\n";
}

// Frame, axis names and legend, with a note on what is not drawn one by one.
void Picture::draw_frame_and_legend() {
    svg += "<rect x=\"" + number(plot_left) + "\" y=\"" + number(plot_top) + "\" width=\"" +
           number(plot_right - plot_left) + "\" height=\"" + number(plot_bottom - plot_top) +
           "\" fill=\"none\" stroke=\"#888888\"/>\n";
    svg += "<text x=\"" + number((plot_left + plot_right) / 2) + "\" y=\"" +
           number(plot_bottom + 40) +
           "\" text-anchor=\"middle\">p, the growth's progress (an anchor's t: its x mapped onto "
           "0 to 1)</text>\n";
    svg += "<text transform=\"translate(" + number(plot_left - 45) + " " +
           number((plot_top + plot_bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">eased value y</text>\n";
    double lx = plot_right + 18;
    double ly = (plot_top + plot_bottom) / 2 - 60;
    svg += "<g class=\"legend\">\n";
    svg += "<line x1=\"" + number(lx) + "\" y1=\"" + number(ly) + "\" x2=\"" + number(lx + 30) +
           "\" y2=\"" + number(ly) + "\" stroke=\"" + game_colour + "\" stroke-width=\"2.5\"/>\n";
    svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 4) +
           "\">game: evaluate(p)</text>\n";
    ly += 22;
    svg += "<line x1=\"" + number(lx) + "\" y1=\"" + number(ly) + "\" x2=\"" + number(lx + 30) +
           "\" y2=\"" + number(ly) + "\" stroke=\"" + drawn_colour +
           "\" stroke-width=\"2\" stroke-dasharray=\"7 5\"/>\n";
    svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 4) +
           "\">drawn: the Bezier in the</text>\n";
    svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 18) +
           "\">file's x-y, x mapped to t</text>\n";
    ly += 40;
    svg += "<circle cx=\"" + number(lx + 15) + "\" cy=\"" + number(ly) + "\" r=\"4.5\" fill=\"" +
           anchor_colour + "\"/>\n";
    svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 4) +
           "\">anchor, at its t</text>\n";
    ly += 22;
    svg += "<rect x=\"" + number(lx + 12) + "\" y=\"" + number(ly - 3) +
           "\" width=\"6\" height=\"6\" fill=\"#ffffff\" stroke=\"" + handle_colour +
           "\" stroke-width=\"1.5\"/>\n";
    svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 4) +
           "\">handle the game uses</text>\n";
    if (banded()) {
        // The two bands, each a swatch of its colour.
        const struct {
            const char* colour;
            const char* opacity;
            const char* text;
        } bands[] = {{drawn_colour, "0.45", "drawn, where it runs"},
                     {density_colour, "0.5", "anchors per t"}};
        for (const auto& band : bands) {
            ly += 22;
            svg += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly - 5) +
                   "\" width=\"30\" height=\"10\" fill=\"" + band.colour + "\" fill-opacity=\"" +
                   band.opacity + "\"/>\n";
            svg += "<text x=\"" + number(lx + 38) + "\" y=\"" + number(ly + 4) + "\">" + band.text +
                   "</text>\n";
        }
    }
    svg += "</g>\n";
    if (banded()) {
        draw_note();
    }
}

// Under the axis name, which anchors the two bands stand for.
void Picture::draw_note() {
    int first = detailed_at_each_end + 1;
    int last = n - detailed_at_each_end;
    std::string between =
        first == last ? "Anchor " + std::to_string(first) + " is"
                      : "Anchors " + std::to_string(first) + " to " + std::to_string(last) + " are";
    const std::string note[] = {
        "This curve has " + std::to_string(n) + " anchors, too many to draw one by one. " +
            between + " shown in two bands:",
        "the grey band along the bottom counts them at each t, and the shaded range is where "
        "their drawn curve runs.",
        "The first and last " + std::to_string(detailed_at_each_end) +
            " anchors are drawn one by one, with their handles and lines.",
    };
    double y = height + 2;
    svg += "<text class=\"note\" font-size=\"11\" fill=\"#444444\">\n";
    for (const std::string& line : note) {
        svg += "<tspan x=\"" + number(plot_left - 45) + "\" y=\"" + number(y) + "\">" + line +
               "</tspan>\n";
        y += 15;
    }
    svg += "</text>\n";
}

} // namespace

std::string curve_svg(const Curve& curve, const std::vector<int>& line_numbers,
                      const std::string& title) {
    return Picture(curve, line_numbers, title).draw();
}
