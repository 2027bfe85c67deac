#include "curve_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drawn_segment.h"

namespace {

// Picture size and the plot area inside it, in SVG units.
const double width = 820;
const double height = 500;
const double plot_left = 70;
const double plot_right = 590;
const double plot_top = 40;
const double plot_bottom = 430;
// Samples of evaluate from p = 0 to p = 1.
const int game_samples = 400;
// How far handles and drawn curves may widen the view before they are cut off.
const double view_t_min = -0.5;
const double view_t_max = 1.5;
const double view_y_min = -2.0;
const double view_y_max = 3.0;

const char* const game_colour = "#1f5fbf";
const char* const drawn_colour = "#d9730d";
const char* const anchor_colour = "#222222";
const char* const handle_colour = "#7a3fb0";

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    // Never print "-0.0".
    if (std::string(text) == "-0.0") {
        return "0.0";
    }
    return text;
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

std::string escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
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
            // XML allows no control characters but tab, CR and LF.
            if (static_cast<unsigned char>(c) < 0x20) {
                escaped += '?';
            } else {
                escaped += c;
            }
        }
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

} // namespace

std::string curve_svg(const Curve& curve, const std::vector<int>& line_numbers,
                      const std::string& title) {
    const std::vector<CurvePoint*>& points = curve.points;
    const int n = static_cast<int>(points.size());

    XToT to_t;
    if (n > 0) {
        to_t.x0 = points.front()->middle.x;
        double range = static_cast<double>(points.back()->middle.x) - to_t.x0;
        if (range > 0 && std::isfinite(range)) {
            to_t.range = range;
        }
    }

    // What the game samples.
    std::vector<double> game(game_samples + 1);
    for (int k = 0; k <= game_samples; ++k) {
        float p = static_cast<float>(k) / game_samples;
        game[k] = curve.evaluate(p);
    }

    // Widen the view to hold everything drawn, within limits.
    View view;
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
    // Round the view out to whole grid steps.
    double t_step = grid_step(view.t_max - view.t_min);
    double y_step = grid_step(view.y_max - view.y_min);
    view.t_min = std::floor(view.t_min / t_step + 1e-9) * t_step;
    view.t_max = std::ceil(view.t_max / t_step - 1e-9) * t_step;
    // A step of room above and below, so that no curve runs along the frame.
    view.y_min = std::floor(view.y_min / y_step + 1e-9) * y_step - y_step;
    view.y_max = std::ceil(view.y_max / y_step - 1e-9) * y_step + y_step;

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + escape(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += "<defs><clipPath id=\"plot\"><rect x=\"" + number(plot_left) + "\" y=\"" +
           number(plot_top) + "\" width=\"" + number(plot_right - plot_left) + "\" height=\"" +
           number(plot_bottom - plot_top) + "\"/></clipPath></defs>\n";
    svg += "<text x=\"" + number(plot_left) + "\" y=\"24\" font-size=\"15\">" + escape(title) +
           "</text>\n";

    // The grid with its labels, then y = 0 and y = 1 drawn stronger.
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

    svg += "<g clip-path=\"url(#plot)\">\n";
    // What the game samples; a value that is not a number breaks the line.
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
            run += number(view.sx(t)) + "," + number(view.sy(game[k])) + " ";
        } else {
            close_run();
        }
    }
    close_run();

    // Over it, dashed, the drawn curve: each segment's cubic in x and y over its own parameter, x
    // mapped to t.
    svg += "<polyline class=\"drawn\" fill=\"none\" stroke=\"" + std::string(drawn_colour) +
           "\" stroke-width=\"2\" stroke-dasharray=\"7 5\" points=\"";
    std::string drawn;
    for (int i = 0; i + 1 < n; ++i) {
        DrawnSegment segment(*points[i], *points[i + 1]);
        const int steps = 48;
        for (int k = i == 0 ? 0 : 1; k <= steps; ++k) {
            double s = static_cast<double>(k) / steps;
            double t = to_t(segment.x_at(s));
            double y = segment.y_at(s);
            if (view.shows(t, y)) {
                drawn += number(view.sx(t)) + "," + number(view.sy(y)) + " ";
            }
        }
    }
    if (!drawn.empty()) {
        drawn.pop_back();
    }
    svg += drawn + "\"/>\n";

    // The handles the game uses: each anchor's left one but the first's, right one but the
    // last's.
    for (int i = 0; i < n; ++i) {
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
    svg += "</g>\n";

    // The anchors at their t, labelled with the line they came from.
    bool labelled = static_cast<int>(line_numbers.size()) == n;
    for (int i = 0; i < n; ++i) {
        const CurvePoint& point = *points[i];
        double t = point.t;
        double y = point.middle.y;
        if (!view.shows(t, y)) {
            continue;
        }
        svg += "<circle class=\"anchor\" cx=\"" + number(view.sx(t)) + "\" cy=\"" +
               number(view.sy(y)) + "\" r=\"4.5\" fill=\"" + anchor_colour + "\"/>\n";
        if (labelled) {
            svg += "<text class=\"anchor-label\" x=\"" + number(view.sx(t) + 7) + "\" y=\"" +
                   number(view.sy(y) + 15) + "\" font-size=\"10\" fill=\"" + anchor_colour +
                   "\">line " + std::to_string(line_numbers[i]) + "</text>\n";
        }
    }
    if (n == 0) {
        svg += "<text x=\"" + number((plot_left + plot_right) / 2) + "\" y=\"" +
               number((plot_top + plot_bottom) / 2) +
               "\" text-anchor=\"middle\" font-size=\"16\">no anchors: y is 0 everywhere</text>\n";
    }

    // Frame, axis names and legend.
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
    svg += "</g>\n";
    svg += "</svg>\n";
    return svg;
}
