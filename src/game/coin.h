#pragma once

#include "raylib.h"

// A falling, spinning coin. Its texture is shared with every coin built with the same name pointer.
class Coin {
  public:
    double x;
    double y;
    double frame_timer;
    const char* texture_name;
    int frame_size;
    double frame_rate;
    float scale;

    Coin(double x, double y, const char* texture_name, double frame_size, double frame_rate,
         float scale);

    void update();
    void draw() const;
    Rectangle get_rect() const;
};
