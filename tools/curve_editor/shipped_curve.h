#pragma once

// The text of the Grow.curve the game ships, built into the editor: what it opens when the
// file it is given does not exist yet.
extern const char* const shipped_curve;
