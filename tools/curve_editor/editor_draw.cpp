/*
 * Paints one whole frame of the window from a const Editor, reading its model, plot mapping,
 * findings and messages without changing them. draw_editor clears the window and then calls the
 * panels in turn: plot, hen, selected point, findings, status. Inside the plot, positions in the
 * file's plane go through editor.view to become pixels, while the other panels stand at fixed
 * pixel places. The plot and the hen are each clipped by a scissor, and text that belongs outside
 * the clipped area is drawn outside the Begin and End pair. Line numbers come from
 * editor.findings.lines, which can be shorter than the anchor list, so each lookup checks the
 * index first.
 */
#include "editor_draw.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "curve/curve.h"
#include "curve_lint.h"
#include "drawn_segment.h"
#include "raylib.h"

namespace {

// The preview's box, in the game's own background colour.
const Rectangle preview_box = {740.0f, 50.0f, 430.0f, 230.0f};
const Color game_background = {227, 220, 194, 255};

const Color window_colour = {246, 244, 238, 255};
const Color plot_colour = {255, 255, 255, 255};
const Color grid_colour = {214, 210, 200, 255};
const Color text_colour = {40, 40, 46, 255};
const Color faint_text = {110, 110, 120, 255};
const Color eased_colour = {24, 96, 170, 255};
const Color drawn_colour = {196, 84, 36, 255};
const Color anchor_colour = {30, 30, 36, 255};
const Color handle_colour = {196, 84, 36, 255};
const Color selected_colour = {220, 20, 110, 255};
const Color error_colour = {178, 24, 24, 255};
const Color saved_colour = {24, 120, 60, 255};
const Color prompt_colour = {255, 214, 102, 255};

// Dashes of the drawn Bezier, in pixels of its length.
const float dash = 5.0f;

// Casting to int drops the fraction, so a label asked for at x 35.9 starts at pixel 35 and text
// stays on whole pixels.
void text(const std::string& s, float x, float y, int size, Color colour) {
    DrawText(s.c_str(), static_cast<int>(x), static_cast<int>(y), size, colour);
}

// Whether a screen point is near enough to the plot to be drawn.
bool near_plot(Vector2 p) {
    // The margin of 20 pixels is wider than the 10 that draw_plot's scissor leaves, because
    // squares reach out from their centre. An anchor 12 pixels outside the plot still has a square
    // of half width 4 that shows within the clipped area.
    return p.x > plot_left - 20.0f && p.x < plot_left + plot_width + 20.0f &&
           p.y > plot_top - 20.0f && p.y < plot_top + plot_height + 20.0f;
}

Vector2 on_screen(const PlotView& view, double x, double y) {
    return Vector2{view.screen_x(x), view.screen_y(y)};
}

bool same_pixel(Vector2 a, Vector2 b) {
    // Uses floor and not a cast, which rounds towards zero: a cast would put -0.5 and 0.5 on the
    // same pixel 0, while floor gives -1 and 0.
    return std::floor(a.x) == std::floor(b.x) && std::floor(a.y) == std::floor(b.y);
}

// The frame of the plot: y 0 and 1, where p runs from 0 to 1, and their labels.
void draw_axes(const Editor& editor) {
    const PlotView& view = editor.view;
    DrawRectangleRec(Rectangle{plot_left, plot_top, plot_width, plot_height}, plot_colour);
    for (double y : {0.0, 1.0}) {
        float sy = view.screen_y(y);
        // draw_axes runs before the scissor is set, so a y line outside the plot has to be left
        // out here or it would cross the rest of the window.
        if (sy >= plot_top && sy <= plot_top + plot_height) {
            DrawLineV(Vector2{plot_left, sy}, Vector2{plot_left + plot_width, sy}, grid_colour);
            text(y == 0.0 ? "y 0" : "y 1", plot_left - 34.0f, sy - 6.0f, 12, faint_text);
        }
    }
    const Curve& curve = editor.model.curve();
    // The p labels need a first and a last anchor, so a curve with a single point gets only the y
    // lines.
    if (curve.points.size() >= 2) {
        for (int end = 0; end < 2; ++end) {
            const CurvePoint* point = end == 0 ? curve.points.front() : curve.points.back();
            float sx = view.screen_x(point->middle.x);
            DrawLineV(Vector2{sx, plot_top}, Vector2{sx, plot_top + plot_height}, grid_colour);
            text(end == 0 ? "p 0" : "p 1", sx - 8.0f, plot_top + plot_height + 6.0f, 12,
                 faint_text);
        }
    }
    DrawRectangleLinesEx(Rectangle{plot_left, plot_top, plot_width, plot_height}, 1.0f,
                         grid_colour);
}

// What the game samples: the eased value at each pixel column's p, from p 0 to p 1.
void draw_eased(const Editor& editor) {
    const PlotView& view = editor.view;
    const Curve& curve = editor.model.curve();
    if (curve.points.empty()) {
        return;
    }
    float from = plot_left;
    float to = plot_left + plot_width;
    // With a real width in x, sampling is narrowed to the columns between the first and last
    // anchor, rounded outwards: anchors at 100.4 and 300.2 give columns 100 to 301. Otherwise,
    // with one point or with all the width at one x, the whole plot is sampled.
    if (curve.points.size() >= 2 && curve.points.back()->middle.x > curve.points.front()->middle.x) {
        from = std::max(from, std::floor(view.screen_x(curve.points.front()->middle.x)));
        to = std::min(to, std::ceil(view.screen_x(curve.points.back()->middle.x)));
    }
    bool have_last = false;
    Vector2 last{};
    for (float sx = from; sx <= to; sx += 1.0f) {
        // The outward rounding above can start a column slightly before the first anchor or end it
        // after the last, so p is clamped to 0 to 1 before the curve is evaluated.
        double p = std::clamp(parameter_at(curve, view.file_x(sx)), 0.0, 1.0);
        Vector2 here{sx, view.screen_y(curve.evaluate(static_cast<float>(p)))};
        // Values far off the plot are held at the edge of the scissor's margin, so a steep curve
        // leaves and returns there instead of handing huge coordinates to the line drawing.
        here.y = std::clamp(here.y, plot_top - 10.0f, plot_top + plot_height + 10.0f);
        if (have_last) {
            DrawLineEx(last, here, 2.0f, eased_colour);
        }
        last = here;
        have_last = true;
    }
}

// The Bezier as drawn in the file's plane, dashed; a segment narrower than two pixels is drawn
// as the column of y it covers.
void draw_bezier(const Editor& editor) {
    const PlotView& view = editor.view;
    const std::vector<CurvePoint*>& points = editor.model.curve().points;
    // Carried over from one segment to the next, so the dash pattern runs on through an anchor
    // instead of starting again at each one.
    float travelled = 0.0f;
    Vector2 last_column{-1.0f, -1.0f};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        DrawnSegment drawn(*points[i], *points[i + 1]);
        // The curve stays inside its control points' hull, which is cheaper to find than its
        // own extent.
        float left = view.screen_x(std::min({drawn.x[0], drawn.x[1], drawn.x[2], drawn.x[3]}));
        float right = view.screen_x(std::max({drawn.x[0], drawn.x[1], drawn.x[2], drawn.x[3]}));
        // Compares x only: a segment whose hull lies wholly left or right of the plot is skipped
        // before any of its points are worked out.
        if (right < plot_left - 20.0f || left > plot_left + plot_width + 20.0f) {
            continue;
        }
        if (right - left < 2.0f) {
            double low_y, high_y;
            drawn.y_range(low_y, high_y);
            // The higher y becomes the top of the column. Both ends are rounded to whole pixels,
            // and the bottom goes one further so that a flat segment still has a length of one
            // pixel.
            Vector2 top{std::round(left), std::round(view.screen_y(high_y))};
            Vector2 bottom{top.x, std::round(view.screen_y(low_y)) + 1.0f};
            // Dense curves put many narrow segments in one column. One that starts at the same top
            // pixel as the narrow segment before it is not drawn again.
            if (!(top.x == last_column.x && top.y == last_column.y)) {
                DrawLineV(top, bottom, drawn_colour);
            }
            last_column = top;
            continue;
        }
        // Pieces of about a dash each, from the length of the control polygon on the screen.
        float length = 0.0f;
        for (int k = 0; k < 3; ++k) {
            float dx = view.screen_x(drawn.x[k + 1]) - view.screen_x(drawn.x[k]);
            float dy = view.screen_y(drawn.y[k + 1]) - view.screen_y(drawn.y[k]);
            length += std::sqrt(dx * dx + dy * dy);
        }
        // A control polygon 103 pixels long gives 103 / 5 = 20.6, so 20 pieces of about 5.15
        // pixels. The lower limit of 2 keeps a short segment from getting no pieces, and the upper
        // limit of 400 bounds the work when the curve reaches far off the plot.
        int pieces = static_cast<int>(std::clamp(length / dash, 2.0f, 400.0f));
        Vector2 from = on_screen(view, drawn.x_at(0.0), drawn.y_at(0.0));
        for (int k = 1; k <= pieces; ++k) {
            double s = static_cast<double>(k) / pieces;
            Vector2 to = on_screen(view, drawn.x_at(s), drawn.y_at(s));
            // Every other dash is drawn.
            if (static_cast<int>(travelled / dash) % 2 == 0 && (near_plot(from) || near_plot(to))) {
                DrawLineV(from, to, drawn_colour);
            }
            // Advances by the polygon's length shared equally over the pieces, not by the piece's
            // measured length, and does so for undrawn pieces too, since the gaps depend on it.
            travelled += length / pieces;
            from = to;
        }
    }
}

