#pragma once

#include "raylib.h"

// Reads a sprite sheet into `image`, makes its texture and drops the pixels again: the image is
// only scratch space, from then on only the texture exists.
Texture2D load_sheet(Image& image, const char* file_name);
