#include <algorithm>

#include "player.h"
#include "raylib.h"
#include "world/world.h"

// The largest scale, either way, that the hen is drawn and tested at. A curve may ease far past
// its anchors (handles near the float limit give eased values up to the largest float), but
// 64 px, the largest frame edge, times 2^120 and the halves and sums that draw and
// collides_with take of it stay finite floats: the hen stays drawn and still collects coins.
static const float largest_scale = 0x1p120f;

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
        // Every scale beyond +-2^120 is cut to +-2^120, whether or not a step overflowed: only
        // curves near the float limit make the product an infinity, but one that never
        // overflows can still ease past the cut (1 + 2 x 1e37 ends at 2^120, not 2e37). Every
        // scale within keeps its bits.
        scale = std::clamp(scale, -largest_scale, largest_scale);
    } else {
        // Time is up: the scale keeps the last step's value and the next coin starts from here.
        growth_start_scale = target_scale;
        growth_timer = 0.0;
    }
}
