#include "player.h"

#include <cmath>

#include "controls.h"
#include "raylib.h"
#include "sheet.h"
#include "sound.h"

Player::Player(double x, double y) : x(x), y(y) {
    // Each state's sheet, read through the scratch image, with its frame edge and rate.
    textures[Idle] = load_sheet(image, "chicken_idle.png");
    frame_sizes[Idle] = 32;
    frame_rates[Idle] = 3.0;

    textures[Run] = load_sheet(image, "chicken_run.png");
    frame_sizes[Run] = 32;
    frame_rates[Run] = 12.0;

    // Punch frames are twice as large: the strike needs the room.
    textures[Punch] = load_sheet(image, "chicken_punch.png");
    frame_sizes[Punch] = 64;
    frame_rates[Punch] = 10.0;
}

void Player::update() {
    // Animation advance, at the rate of the state the hen is in before this update.
    frame_timer += (double)GetFrameTime() * frame_rates[state];

    grow();

    // What is held, punch first, then right, then left (controls.cpp: the keys and the pad); a
    // punch can't be interrupted or steered.
    double stride = (double)GetFrameTime() * speed;
    switch (state) {
    case Idle:
        if (punch_held()) {
            state = Punch;
            frame_timer = 0.0;
            play_swish();
        } else if (right_held()) {
            state = Run;
            x += stride;
            facing_right = true;
            frame_timer = 0.0;
        } else if (left_held()) {
            state = Run;
            x -= stride;
            facing_right = false;
            frame_timer = 0.0;
        }
        break;
    case Run:
        if (punch_held()) {
            state = Punch;
            frame_timer = 0.0;
            play_swish();
        } else if (right_held()) {
            x += stride;
            facing_right = true;
        } else if (left_held()) {
            x -= stride;
            facing_right = false;
        } else {
            state = Idle;
            frame_timer = 0.0;
        }
        break;
    case Punch:
        // Eight frames at 10 per second; frame 8 is never drawn.
        if (frame_timer >= 8.0) {
            state = Idle;
            frame_timer = 0.0;
        }
        break;
    }
}

// The frame of the strip to show, wrapped by the number of whole frames in the strip, which keeps
// the source x in range however long a state lasts. When the sheet's width is a whole number of
// frames (the shipped sheets), that shows the pixels the texture's repeating wrap would show.
// Otherwise only the whole frames cycle and the part-frame at the end never shows, where the
// repeating wrap would shift every later frame by that remainder; a sheet narrower than one
// frame shows frame 0.
static int strip_frame(double frame_timer, int frame_size, const Texture2D& texture) {
    int frames = frame_size > 0 ? texture.width / frame_size : 0;
    if (frames < 1 || !std::isfinite(frame_timer)) {
        return 0;
    }
    double index = std::fmod(std::trunc(frame_timer), (double)frames);
    if (index < 0.0) {
        index += frames;
    }
    return (int)index;
}

// The edge the hen is drawn and hit-tested at: its frame edge times the magnitude of its scale.
// A curve that eases below 0 leaves a negative scale; the hen then shrinks through nothing and
// grows back, on its feet line as always. Taken as it is, a negative size would turn the hen
// inside out: raylib draws it at its magnitude from the corner it names, right of the feet and
// below the feet line, and the hit box's edges would cross and catch no coin again. At a scale
// of 0 nothing is seen (a rectangle of no size at the feet) and the hit box is the one point of
// the feet, which the strict edge tests still find inside a coin that holds it: a coin falling
// onto the feet starts the next growth. -0 (which no growth gives: it starts from at least 1)
// keeps its sign, so every scale of 0 or more gives the size it always gave, to the bit.
static float drawn_size(int frame_size, float scale) {
    float magnitude = scale < 0.0f ? -scale : scale;
    return (float)frame_size * magnitude;
}

void Player::draw() const {
    // Every state has its entry from construction on.
    const Texture2D& texture = textures.at(state);
    int s = frame_sizes.at(state);
    float size = drawn_size(s, scale);

    // Drawn with the middle of its feet at (x, y); a negative source width mirrors it.
    int frame = strip_frame(frame_timer, s, texture);
    Rectangle source = {(float)(s * frame), 0.0f, (float)((2 * facing_right - 1) * s), (float)s};
    Rectangle dest = {(float)(x - size / 2.0f), (float)(y - size), size, size};
    DrawTexturePro(texture, source, dest, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
}

bool Player::collides_with(const Coin* coin) const {
    Rectangle boundary = coin->get_rect();

    // Half a frame wide and one frame high, centred on the feet line: it reaches half a frame
    // below the feet.
    float size = drawn_size(frame_sizes.at(state), scale);
    double left = x - size / 4.0f;
    double right = left + size / 2.0f;
    double top = y - size / 2.0f;
    double bottom = y + size / 2.0f;

    // Strict on every edge: touching is not overlapping.
    return bottom > boundary.y && boundary.y + boundary.height > top && right > boundary.x &&
           boundary.x + boundary.width > left;
}
