#include "hen_preview.h"

#include "raylib.h"

namespace {

// Long enough to see the size a growth ends at, and the size it starts from.
const double end_rest = 0.6;
const double start_rest = 0.3;

} // namespace

HenPreview::HenPreview(double x, double y) : player(x, y), rest(start_rest) {}

void HenPreview::update() {
    // The animation advance of the hen's update; the state machine is left out, so the keys
    // that edit the curve never move the hen.
    player.frame_timer += (double)GetFrameTime() * player.frame_rates[player.state];

    if (rest > 0.0) {
        rest -= (double)GetFrameTime();
        if (rest > 0.0) {
            return;
        }
        if (waiting_to_start) {
            // A coin collected: the hen grows towards a scale 2 larger.
            waiting_to_start = false;
            player.target_scale = player.growth_start_scale + 2.0f;
        } else {
            // Back to the size before the coin, for the next growth.
            waiting_to_start = true;
            player.scale = 1.0f;
            player.growth_start_scale = 1.0f;
            player.target_scale = 1.0f;
            player.growth_timer = 0.0;
            rest = start_rest;
            return;
        }
    }

    player.grow();
    // The step that closes a growth makes the start its target: the rest begins.
    if (!(player.target_scale > player.growth_start_scale)) {
        rest = end_rest;
    }
}

void HenPreview::draw() const {
    player.draw();
}
