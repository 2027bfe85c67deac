// Cost of one frame of the curve editor's own work, raylib replaced by the fake with its
// recording off: the keys and the mouse, a step of a drag of the middle anchor (so the curve,
// the view and the preview's curve all change), the preview's growth step and the drawing of
// every part of the window.

#include <benchmark/benchmark.h>

#include "curve_text.h"
#include "editor.h"
#include "editor_draw.h"
#include "fake_raylib.h"
#include "generated_curves.h"
#include "world/world.h"

namespace {

// An editor on the smooth easing curve of `anchors` anchors, as the window would start it.
Editor make_editor(int anchors) {
    fake::reset();
    fake::raylib.recording = false;
    fake::raylib.frames_until_close = 1 << 30;
    std::string text = smooth_curve_text(anchors);
    grow_curve.load_text(text);
    double hen_x, hen_y;
    preview_feet(hen_x, hen_y);
    return Editor("Grow.curve", "Grow.curve", grow_curve, anchors_of(grow_curve), text, hen_x,
                  hen_y);
}

void BM_DragFrame(benchmark::State& state) {
    Editor editor = make_editor(static_cast<int>(state.range(0)));
    editor_frame(editor);
    // Take hold of the middle anchor where it is drawn.
    PointRef middle{static_cast<int>(editor.model.anchors.size() / 2), Part::Middle};
    double x, y;
    editor.model.position(middle, x, y);
    fake::raylib.mouse = Vector2{editor.view.screen_x(x), editor.view.screen_y(y)};
    fake::raylib.buttons_pressed = {MOUSE_BUTTON_LEFT};
    fake::raylib.buttons_down = {MOUSE_BUTTON_LEFT};
    editor_frame(editor);
    fake::raylib.buttons_pressed.clear();
    if (!editor.model.dragging()) {
        state.SkipWithError("the mouse did not take hold of the anchor");
        return;
    }
    // Up and down by a pixel each frame.
    float step = 1.0f;
    for (auto _ : state) {
        step = -step;
        fake::raylib.mouse.y += step;
        fake::raylib.mouse_delta = Vector2{0.0f, step};
        editor_frame(editor);
    }
    state.counters["anchors"] = static_cast<double>(editor.model.anchors.size());
    state.counters["shapes"] = benchmark::Counter(static_cast<double>(fake::raylib.shapes_drawn),
                                                  benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DragFrame)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A frame in which nothing is edited: the drawing and the preview alone.
void BM_IdleFrame(benchmark::State& state) {
    Editor editor = make_editor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        editor_frame(editor);
    }
    state.counters["anchors"] = static_cast<double>(editor.model.anchors.size());
}
BENCHMARK(BM_IdleFrame)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
