#pragma once

#include <map>
#include <vector>

#include "curve/curve.h"
#include "raylib.h"

// The game's coin (game/coin.h). The program-wide list only holds pointers to coins, so the
// world needs the name alone and never includes the game's headers above it.
class Coin;

// The program-wide objects, constructed in this order before main and destroyed in reverse.
extern Curve grow_curve;
extern std::map<const char*, Texture2D> texture_cache;
extern std::vector<Coin*> coins;
