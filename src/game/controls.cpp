#include "controls.h"

#include "raylib.h"

// The pad the hen listens to: the first one raylib reports.
static const int pad = 0;

// How far the left stick must lean along x before it walks: half way, so that a stick resting
// a little off centre, or pushed mostly up or down, leaves the hen standing.
static const float stick_dead_zone = 0.5f;

// raylib answers no button down and a stick at rest for a pad that is not connected, and stops
// answering a pad's buttons the moment it goes away: a pad unplugged mid-walk holds nothing.
static float stick_x() {
    return GetGamepadAxisMovement(pad, GAMEPAD_AXIS_LEFT_X);
}

// The keyboard is asked first, so that without a pad the keys are read exactly as they always
// were; the pad only adds to them.
bool punch_held() {
    return IsKeyDown(KEY_SPACE) || IsGamepadButtonDown(pad, GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
}

bool right_held() {
    return IsKeyDown(KEY_RIGHT) || IsGamepadButtonDown(pad, GAMEPAD_BUTTON_LEFT_FACE_RIGHT) ||
           stick_x() > stick_dead_zone;
}

bool left_held() {
    return IsKeyDown(KEY_LEFT) || IsGamepadButtonDown(pad, GAMEPAD_BUTTON_LEFT_FACE_LEFT) ||
           stick_x() < -stick_dead_zone;
}
