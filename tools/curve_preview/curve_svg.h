#pragma once

#include <string>
#include <vector>

#include "curve/curve.h"

// Draws curve as a standalone SVG picture: the value the game samples over p from 0 to 1, the
// anchors at their t with the handles the game uses, and, dashed, the Bezier curve as drawn in
// the file's x-y plane with x mapped onto t. line_numbers, when it holds one entry per point,
// labels each anchor with the file line it came from. title is shown at the top.
std::string curve_svg(const Curve& curve, const std::vector<int>& line_numbers,
                      const std::string& title);
