#pragma once

#include "editor.h"

// Where the plot lies in the window.
const float plot_left = 70.0f;
const float plot_top = 50.0f;
const float plot_width = 620.0f;
const float plot_height = 410.0f;

// The point where the hen stands in the preview.
void preview_feet(double& x, double& y);

// The whole window of one frame: the plot with its points, the hen's preview, the selected
// point's values, the findings and the status line. Between BeginDrawing and EndDrawing.
void draw_editor(const Editor& editor);
