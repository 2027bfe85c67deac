#include "player.h"
#include "raylib.h"
#include "world.h"

// Swell from growth_start_scale towards target_scale over growth_duration, shaped by grow_curve.
void Player::grow() {
    if (!(target_scale > growth_start_scale)) {
        return;
    }
    if (growth_duration > growth_timer) {
        // The clock moves first, so the first step already samples past 0.
        growth_timer += (double)GetFrameTime();
        float progress = (float)(growth_timer / growth_duration);
        float eased = grow_curve.evaluate(progress);
        scale = growth_start_scale + (target_scale - growth_start_scale) * eased;
    } else {
        // Time is up: the scale keeps the last step's value and the next coin starts from here.
        growth_start_scale = target_scale;
        growth_timer = 0.0;
    }
}
