// raylib's floor on the desktop, paced like the game.
//
//   raylib_floor            the floor itself
//   raylib_floor --sheets   also loads the game's four sprite sheets from the
//                           working directory, as the game does, and keeps
//                           them: it tells the sheets' own memory from the
//                           game's code
//   raylib_floor --sounds   the sheets, and also opens the audio device, loads
//                           the game's two sounds and plays each once
#include <cstring>

#include "floor_frame.h"
#include "floor_sounds.h"
#include "raylib.h"

int main(int argc, char** argv) {
    bool sounds = argc > 1 && std::strcmp(argv[1], "--sounds") == 0;
    floor_start(sounds || (argc > 1 && std::strcmp(argv[1], "--sheets") == 0));
    if (sounds) {
        floor_sounds_start();
    }
    SetTargetFPS(60);

    while (!WindowShouldClose()) {
        if (sounds) {
            floor_sounds_frame();
        }
        floor_frame();
    }

    CloseWindow();
    return 0;
}
