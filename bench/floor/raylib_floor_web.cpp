// raylib's floor in a browser page, looped the way the game's page is: one
// frame per animation frame of the browser. Built twice: the floor itself, and
// with FLOOR_SHEETS=1 a floor that also loads the game's four sprite sheets
// from its preloaded files, as the desktop floor's --sheets does.
#include <emscripten/emscripten.h>

#include "floor_frame.h"

static void run_frame(void*) {
    floor_frame();
}

int main() {
    floor_start(FLOOR_SHEETS != 0);
    emscripten_set_main_loop_arg(run_frame, nullptr, 0, 1);
    return 0;
}
