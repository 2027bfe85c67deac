#pragma once

#include "raylib.h"

// Chimes that may ring at once: a coin collected while the last chime still rings starts
// another instead of cutting it off.
constexpr int chime_voices = 4;

// The game's two sounds, and whether the player muted them. Nothing is loaded, and nothing
// plays, until the audio device is ready: a machine without sound plays without it.
struct Sounds {
    bool loaded = false;
    bool muted = false;
    Sound chime = {};
    Sound chime_aliases[chime_voices - 1] = {};
    Sound swish = {};
    int next_chime = 0;
};

// The game's one set of sounds.
extern Sounds sounds;

// Opens the audio device and reads the two sounds, if it opened.
void open_sound();
// Once a frame: M mutes or unmutes, on the press.
void read_mute_key();
// Flips the mute state (M does it, and the page's mute button).
void toggle_mute();
// A coin was collected.
void play_chime();
// A punch started.
void play_swish();
// Drops the sounds and closes the device, if it opened.
void close_sound();