// `half` is the distance from the centre to a side, so a half of 4 gives a square 8 pixels wide.
void draw_square(Vector2 at, float half, Color colour, bool filled) {
    Rectangle r{at.x - half, at.y - half, 2.0f * half, 2.0f * half};
    if (filled) {
        DrawRectangleRec(r, colour);
    } else {
        DrawRectangleLinesEx(r, 1.0f, colour);
    }
}

// Every anchor and handle as a point to take hold of; one drawn over another at the same pixel
// is left out, which keeps a curve of thousands of anchors to a few hundred squares.
void draw_points(const Editor& editor) {
    const EditorModel& model = editor.model;
    const PlotView& view = editor.view;
    const std::size_t count = model.anchors.size();
    // Starts far outside the window so that the first anchor cannot match it.
    Vector2 last_anchor{-1e9f, -1e9f};
    for (std::size_t i = 0; i < count; ++i) {
        double x, y;
        model.position(PointRef{static_cast<int>(i), Part::Middle}, x, y);
        Vector2 anchor = on_screen(view, x, y);
        for (Part part : {Part::Left, Part::Right}) {
            // The model keeps the first anchor's left handle at (0, 0), so there is no such point
            // to take hold of.
            if (part == Part::Left && i == 0) {
                continue;
            }
            model.position(PointRef{static_cast<int>(i), part}, x, y);
            Vector2 handle = on_screen(view, x, y);
            // A handle with no offset, or one too short to see, falls on its anchor's pixel and is
            // left out. The line is kept if either end is near the plot, since it may cross into
            // view.
            if (same_pixel(handle, anchor) || !(near_plot(handle) || near_plot(anchor))) {
                continue;
            }
            DrawLineV(anchor, handle, handle_colour);
            if (near_plot(handle)) {
                draw_square(handle, 3.0f, handle_colour, false);
            }
        }
        // Compares with the last anchor drawn, not the last one visited, so a run of anchors on
        // one pixel yields a single square. The square comes after the handle lines and covers
        // their ends.
        if (near_plot(anchor) && !same_pixel(anchor, last_anchor)) {
            draw_square(anchor, 4.0f, anchor_colour, true);
            last_anchor = anchor;
        }
    }
    // The labels, where there is room for them: each anchor's line in the file.
    if (count <= 40) {
        for (std::size_t i = 0; i < count; ++i) {
            Vector2 anchor = on_screen(view, model.anchors[i].middle.x, model.anchors[i].middle.y);
            if (near_plot(anchor)) {
                // Right of the anchor, or left of it at the plot's right edge.
                float x = anchor.x + 16.0f < plot_left + plot_width ? anchor.x + 6.0f
                                                                    : anchor.x - 14.0f;
                // While the findings lag behind the anchors, `lines` may have no entry for this
                // one, and its place counted from 1 is shown instead.
                text(std::to_string(i < editor.findings.lines.size() ? editor.findings.lines[i]
                                                                     : static_cast<int>(i) + 1),
                     x, anchor.y + 6.0f, 10, faint_text);
            }
        }
    }
    // Drawn last, so the mark lies over every other point and shows even where the selected
    // anchor's own square was left out. The two outlines, one pixel apart, make a thicker border.
    if (model.selection.valid()) {
        double x, y;
        model.position(model.selection, x, y);
        Vector2 at = on_screen(view, x, y);
        draw_square(at, 7.0f, selected_colour, false);
        draw_square(at, 6.0f, selected_colour, false);
    }
}

