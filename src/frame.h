#pragma once

#include "game/player.h"

// One frame of the game, from BeginDrawing to EndDrawing.
void update_draw_frame(Player& player);
