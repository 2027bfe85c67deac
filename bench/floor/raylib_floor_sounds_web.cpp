// raylib's floor in a browser page with the game's files and sounds: the sheets,
// as the floor built with FLOOR_SHEETS=1 loads them, and the two sounds, loaded
// and played once each, as the desktop floor's --sounds does. Looped like the
// other floor pages.
#include <emscripten/emscripten.h>

#include "floor_frame.h"
#include "floor_sounds.h"

static void run_frame(void*) {
    floor_sounds_frame();
    floor_frame();
}

int main() {
    floor_start(true);
    floor_sounds_start();
    emscripten_set_main_loop_arg(run_frame, nullptr, 0, 1);
    return 0;
}