// The axes come before the scissor because their labels stand outside the plot, and the caption
// after it for the same reason. Within it the order is the layering: eased curve, dashed Bezier,
// then points on top.
void draw_plot(const Editor& editor) {
    draw_axes(editor);
    BeginScissorMode(static_cast<int>(plot_left) - 10, static_cast<int>(plot_top) - 10,
                     static_cast<int>(plot_width) + 20, static_cast<int>(plot_height) + 20);
    draw_eased(editor);
    draw_bezier(editor);
    draw_points(editor);
    EndScissorMode();
    text("solid: the value the game samples, p from 0 to 1    dashed: the Bezier in the file's "
         "x-y plane    labels: each anchor's line in the file",
         plot_left, plot_top + plot_height + 22.0f, 12, faint_text);
}

// The game's hen, growing along the curve as the game grows it.
void draw_preview(const Editor& editor) {
    DrawRectangleRec(preview_box, game_background);
    // Keeps a hen that grows past the box from painting over the panels around it.
    BeginScissorMode(static_cast<int>(preview_box.x), static_cast<int>(preview_box.y),
                     static_cast<int>(preview_box.width), static_cast<int>(preview_box.height));
    editor.preview.draw();
    EndScissorMode();
    text("The game's hen after a coin, scale " + format_value(editor.preview.scale()),
         preview_box.x, preview_box.y + preview_box.height + 8.0f, 16, text_colour);
}

