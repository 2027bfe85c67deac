#include "sound.h"

Sounds sounds;

void open_sound() {
    InitAudioDevice();
    if (!IsAudioDeviceReady()) {
        return;
    }
    sounds.chime = LoadSound("chime.wav");
    // An alias shares the chime's samples, so there must be some: a chime.wav that could not
    // be read leaves the aliases empty, and empty sounds play nothing.
    if (IsSoundValid(sounds.chime)) {
        for (Sound& alias : sounds.chime_aliases) {
            alias = LoadSoundAlias(sounds.chime);
        }
    }
    sounds.swish = LoadSound("swish.wav");
    sounds.loaded = true;
}

void read_mute_key() {
    if (IsKeyPressed(KEY_M)) {
        toggle_mute();
    }
}

void toggle_mute() {
    sounds.muted = !sounds.muted;
    if (!sounds.muted || !sounds.loaded) {
        return;
    }
    // Muted means silent at once: a chime or a swish still ringing stops too.
    StopSound(sounds.chime);
    for (const Sound& alias : sounds.chime_aliases) {
        StopSound(alias);
    }
    StopSound(sounds.swish);
}

void play_chime() {
    if (!sounds.loaded || sounds.muted) {
        return;
    }
    // The voices take turns: the chime itself, then each of its aliases.
    int voice = sounds.next_chime;
    sounds.next_chime = (voice + 1) % chime_voices;
    PlaySound(voice == 0 ? sounds.chime : sounds.chime_aliases[voice - 1]);
}

void play_swish() {
    if (!sounds.loaded || sounds.muted) {
        return;
    }
    PlaySound(sounds.swish);
}

void close_sound() {
    // raylib would warn about closing a device it never opened.
    if (!IsAudioDeviceReady()) {
        return;
    }
    // The aliases share the chime's samples: they go first.
    for (Sound& alias : sounds.chime_aliases) {
        UnloadSoundAlias(alias);
    }
    UnloadSound(sounds.chime);
    UnloadSound(sounds.swish);
    sounds = Sounds{};
    CloseAudioDevice();
}
