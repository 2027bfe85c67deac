#include "editor.h"

#include <cstdio>
#include <utility>

#include "curve_text.h"
#include "editor_draw.h"
#include "raylib.h"
#include "replace_file.h"

namespace {

// Curves longer than this have their findings made again only once a drag ends: the checks
// take time linear in the curve, too long for every frame of a drag on thousands of anchors.
const std::size_t live_findings_limit = 2000;

// Within this many pixels of a point the mouse takes hold of it.
const float grab_radius = 9.0f;

void say(Editor& editor, const std::string& text, bool error) {
    editor.message = text;
    editor.message_is_error = error;
    std::printf("curve_editor: %s\n", text.c_str());
    std::fflush(stdout);
}

// A change to the curve: whatever was said before no longer applies, and a quit asks again.
void changed(Editor& editor) {
    editor.quit_armed = false;
    editor.message.clear();
}

bool shift_down() {
    return IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT);
}

bool control_down() {
    return IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL);
}

// Escape and the window's close button: with unsaved changes the first only asks.
void handle_quit(Editor& editor) {
    if (!WindowShouldClose()) {
        return;
    }
    if (editor.model.unsaved() && !editor.quit_armed) {
        editor.quit_armed = true;
        say(editor, unsaved_prompt, false);
        return;
    }
    editor.quit = true;
}

// Adds an anchor on the curve where the mouse points across the plot.
void add_at_mouse(Editor& editor) {
    double x = editor.view.file_x(GetMousePosition().x);
    float p = static_cast<float>(parameter_at(editor.model.curve(), x));
    std::string why;
    if (editor.model.add_anchor(x, p, why)) {
        changed(editor);
    } else {
        say(editor, why, true);
    }
}

void handle_keys(Editor& editor) {
    EditorModel& model = editor.model;
    if (model.dragging()) {
        return;
    }
    if (control_down()) {
        if (IsKeyPressed(KEY_S)) {
            save(editor);
        } else if (IsKeyPressed(KEY_Z) && !shift_down()) {
            if (model.undo()) {
                changed(editor);
            }
        } else if (IsKeyPressed(KEY_Y) || (IsKeyPressed(KEY_Z) && shift_down())) {
            if (model.redo()) {
                changed(editor);
            }
        }
        return;
    }
    if (IsKeyPressed(KEY_TAB)) {
        if (shift_down()) {
            model.select_previous();
        } else {
            model.select_next();
        }
    }
    // The arrows move the selected point in the file's plane: Up raises y.
    float step = shift_down() ? 0.1f : 0.01f;
    struct Nudge {
        int key;
        float dx;
        float dy;
    };
    const Nudge nudges[] = {{KEY_UP, 0.0f, step},
                            {KEY_DOWN, 0.0f, -step},
                            {KEY_RIGHT, step, 0.0f},
                            {KEY_LEFT, -step, 0.0f}};
    for (const Nudge& nudge : nudges) {
        if (IsKeyPressed(nudge.key) && model.nudge(nudge.dx, nudge.dy)) {
            changed(editor);
        }
    }
    if (IsKeyPressed(KEY_A)) {
        add_at_mouse(editor);
    }
    if (IsKeyPressed(KEY_DELETE)) {
        std::string why;
        if (model.delete_selected(why)) {
            changed(editor);
        } else {
            say(editor, why, true);
        }
    }
}

void handle_mouse(Editor& editor) {
    EditorModel& model = editor.model;
    Vector2 mouse = GetMousePosition();
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !model.dragging()) {
        PointRef ref = point_near(model, editor.view, mouse.x, mouse.y, grab_radius);
        if (ref.valid()) {
            double x, y;
            model.position(ref, x, y);
            editor.grab_dx = editor.view.screen_x(x) - mouse.x;
            editor.grab_dy = editor.view.screen_y(y) - mouse.y;
            model.begin_drag(ref);
        }
        return;
    }
    if (!model.dragging()) {
        return;
    }
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
        Vector2 delta = GetMouseDelta();
        if (delta.x != 0.0f || delta.y != 0.0f) {
            model.drag_to(editor.view.file_x(mouse.x + editor.grab_dx),
                          editor.view.file_y(mouse.y + editor.grab_dy));
            changed(editor);
        }
    } else {
        model.end_drag();
    }
}

} // namespace

Editor::Editor(std::string path, std::string shown_path, Curve& curve,
               std::vector<Anchor> anchors, std::string file_text, double hen_x, double hen_y)
    : path(std::move(path)), shown_path(std::move(shown_path)), model(curve, std::move(anchors)),
      preview(hen_x, hen_y), file_text(std::move(file_text)) {
    file_anchors = model.anchors;
}

void save(Editor& editor) {
    std::string why = replace_file(editor.path, curve_text(editor.model.anchors));
    if (!why.empty()) {
        say(editor, "Could not save " + editor.shown_path + ": " + why + "; the edits are kept",
            true);
        return;
    }
    editor.model.mark_saved();
    // From now on the file holds what a save writes.
    std::string().swap(editor.file_text);
    editor.file_anchors.clear();
    editor.found_once = false;
    editor.quit_armed = false;
    say(editor, "Saved " + editor.shown_path, false);
}

void update_findings(Editor& editor) {
    const std::vector<Anchor>& anchors = editor.model.anchors;
    if (editor.found_once && same_bits(anchors, editor.found_for)) {
        return;
    }
    if (editor.model.dragging() && anchors.size() > live_findings_limit) {
        return;
    }
    bool as_written = !editor.file_text.empty() && same_bits(anchors, editor.file_anchors);
    editor.findings = find_in(as_written ? editor.file_text : curve_text(anchors));
    editor.found_for = anchors;
    editor.found_once = true;
}

void editor_frame(Editor& editor) {
    // Update: quitting, the keys, the mouse, then what they changed.
    handle_quit(editor);
    handle_keys(editor);
    if (!editor.model.dragging()) {
        editor.view = editor.view_fitted
                          ? kept_view(editor.view, editor.model)
                          : fit_view(editor.model, plot_left, plot_top, plot_width, plot_height);
        editor.view_fitted = true;
    }
    handle_mouse(editor);
    update_findings(editor);
    editor.preview.update();

    // Draw
    BeginDrawing();
    draw_editor(editor);
    EndDrawing();
}
