#include "plot_view.h"

#include <algorithm>
#include <cmath>

float PlotView::screen_x(double x) const {
    return static_cast<float>(left + (x - x0) / (x1 - x0) * width);
}

float PlotView::screen_y(double y) const {
    return static_cast<float>(top + height - (y - y0) / (y1 - y0) * height);
}

double PlotView::file_x(float sx) const {
    return x0 + (static_cast<double>(sx) - left) / width * (x1 - x0);
}

double PlotView::file_y(float sy) const {
    return y0 + (static_cast<double>(top) + height - sy) / height * (y1 - y0);
}

PlotView fit_view(const EditorModel& model, float left, float top, float width, float height) {
    PlotView view{left, top, width, height, 0.0, 1.0, 0.0, 1.0};
    const std::vector<Anchor>& anchors = model.anchors;
    if (anchors.empty()) {
        return view;
    }
    view.x0 = anchors.front().middle.x;
    view.x1 = anchors.back().middle.x;
    if (!(view.x1 > view.x0)) {
        view.x0 -= 0.5;
        view.x1 = view.x0 + 1.0;
    }
    double low = 0.0;
    double high = 1.0;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const Anchor& a = anchors[i];
        double y = a.middle.y;
        low = std::min({low, y, y + a.right.y, i > 0 ? y + a.left.y : y});
        high = std::max({high, y, y + a.right.y, i > 0 ? y + a.left.y : y});
    }
    double margin = (high - low) * 0.08;
    view.y0 = low - margin;
    view.y1 = high + margin;
    return view;
}

double parameter_at(const Curve& curve, double x) {
    if (curve.points.empty()) {
        return 0.0;
    }
    double x0 = curve.points.front()->middle.x;
    double range = static_cast<double>(curve.points.back()->middle.x) - x0;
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
        if (!(distance <= static_cast<double>(radius) * radius)) {
            continue;
        }
        if (ref == model.selection) {
            return ref;
        }
        // Strictly nearer, or as near and an anchor where the best so far is a handle.
        bool anchor_first = distance == best_distance && ref.part == Part::Middle &&
                            best.valid() && best.part != Part::Middle;
        if (distance < best_distance || !best.valid() || anchor_first) {
            best = ref;
            best_distance = distance;
        }
    }
    return best;
}
