#pragma once

#include <map>
#include <vector>

#include "curve/curve.h"
#include "game/coin.h"
#include "raylib.h"

// The program-wide objects, constructed in this order before main and destroyed in reverse.
extern Curve grow_curve;
extern std::map<const char*, Texture2D> texture_cache;
extern std::vector<Coin*> coins;
