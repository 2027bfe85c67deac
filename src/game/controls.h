#pragma once

// What the player holds down this frame: the keyboard and the first gamepad together. Each is
// read as held, never as newly pressed, so a key or button kept down goes on counting.
//
// Keys: Space punches, Right and Left walk. Pad (the standard layout, the first pad raylib
// reports): the bottom face button punches (A on some makers' pads, Cross on others'); the
// d-pad's right and left walk, and so does the left stick pushed more than half way along x.
// The stick is a direction, never a speed: the hen has one walking speed.

// Space, or the pad's bottom face button.
bool punch_held();
// Right, the d-pad's right, or the left stick pushed right past its dead zone.
bool right_held();
// Left, the d-pad's left, or the left stick pushed left past its dead zone.
bool left_held();
