#pragma once

#include <string>
#include <vector>

#include "anchor.h"
#include "curve/curve.h"

// The curve's anchors, in its order (by x, equal x in file order).
std::vector<Anchor> anchors_of(const Curve& curve);

// Makes `curve` hold `anchors` (already in x order) and normalises it: the same points and t
// the game's loader gives for curve_text(anchors).
void fill_curve(Curve& curve, const std::vector<Anchor>& anchors);

// The anchors in the game's file format: one line each, in the order given, "x y rx ry" for the
// first and "lx ly x y rx ry" for every other, each number the shortest decimal that reads back
// as the same float, and every line ending in "\n".
std::string curve_text(const std::vector<Anchor>& anchors);
