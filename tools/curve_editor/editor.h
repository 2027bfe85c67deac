#pragma once

#include <string>
#include <vector>

#include "editor_model.h"
#include "findings.h"
#include "hen_preview.h"
#include "plot_view.h"

// The editor's window and where its parts lie in it.
const int editor_width = 1200;
const int editor_height = 720;
const char* const editor_title = "Vorrindel curve editor";

// What the editor shows when a quit would lose edits.
const char* const unsaved_prompt = "Unsaved changes: Ctrl+S saves, Escape again quits without saving";

// Everything the editor's window holds from one frame to the next.
struct Editor {
    // The file as given on the command line, and as the window shows it.
    std::string path;
    std::string shown_path;
    EditorModel model;
    HenPreview preview;

    // The file's own text until it is saved, whose findings are those of the file as written;
    // after a save (or once the curve differs from it) the findings are those of what a save
    // writes.
    std::string file_text;
    std::vector<Anchor> file_anchors;
    Findings findings;
    // The anchors the findings were made for.
    std::vector<Anchor> found_for;
    bool found_once = false;

    // The plot's mapping: fitted to the curve at the start, then kept while it still shows the
    // whole curve snugly, and never changed during a drag.
    PlotView view;
    bool view_fitted = false;
    // Where the mouse took hold of the dragged point, from the point.
    float grab_dx = 0.0f;
    float grab_dy = 0.0f;

    // The last message, and whether it reports a failure.
    std::string message;
    bool message_is_error = false;
    // A quit was asked for with unsaved changes: the next one quits.
    bool quit_armed = false;
    bool quit = false;

    Editor(std::string path, std::string shown_path, Curve& curve, std::vector<Anchor> anchors,
           std::string file_text, double hen_x, double hen_y);
};

// One frame of the editor: the keys and the mouse, the hen's preview, then the drawing, from
// BeginDrawing to EndDrawing. Sets editor.quit when the window is to close.
void editor_frame(Editor& editor);

// Saves the curve to the editor's file and says how it went in the window (and on standard
// output).
void save(Editor& editor);

// The findings brought up to date with the curve; a long curve's only between drags.
void update_findings(Editor& editor);
