#pragma once

// Control side of the fake raylib that the unit tests and the frame benchmarks (the game's and
// the curve editor's) link instead of raylib. Tests script what raylib would answer (frame time,
// held keys and gamepads, random values, screen size, sheet sizes) and read back what the game
// asked of it.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "raylib.h"

namespace fake {

struct RandomCall {
    int min;
    int max;
};

struct DrawCall {
    Texture2D texture;
    Rectangle source;
    Rectangle dest;
    Vector2 origin;
    float rotation;
    Color tint;
};

struct Size {
    int width;
    int height;
};

// One gamepad slot. As raylib does, a pad that is not connected answers no button down and its
// sticks at rest, whatever its buttons and axes held when it went away.
struct Gamepad {
    bool connected = false;
    std::set<int> buttons_down;
    std::map<int, float> axes; // an axis not listed rests at 0
};

struct Raylib {
    // --- script ---
    // GetFrameTime answers frame_time; each BeginDrawing first takes the next queued value.
    float frame_time = 1.0f / 60.0f;
    std::deque<float> frame_times;
    // Keys that IsKeyDown reports as held.
    std::set<int> keys_down;
    // GetRandomValue answers these in order; when empty it answers random_default and counts a
    // miss (a test that did not expect a draw fails on random_misses).
    std::deque<int> random_values;
    int random_default = 0;
    // Screen size; InitWindow sets it to the window size it is given.
    int screen_width = 1000;
    int screen_height = 600;
    // WindowShouldClose answers false this many times, then true.
    int frames_until_close = 0;
    // Size of the image each file name loads; a name not listed loads as a missing file (0 x 0).
    std::map<std::string, Size> image_sizes;
    // Off: the call log and the draw list are not kept (benchmarks); counters still are.
    bool recording = true;
    // The curve editor's input: keys IsKeyPressed reports as pressed since the last frame,
    // the mouse's place and its move since the last frame, and its buttons.
    std::set<int> keys_pressed;
    Vector2 mouse = {0.0f, 0.0f};
    Vector2 mouse_delta = {0.0f, 0.0f};
    std::set<int> buttons_down;
    std::set<int> buttons_pressed;
    // Whether InitAudioDevice finds a device; the sound files that load (any other loads as a
    // missing file: an empty sound).
    bool audio_device_works = true;
    std::set<std::string> sound_files;
    // The four gamepad slots raylib reads; none is connected until a test plugs one in.
    Gamepad gamepads[4];

    // --- records ---
    std::vector<std::string> calls;       // every raylib call by name, in order
    std::vector<RandomCall> random_calls; // the bounds of each GetRandomValue
    long long random_misses = 0;
    std::vector<Color> clears;   // each ClearBackground colour
    std::vector<DrawCall> draws; // each DrawTexturePro with its arguments
    long long draw_count = 0;
    // Lines, rectangles and texts the curve editor drew, and the texts themselves.
    long long shapes_drawn = 0;
    std::vector<std::string> texts;
    std::vector<std::string> images_loaded; // each LoadImage file name
    int images_unloaded = 0;
    std::vector<Texture2D> textures_made; // each LoadTextureFromImage result
    unsigned int next_texture_id = 1;
    bool window_open = false;
    int window_width = 0;
    int window_height = 0;
    std::string window_title;
    int target_fps = 0;
    // The keys IsKeyPressed was asked about, in order.
    std::vector<int> keys_pressed_asked;
    bool audio_open = false;
    std::vector<std::string> sounds_loaded; // each LoadSound file name
    // Each PlaySound of a loaded sound: its file name (an alias's is its source's), and its
    // buffer handle, which tells the voices apart.
    std::vector<std::string> sounds_played;
    std::vector<const void*> voices_played;
    std::vector<const void*> voices_stopped; // each StopSound of a loaded sound

    int sounds_unloaded = 0;
    int aliases_unloaded = 0;
    // What each sound's buffer handle stands for.
    std::map<const void*, std::string> sound_names;
    unsigned long next_sound_handle = 1;
};

// The fake's one state.
extern Raylib raylib;

// Back to the defaults: a 1000 x 600 screen, 1/60 s frames, no keys, nothing recorded, and the
// game's four sheets at the sizes of the shipped strips.
void reset();

// The recorded calls whose names are among `names`, in the order they were made.
std::vector<std::string> calls_among(const std::set<std::string>& names);

} // namespace fake
