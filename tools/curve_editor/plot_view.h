#pragma once

#include "editor_model.h"

// Where the file's x-y plane lies on the screen: file x from x0 at the plot's left edge to x1
// at its right, file y from y0 at its bottom edge to y1 at its top. In double precision, so
// that even curves at the float limit map to finite pixels.
struct PlotView {
    // The plot's place on the screen, in pixels.
    float left;
    float top;
    float width;
    float height;
    double x0;
    double x1;
    double y0;
    double y1;

    float screen_x(double x) const;
    float screen_y(double y) const;
    double file_x(float sx) const;
    double file_y(float sy) const;
};

// A view that shows the whole curve in the plot: the anchors' x range across it (one unit of x
// round a curve whose anchors share one x), and the anchors, the handles and y 0 to 1 from top
// to bottom with a margin.
PlotView fit_view(const EditorModel& model, float left, float top, float width, float height);

// The view to draw the next frame in: the current one while it still holds the whole curve and
// is not more than twice as wide or tall as a fitted one, so that points do not jump under the
// mouse when a drag ends; else a fitted one.
PlotView kept_view(const PlotView& current, const EditorModel& model);

// The parameter p that a place on the file's x axis stands for (as the game maps x onto 0..1),
// unbounded; 0 when the anchors share one x.
double parameter_at(const Curve& curve, double x);

// The point drawn nearest to (sx, sy) on the screen within `radius` pixels: the selected point
// if it is that near, else the nearest, an anchor before a handle drawn at the same place.
PointRef point_near(const EditorModel& model, const PlotView& view, float sx, float sy,
                    float radius);
