// The game in a browser page. A page cannot loop forever: the browser calls the page once per
// display refresh instead, and the page runs a game frame on the refreshes where one is due,
// 60 a second on any display (so there is no SetTargetFPS, whose wait would hold up the
// browser's only thread). A page is closed by the browser, never by Escape, so it never closes
// its sound or its window; and its sound opens only after the player's first gesture.
#include <emscripten/emscripten.h>

#include "frame.h"
#include "game/player.h"
#include "raylib.h"
#include "web/frame_pacer.h"
#include "web/page_sound.h"
#include "world/world.h"

struct Page {
    Player& player;
    FramePacer pacer;
    // Game frames run so far, told to the page as Module.gameFrames after each one, so that a
    // script can tell the refreshes that ran the game from those that let it rest.
    int game_frames;
};

static void on_refresh(void* data) {
    Page& page = *static_cast<Page*>(data);
    if (!frame_due(page.pacer, emscripten_get_now()))
        return;

    // The sound starts in the first frame after the player's first key, click or touch.
    start_sound_after_gesture();

    // raylib times a frame from one EndDrawing to the next, so the frame time of this frame
    // spans every refresh let pass since the last one.
    update_draw_frame(page.player);
    tell_page_mute();
    EM_ASM({ Module["gameFrames"] = $0; }, ++page.game_frames);
}

int main() {
    InitWindow(1000, 600, "Vorrindel");

    // The easing curve the hen grows along; the game runs on even if it cannot be read.
    grow_curve.load("Grow.curve");

    // The hen stands a third of the way across, its feet 10 pixels above the bottom edge. It
    // and the page outlive main, which the browser leaves at once to run the frames.
    static Player player(GetScreenWidth() / 3, GetScreenHeight() - 10);
    static Page page{player, FramePacer{}, 0};

    emscripten_set_main_loop_arg(on_refresh, &page, 0, 1);
    return 0;
}
