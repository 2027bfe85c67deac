#pragma once

#include <gtest/gtest.h>

#include "fake_raylib.h"
#include "game/coin.h"
#include "game/sound.h"
#include "world/world.h"

// Every game test starts from a fresh fake raylib and empty program-wide objects, and leaves
// none of its coins behind (the game itself leaves the coins still listed at exit to the
// process end; a test must not).
class GameTest : public ::testing::Test {
  protected:
    // A frame time exactly as GetFrameTime gives 1/60 s.
    static constexpr float sixtieth = 1.0f / 60.0f;

    // In the constructor, so that a fixture's own members (a hen) are built on the fresh fake.
    GameTest() {
        fake::reset();
        grow_curve.clear();
        texture_cache.clear();
        delete_coins();
        sounds = Sounds{};
    }

    void TearDown() override {
        // A draw the test did not queue means the game asked raylib for more than expected.
        EXPECT_EQ(fake::raylib.random_misses, 0) << "GetRandomValue called with no value queued";
        delete_coins();
        texture_cache.clear();
        grow_curve.clear();
        sounds = Sounds{};
    }

    static void delete_coins() {
        for (Coin* coin : coins) {
            delete coin;
        }
        coins.clear();
    }

    static void hold(std::initializer_list<int> keys) { fake::raylib.keys_down = keys; }

    static const fake::DrawCall& last_draw() { return fake::raylib.draws.back(); }
};

// Rectangles compared field by field, exactly: EXPECT_TRUE(same_rect(r, {x, y, w, h})).
inline ::testing::AssertionResult same_rect(const Rectangle& got, const Rectangle& want) {
    if (got.x == want.x && got.y == want.y && got.width == want.width &&
        got.height == want.height) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got (" << got.x << ", " << got.y << ", " << got.width << ", " << got.height
           << "), want (" << want.x << ", " << want.y << ", " << want.width << ", " << want.height
           << ")";
}