std::string line_name(const Editor& editor, int anchor) {
    std::size_t i = static_cast<std::size_t>(anchor);
    int line = i < editor.findings.lines.size() ? editor.findings.lines[i] : anchor + 1;
    return "line " + std::to_string(line);
}

// The selected point's values, as the file holds them.
void draw_selection(const Editor& editor) {
    const EditorModel& model = editor.model;
    float x = preview_box.x;
    float y = preview_box.y + preview_box.height + 40.0f;
    if (!model.selection.valid()) {
        text("No point selected: Tab, or click one", x, y, 16, faint_text);
        return;
    }
    const Anchor& a = model.anchors[static_cast<std::size_t>(model.selection.anchor)];
    std::string name = line_name(editor, model.selection.anchor);
    if (model.selection.part == Part::Middle) {
        text(name + ", anchor", x, y, 16, selected_colour);
        text("x " + format_value(a.middle.x) + "   y " + format_value(a.middle.y), x, y + 22.0f,
             16, text_colour);
    } else {
        // A handle is shown as its stored offset from the anchor, not as a place in the plane, so
        // the anchor's own x and y follow underneath.
        Vec2 offset = model.selection.part == Part::Left ? a.left : a.right;
        text(name + (model.selection.part == Part::Left ? ", left handle" : ", right handle"), x,
             y, 16, selected_colour);
        text("dx " + format_value(offset.x) + "   dy " + format_value(offset.y), x, y + 22.0f, 16,
             text_colour);
        text("(from the anchor at x " + format_value(a.middle.x) + ", y " +
                 format_value(a.middle.y) + ")",
             x, y + 44.0f, 12, faint_text);
    }
}

