/*
 * Start must run before the frame calls, which share its two loaded sounds.
 */
#include "floor_sounds.h"

#include "raylib.h"

static Sound chime;
static Sound swish;
static int frames = 0;

void floor_sounds_start() {
    InitAudioDevice();
    chime = LoadSound("chime.wav");
    swish = LoadSound("swish.wav");
}

void floor_sounds_frame() {
    // The count stops at 2, so later calls start no sound.
    if (frames < 2) {
        PlaySound(frames == 0 ? chime : swish);
        ++frames;
    }
}
