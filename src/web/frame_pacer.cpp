#include "web/frame_pacer.h"

bool frame_due(FramePacer& pacer, double now_ms) {
    if (pacer.started && now_ms < pacer.due_ms - early_ms)
        return false;

    // The next frame is due a frame after this one was; if that is past already, this refresh
    // came after a stall or the display is slower than 60 Hz: count from now instead.
    pacer.due_ms += game_frame_ms;
    if (!pacer.started || pacer.due_ms <= now_ms)
        pacer.due_ms = now_ms + game_frame_ms;
    pacer.started = true;
    return true;
}
