#include "coin.h"

#include "sheet.h"
#include "world/world.h"

Coin::Coin(double x, double y, const char* texture_name, double frame_size, double frame_rate,
           float scale)
    : x(x), y(y), frame_timer(0.0), texture_name(texture_name), frame_size((int)frame_size),
      frame_rate(frame_rate), scale(scale) {
    // Coins built with the same name pointer share one texture: read the file only once.
    if (texture_cache.find(texture_name) != texture_cache.end()) {
        return;
    }
    Image image = {};
    texture_cache[texture_name] = load_sheet(image, texture_name);
}

void Coin::update() {
    frame_timer += (double)GetFrameTime() * frame_rate;
}

void Coin::draw() const {
    // The frame index is not wrapped: the texture's repeating wrap cycles through the strip.
    Rectangle source = {(float)(frame_size * (int)frame_timer), 0.0f, (float)frame_size,
                        (float)frame_size};
    Rectangle dest = get_rect();
    DrawTexturePro(texture_cache[texture_name], source, dest, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
}

Rectangle Coin::get_rect() const {
    // The square of edge s centred on the coin.
    float s = (float)frame_size * scale;
    float half = s / 2.0f;
    return Rectangle{(float)(x - half), (float)(y - half), s, s};
}
