#include "frame.h"
#include "game/player.h"
#include "game/sound.h"
#include "raylib.h"
#include "world/world.h"

int main() {
    InitWindow(1000, 600, "Vorrindel");
    SetTargetFPS(60);

    // The easing curve the hen grows along; the game runs on even if it cannot be read.
    grow_curve.load("Grow.curve");

    // The hen stands a third of the way across, its feet 10 pixels above the bottom edge.
    Player player(GetScreenWidth() / 3, GetScreenHeight() - 10);

    // Sound comes last, so the game's output keeps its order; without a device it stays off.
    open_sound();

    while (!WindowShouldClose()) {
        update_draw_frame(player);
    }

    close_sound();
    CloseWindow();
    return 0;
}
