#pragma once

#include <gtest/gtest.h>

#include "fake_raylib.h"
#include "game/player.h"

// One update of the state machine at a frame time of 0.1 s, from a given state, clock and
// facing, with whatever the test has made the fake raylib hold: where it leaves the hen. A
// stride is (double)0.1f * 160.
struct UpdateCase {
    PlayerState from;
    double timer;
    bool facing_right;
    PlayerState to;
    bool timer_reset;
    int stride; // -1, 0 or +1 strides
    bool facing_after;
};

inline void expect_one_update(const UpdateCase& c) {
    fake::raylib.frame_time = 0.1f;
    Player hen(333.0, 590.0);
    hen.state = c.from;
    hen.frame_timer = c.timer;
    hen.facing_right = c.facing_right;
    double rate = hen.frame_rates[c.from];

    hen.update();

    EXPECT_EQ(hen.state, c.to);
    EXPECT_EQ(hen.frame_timer, c.timer_reset ? 0.0 : c.timer + (double)0.1f * rate);
    EXPECT_EQ(hen.x, 333.0 + c.stride * ((double)0.1f * 160.0));
    EXPECT_EQ(hen.facing_right, c.facing_after);
    EXPECT_EQ(hen.y, 590.0);
}
