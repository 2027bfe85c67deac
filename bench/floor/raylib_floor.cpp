// raylib's floor on the desktop, paced like the game.
//
//   raylib_floor            the floor itself
//   raylib_floor --sheets   also loads the game's four sprite sheets from the
//                           working directory, as the game does, and keeps
//                           them: it tells the sheets' own memory from the
//                           game's code
#include <cstring>

#include "floor_frame.h"
#include "raylib.h"

int main(int argc, char** argv) {
    floor_start(argc > 1 && std::strcmp(argv[1], "--sheets") == 0);
    SetTargetFPS(60);

    while (!WindowShouldClose()) {
        floor_frame();
    }

    CloseWindow();
    return 0;
}
