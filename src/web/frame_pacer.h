#pragma once

// The browser calls the page once per display refresh: 60 times a second on most screens, 120
// or 144 on many phones and monitors. The game is made for 60 frames a second (a coin spawns
// with a chance per frame), so the page runs a game frame only on the refreshes where one is
// due and lets the others pass.
//
// A game frame is due every 1/60 s, counted from the first one, not from the last one run:
// frames that come a little early still run, so a 60 Hz display runs every refresh however its
// times jitter, and on a faster display the game frames still average 60 a second. After a
// stall (a hidden tab, a long frame) the count starts again from the frame that ends it, so no
// burst of frames follows to catch up.
struct FramePacer {
    // When the next game frame is due, in milliseconds of the page's clock.
    double due_ms = 0.0;
    // False until the first refresh, which always runs a game frame.
    bool started = false;
};

// The time between two game frames, and how early a refresh may come and still run the frame
// due next: wider than a display's jitter, and under half the gap between two refreshes of a
// 120 Hz display (4.17 ms), so that there the refresh between two game frames never runs one.
// Not a quarter frame exactly: refreshes of 144 and 240 Hz displays fall on that mark, where
// rounding would decide.
constexpr double game_frame_ms = 1000.0 / 60.0;
constexpr double early_ms = 4.0;

// Whether the refresh at now_ms (the page's clock, milliseconds) runs a game frame.
bool frame_due(FramePacer& pacer, double now_ms);
