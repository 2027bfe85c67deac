#include "page_sound.h"

#include <emscripten/emscripten.h>

#include "game/sound.h"

struct PageSound {
    bool started = false;
    // Whether the page was told the mute state yet, and the state it was last told of.
    bool told = false;
    bool told_muted = false;
};

static PageSound page_sound;

// Whether the browser has counted a gesture on the page (its user activation, which never
// ends once given). A browser that cannot tell lets the sound start at once: its audio then
// starts at the first click or touch, where miniaudio resumes it.
static bool page_had_gesture() {
    return EM_ASM_INT({
        var activation = navigator.userActivation;
        return activation ? (activation.hasBeenActive ? 1 : 0) : 1;
    }) != 0;
}

void start_sound_after_gesture() {
    if (page_sound.started || !page_had_gesture()) {
        return;
    }
    page_sound.started = true;
    open_sound();
    EM_ASM({ Module["soundStarted"] = true; });
}

void tell_page_mute() {
    if (page_sound.told && sounds.muted == page_sound.told_muted) {
        return;
    }
    page_sound.told = true;
    page_sound.told_muted = sounds.muted;
    EM_ASM({
        Module["muted"] = $0 != 0;
        if (typeof Module["onMuteChange"] === "function")
            Module["onMuteChange"]($0 != 0);
    }, sounds.muted);
}

// The page's mute button: what M does, told to the page at once.
extern "C" EMSCRIPTEN_KEEPALIVE void vorrindel_toggle_mute() {
    toggle_mute();
    tell_page_mute();
}
