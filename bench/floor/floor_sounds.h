// The game's two sounds on the floor: what raylib's audio costs a program that
// opens its device, loads a chime and a swish and plays them, as the game does.
// Apart from floor_frame.cpp, so that the floors without sound link none of
// raylib's audio.
#pragma once

// Opens the audio device and loads chime.wav and swish.wav from the working
// directory.
void floor_sounds_start();

// Before each frame: the first plays the chime, the second the swish.
void floor_sounds_frame();
