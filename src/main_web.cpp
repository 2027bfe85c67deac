// The game in a browser page. A page cannot loop forever: the browser calls one
// frame per animation frame instead, and paces the frames itself (so there is
// no SetTargetFPS), and a page is closed by the browser, never by Escape.
#include <emscripten/emscripten.h>

#include "frame.h"
#include "game/player.h"
#include "raylib.h"
#include "world/world.h"

static void run_frame(void* player) {
    update_draw_frame(*static_cast<Player*>(player));
}

int main() {
    InitWindow(1000, 600, "Vorrindel");

    // The easing curve the hen grows along; the game runs on even if it cannot be read.
    grow_curve.load("Grow.curve");

    // The hen stands a third of the way across, its feet 10 pixels above the bottom edge. It
    // outlives main, which the browser leaves at once to run the frames.
    static Player player(GetScreenWidth() / 3, GetScreenHeight() - 10);

    emscripten_set_main_loop_arg(run_frame, &player, 0, 1);
    return 0;
}
