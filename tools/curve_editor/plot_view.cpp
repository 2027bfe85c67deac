/*
 * Maps between file coordinates and screen pixels, chooses the part of the plane to show and finds
 * the point under the mouse. Both view functions work from the same bounds of the model: kept_view
 * returns the current view while it suits them and otherwise has fit_view make a new one.
 * point_near measures through the view's mapping, so its radius means pixels whatever the scales
 * of the two axes.
 */
#include "plot_view.h"

#include <algorithm>
#include <cmath>

float PlotView::screen_x(double x) const {
    return static_cast<float>(left + (x - x0) / (x1 - x0) * width);
}

// Screen y grows downwards and file y upwards, so y is taken off the bottom edge: with top 100,
// height 200 and a view from 0 to 1, y 0.25 lands at 250.
float PlotView::screen_y(double y) const {
    return static_cast<float>(top + height - (y - y0) / (y1 - y0) * height);
}

double PlotView::file_x(float sx) const {
    return x0 + (static_cast<double>(sx) - left) / width * (x1 - x0);
}

double PlotView::file_y(float sy) const {
    return y0 + (static_cast<double>(top) + height - sy) / height * (y1 - y0);
}

namespace {

// What a view must show: the anchors' x range (one unit of x round anchors that share one x)
// and the y of every anchor and handle, with y 0 to 1.
struct Bounds {
    double x0 = 0.0;
    double x1 = 1.0;
    double y0 = 0.0;
    double y1 = 1.0;
};

// Takes the x range from the first and last anchor, so the model must hold them in x order.
Bounds curve_bounds(const EditorModel& model) {
    Bounds bounds;
    const std::vector<Anchor>& anchors = model.anchors;
    if (anchors.empty()) {
        return bounds;
    }
    bounds.x0 = anchors.front().middle.x;
    bounds.x1 = anchors.back().middle.x;
    // A single anchor at x 2 gets the range 1.5 to 2.5, which keeps the mappings from dividing by
    // zero.
    if (!(bounds.x1 > bounds.x0)) {
        bounds.x0 -= 0.5;
        bounds.x1 = bounds.x0 + 1.0;
    }
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        double y = a.middle.y;
        // Handles are offsets from their anchor. The first anchor's left handle is left out; the
        // last anchor's right one still counts.
        double left = i > 0 ? y + a.left.y : y;
        bounds.y0 = std::min({bounds.y0, y, y + a.right.y, left});
        bounds.y1 = std::max({bounds.y1, y, y + a.right.y, left});
    }
    return bounds;
}

} // namespace

PlotView fit_view(const EditorModel& model, float left, float top, float width, float height) {
    Bounds bounds = curve_bounds(model);
    // The height is at least 1, so there is always a margin: y from 0 to 1 is shown as -0.08 to
    // 1.08.
    double margin = (bounds.y1 - bounds.y0) * 0.08;
    return PlotView{left, top, width, height, bounds.x0, bounds.x1,
                    bounds.y0 - margin, bounds.y1 + margin};
}

PlotView kept_view(const PlotView& current, const EditorModel& model) {
    Bounds bounds = curve_bounds(model);
    // Compared without the margin, so a point may move into it before the view changes.
    bool holds = current.x0 <= bounds.x0 && current.x1 >= bounds.x1 &&
                 current.y0 <= bounds.y0 && current.y1 >= bounds.y1;
    // A freshly fitted view is 1.16 times the bounds' height, well within the factor of 2, so it
    // is not refitted on the next frame.
    bool snug = current.x1 - current.x0 <= 2.0 * (bounds.x1 - bounds.x0) &&
                current.y1 - current.y0 <= 2.0 * (bounds.y1 - bounds.y0);
    if (holds && snug) {
        return current;
    }
    return fit_view(model, current.left, current.top, current.width, current.height);
}

double parameter_at(const Curve& curve, double x) {
    if (curve.points.empty()) {
        return 0.0;
    }
    double x0 = curve.points.front()->middle.x;
    double range = static_cast<double>(curve.points.back()->middle.x) - x0;
    // With anchors from x 2 to 6, x 3 gives 0.25 and x 1 gives -0.25.
    return range > 0.0 ? (x - x0) / range : 0.0;
}

PointRef point_near(const EditorModel& model, const PlotView& view, float sx, float sy,
                    float radius) {
    PointRef best;
    double best_distance = static_cast<double>(radius) * radius;
    std::size_t count = model.point_count();
    for (std::size_t k = 0; k < count; ++k) {
        PointRef ref = model.point_at(k);
        double x, y;
        model.position(ref, x, y);
        double dx = view.screen_x(x) - static_cast<double>(sx);
        double dy = view.screen_y(y) - static_cast<double>(sy);
        double distance = dx * dx + dy * dy;
        // Negated so that a distance that is not a number is skipped too.
        if (!(distance <= static_cast<double>(radius) * radius)) {
            continue;
        }
        // Wins even over a nearer point, so a selected handle lying on its anchor can still be
        // grabbed.
        if (ref == model.selection) {
            return ref;
        }
        // Strictly nearer, or as near and an anchor where the best so far is a handle.
        bool anchor_first = distance == best_distance && ref.part == Part::Middle &&
                            best.valid() && best.part != Part::Middle;
        // The validity test lets in a first point exactly on the radius, whose distance equals the
        // starting best.
        if (distance < best_distance || !best.valid() || anchor_first) {
            best = ref;
            best_distance = distance;
        }
    }
    return best;
}
