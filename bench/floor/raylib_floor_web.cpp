// raylib's floor in a browser page, looped the way the game's page is: one
// frame per animation frame of the browser.
#include <emscripten/emscripten.h>

#include "floor_frame.h"

static void run_frame(void*) {
    floor_frame();
}

int main() {
    floor_start(false);
    emscripten_set_main_loop_arg(run_frame, nullptr, 0, 1);
    return 0;
}