// Splits a finding into lines that fit `width` pixels, at spaces.
std::vector<std::string> wrapped(const std::string& s, int size, float width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t space = s.find(' ', at);
        std::string word = s.substr(at, space == std::string::npos ? std::string::npos : space - at);
        std::string tried = line.empty() ? word : line + " " + word;
        // Lines are filled greedily, each word tried on the current line first. Because an empty
        // line takes any word, a single word wider than `width` gets a line to itself and the loop
        // still moves on.
        if (!line.empty() && static_cast<float>(MeasureText(tried.c_str(), size)) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = tried;
        }
        // Steps past one space only, so a double space gives an empty word and is kept within a
        // line. An empty string gives no lines at all.
        at = space == std::string::npos ? s.size() : space + 1;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

void draw_findings(const Editor& editor) {
    const float left = 20.0f;
    const float width = 1160.0f;
    const float bottom = 650.0f;
    float y = 500.0f;
    text("Findings: " + editor.findings.summary, left, y, 16, text_colour);
    y += 22.0f;
    std::size_t shown = 0;
    for (const std::string& entry : editor.findings.entries) {
        // Continuation lines are indented by 20 pixels, so all lines are wrapped to a width 20
        // smaller and none passes the right edge.
        std::vector<std::string> lines = wrapped(entry, 14, width - 20.0f);
        // An entry is shown whole or not at all. Entries start at y 522, so seven lines end at 641
        // and an eighth would reach 658, past 650. The first entry that does not fit ends the
        // list, which keeps the count below exact.
        if (y + 17.0f * static_cast<float>(lines.size()) > bottom) {
            break;
        }
        for (const std::string& line : lines) {
            // The first line is recognised by its address, which works only because the loop takes
            // the lines by reference.
            text(line, left + (&line == &lines.front() ? 0.0f : 20.0f), y, 14, text_colour);
            y += 17.0f;
        }
        ++shown;
    }
    if (shown < editor.findings.entries.size()) {
        text("... and " + std::to_string(editor.findings.entries.size() - shown) + " more",
             left, y, 14, faint_text);
    }
}

// The prompt, or the last message, over the keys.
void draw_status(const Editor& editor) {
    const float y = 690.0f;
    text("Tab / Shift+Tab select   arrows move 0.01 (Shift 0.1)   A add at the mouse   Delete "
         "remove   Ctrl+Z / Ctrl+Y undo, redo   Ctrl+S save   Escape quit",
         20.0f, y - 28.0f, 14, faint_text);
    // The prompt takes the place of any message while a quit is armed. Its band runs from 684 to
    // 720, the window's bottom edge.
    if (editor.quit_armed) {
        DrawRectangleRec(Rectangle{0.0f, y - 6.0f, static_cast<float>(editor_width), 36.0f},
                         prompt_colour);
        text(unsaved_prompt, 20.0f, y, 20, text_colour);
    } else if (!editor.message.empty()) {
        text(editor.message, 20.0f, y, 20, editor.message_is_error ? error_colour : saved_colour);
    }
}

} // namespace

// Derived from preview_box, so the hen moves with the box: the middle at 740 + 215 = 955, and 10
// pixels above the bottom edge at 50 + 230 - 10 = 270.
void preview_feet(double& x, double& y) {
    x = preview_box.x + preview_box.width / 2.0f;
    y = preview_box.y + preview_box.height - 10.0f;
}

// The background must be cleared first, as everything after it paints over what is there.
void draw_editor(const Editor& editor) {
    ClearBackground(window_colour);
    text(editor.shown_path + (editor.model.unsaved() ? "  (unsaved changes)" : ""), plot_left,
         16.0f, 20, text_colour);
    draw_plot(editor);
    draw_preview(editor);
    draw_selection(editor);
    draw_findings(editor);
    draw_status(editor);
}
