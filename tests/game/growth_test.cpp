#include <cmath>
#include <string>

#include "float_bits.h"
#include "frame.h"
#include "game/player.h"
#include "game_fixture.h"

// The hen's growth step at a steady frame time, on an easing curve built in place.
class GrowthTest : public GameTest {
  protected:
    Player hen{333.0, 590.0};

    // A quick swell with an overshoot that settles at 1; its exact shape does not matter here,
    // only that it gives different values at different progresses.
    static void use_swell_curve() {
        grow_curve.add_point(Vec2(0, 0), Vec2(0, 0), Vec2(0.3f, 0.0f));
        grow_curve.add_point(Vec2(-0.2f, 0.0f), Vec2(0.6f, 1.1f), Vec2(0.2f, 0.0f));
        grow_curve.add_point(Vec2(-0.2f, 0.0f), Vec2(1, 1), Vec2(0, 0));
    }

    // The scale a growth step gives at `progress`, by the step's own float formula.
    static float step_scale(float start, float target, float progress) {
        float eased = grow_curve.evaluate(progress);
        return start + (target - start) * eased;
    }

    // Updates until the running growth has closed; returns how many it took.
    int update_until_closed() {
        int updates = 0;
        while (hen.growth_start_scale < hen.target_scale && updates < 1000) {
            hen.update();
            updates++;
        }
        return updates;
    }
};

TEST_F(GrowthTest, AtRestNothingChanges) {
    use_swell_curve();
    for (int i = 0; i < 10; i++) {
        hen.update();
    }
    EXPECT_EQ(hen.scale, 1.0f);
    EXPECT_EQ(hen.growth_timer, 0.0);
    EXPECT_EQ(hen.growth_start_scale, 1.0f);
}

TEST_F(GrowthTest, GrowthAtASixtiethTakes45StepsAndCloses) {
    use_swell_curve();
    fake::raylib.frame_time = sixtieth;
    hen.target_scale += 2.0f;

    double timer = 0.0;
    for (int step = 1; step <= 45; step++) {
        hen.update();
        // The clock moves before the curve is read: the first step is already past 0.
        timer += (double)sixtieth;
        float progress = (float)(timer / 0.75);
        ASSERT_EQ(hen.growth_timer, timer) << "step " << step;
        ASSERT_EQ(hen.scale, step_scale(1.0f, 3.0f, progress)) << "step " << step;
        ASSERT_EQ(hen.growth_start_scale, 1.0f) << "step " << step;
        if (step < 45) {
            ASSERT_LT(progress, 1.0f) << "step " << step;
        } else {
            EXPECT_EQ(progress, 1.0f);
        }
    }
    float last = hen.scale;

    // The 46th update takes no step: it closes the growth and keeps the last step's scale.
    hen.update();
    EXPECT_EQ(hen.growth_start_scale, 3.0f);
    EXPECT_EQ(hen.growth_timer, 0.0);
    EXPECT_EQ(hen.scale, last);
    hen.update();
    EXPECT_EQ(hen.scale, last);
}

TEST_F(GrowthTest, ClockLandingOnTheDurationClosesOnTheNextUpdate) {
    use_swell_curve();
    // Quarter seconds add up exactly: the third step puts the clock at 0.75 itself.
    fake::raylib.frame_time = 0.25f;
    hen.target_scale += 2.0f;
    for (int step = 1; step <= 3; step++) {
        hen.update();
    }
    ASSERT_EQ(hen.growth_timer, 0.75);
    EXPECT_EQ(hen.scale, step_scale(1.0f, 3.0f, 1.0f));
    hen.update();
    EXPECT_EQ(hen.growth_timer, 0.0);
    EXPECT_EQ(hen.growth_start_scale, 3.0f);
}

TEST_F(GrowthTest, OneLongFrameJumpsToTheEndValue) {
    use_swell_curve();
    fake::raylib.frame_time = 1.0f;
    hen.target_scale += 2.0f;
    hen.update();
    // Progress 4/3: past the curve's end, which answers its last anchor's height, 1.
    EXPECT_EQ(hen.scale, step_scale(1.0f, 3.0f, (float)(1.0 / 0.75)));
    EXPECT_EQ(hen.scale, 3.0f);
    EXPECT_EQ(hen.growth_start_scale, 1.0f);
    hen.update();
    EXPECT_EQ(hen.growth_start_scale, 3.0f);
    EXPECT_EQ(hen.growth_timer, 0.0);
    EXPECT_EQ(hen.scale, 3.0f);
}

TEST_F(GrowthTest, CoinDuringAGrowthWidensItWithoutRestartingIt) {
    use_swell_curve();
    fake::raylib.frame_time = sixtieth;
    hen.target_scale += 2.0f;
    for (int i = 0; i < 20; i++) {
        hen.update();
    }
    hen.target_scale += 2.0f;
    hen.update();
    double timer = 21 * (double)sixtieth;
    EXPECT_EQ(hen.growth_timer, timer);
    EXPECT_EQ(hen.scale, step_scale(1.0f, 5.0f, (float)(timer / 0.75)));

    // It closes on the same update it would have without the second coin.
    EXPECT_EQ(21 + update_until_closed(), 46);
    EXPECT_EQ(hen.growth_start_scale, 5.0f);
}

TEST_F(GrowthTest, CoinOnTheClosingUpdateGetsNoGrowthOfItsOwn) {
    use_swell_curve();
    fake::raylib.frame_time = sixtieth;
    hen.target_scale += 2.0f;
    for (int i = 0; i < 45; i++) {
        hen.update();
    }
    float shown = hen.scale;
    // The coin arrives before the 46th update, which closes the growth.
    hen.target_scale += 2.0f;
    hen.update();
    EXPECT_EQ(hen.growth_start_scale, 5.0f);
    EXPECT_EQ(hen.scale, shown);
    for (int i = 0; i < 10; i++) {
        hen.update();
    }
    EXPECT_EQ(hen.scale, shown);

    // The next coin grows from the skipped target: its first step jumps past the size shown.
    hen.target_scale += 2.0f;
    hen.update();
    EXPECT_EQ(hen.scale, step_scale(5.0f, 7.0f, (float)((double)sixtieth / 0.75)));
    EXPECT_GT(hen.scale, 5.0f);
}

TEST_F(GrowthTest, EmptyCurveLagsOneCoinBehind) {
    fake::raylib.frame_time = sixtieth;
    // After the n-th coin the hen shows 2n - 1.
    for (int n = 1; n <= 6; n++) {
        hen.target_scale += 2.0f;
        update_until_closed();
        EXPECT_EQ(hen.target_scale, 1.0f + 2.0f * n);
        EXPECT_EQ(hen.scale, 2.0f * n - 1.0f) << "after coin " << n;
    }
}

TEST_F(GrowthTest, HundredThousandCoinsLeaveTheScaleFinite) {
    use_swell_curve();
    fake::raylib.frame_time = sixtieth;
    fake::raylib.recording = false;
    // A coin every update for 100 000 updates: no growth ever closes in between for long.
    for (int coin = 0; coin < 100000; coin++) {
        hen.target_scale += 2.0f;
        hen.update();
        ASSERT_TRUE(std::isfinite(hen.scale)) << "after coin " << coin;
    }
    EXPECT_EQ(hen.target_scale, 200001.0f);
    update_until_closed();
    EXPECT_GT(hen.scale, 100000.0f);
    EXPECT_LE(hen.scale, 1.1f * 200001.0f);

    // A hen that size still draws a finite rectangle around its feet.
    fake::raylib.recording = true;
    hen.draw();
    const Rectangle& dest = last_draw().dest;
    EXPECT_TRUE(std::isfinite(dest.x) && std::isfinite(dest.y));
    EXPECT_EQ(dest.width, 32.0f * hen.scale);
}

// Curves that take the hen's scale to its edges: handles or anchors at the float limit (the eased
// value may be anything up to the largest float), a scale past the cut at 2^120 from a curve
// that never overflows, and curves that ease below 0, to a negative scale or to exactly 0. The
// hen's scale, its drawn rectangle and its hit box stay finite; a negative scale is drawn and
// tested as its magnitude, standing on the feet line, so the hen still collects the coins that
// drop onto it.
struct ExtremeCurve {
    const char* name;
    const char* text;
    // The scale the growth of one coin ends at, at a steady 1/60 s.
    float end_scale;
};

void PrintTo(const ExtremeCurve& c, std::ostream* os) {
    *os << c.name;
}

class ExtremeCurveGrowth : public GameTest, public ::testing::WithParamInterface<ExtremeCurve> {
  protected:
    Player hen{333.0, 590.0};
    // The same hen at the magnitude of the scale, for the draw and the hit box to agree with.
    Player magnitude_hen{333.0, 590.0};

    static bool finite_rect(const Rectangle& r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
               std::isfinite(r.height);
    }
};

const float largest_scale = 0x1p120f;

const ExtremeCurve extreme_curves[] = {
    // The handles cancel in float arithmetic: at progress 1 exactly the curve gives 0.
    {"opposite_handles", "0 0 0 3e38\n0 -3e38 1 1 0 0\n", 1.0f},
    // The curve saturates at the largest float, and so does the product with the scale's range.
    {"saturating_handle", "0 0 0 3e38\n0 3e38 1 3e38 0 0\n", largest_scale},
    {"anchors_at_the_limit", "0 -3e38 0 0\n0 0 1 3e38 0 0\n", largest_scale},
    {"sinking_to_the_limit", "0 0 0 0\n0 0 1 -3e38 0 0\n", -largest_scale},
    // No step overflows, but 1 + 2 x 1e37 lies past the cut: the scale is 2^120 all the same.
    {"past_the_cut_without_overflow", "0 0 0 0\n0 0 1 1e37 0 0\n", largest_scale},
    // A mild dip below 0: 1 + 2 x -1.
    {"ending_below_zero", "0 0 0 0\n0 0 1 -1 0 0\n", -1.0f},
    // 1 + 2 x -0.5: the hen ends at no size at all.
    {"ending_at_zero", "0 0 0 0\n0 0 1 -0.5 0 0\n", 0.0f},
};

TEST_P(ExtremeCurveGrowth, ScaleRectangleAndHitBoxStayFinite) {
    grow_curve.load_text(GetParam().text);
    fake::raylib.frame_time = sixtieth;
    hen.target_scale += 2.0f;
    for (int update = 1; update <= 46; update++) {
        magnitude_hen.scale = std::fabs(hen.scale);
        for (PlayerState state : {PlayerState::Idle, PlayerState::Run, PlayerState::Punch}) {
            // Every look of the hen, drawn and tested at this step's scale.
            SCOPED_TRACE("update " + std::to_string(update) + ", state " + std::to_string(state) +
                         ", scale " + std::to_string(hen.scale));
            hen.state = state;
            magnitude_hen.state = state;
            hen.draw();
            Rectangle dest = last_draw().dest;
            ASSERT_TRUE(finite_rect(dest));
            EXPECT_GE(dest.width, 0.0f);
            EXPECT_GE(dest.height, 0.0f);
            magnitude_hen.draw();
            EXPECT_TRUE(same_rect(dest, last_draw().dest));

            // A coin at its feet is caught at every scale, 0 included: the hit box never turns
            // inside out. One of huge size catches everything.
            Coin feet(hen.x, hen.y, "coin.png", 16, 5, 2);
            Coin far(hen.x + 1e6, 590.0, "coin.png", 16, 5, 2);
            Coin above(hen.x, hen.y - 40.0, "coin.png", 16, 5, 2);
            Coin beside(hen.x + 20.0, hen.y, "coin.png", 16, 5, 2);
            EXPECT_TRUE(hen.collides_with(&feet));
            if (std::fabs(hen.scale) >= largest_scale) {
                EXPECT_TRUE(hen.collides_with(&far));
            }
            for (const Coin* coin : {&feet, &far, &above, &beside}) {
                EXPECT_EQ(hen.collides_with(coin), magnitude_hen.collides_with(coin))
                    << "coin at " << coin->x << ", " << coin->y;
            }
        }
        hen.state = Idle;
        hen.update();
        ASSERT_TRUE(std::isfinite(hen.scale)) << "update " << update;
        ASSERT_LE(std::fabs(hen.scale), largest_scale) << "update " << update;
    }
    // Closed, at the scale of the last step.
    EXPECT_EQ(hen.growth_start_scale, 3.0f);
    EXPECT_EQ(bits(hen.scale), bits(GetParam().end_scale));
}

// Through the frame, after the growth: a coin that drops from the top of the window onto the
// hen's feet is collected and starts the next growth, whatever size the hen was left at.
TEST_P(ExtremeCurveGrowth, AFallingCoinStartsTheNextGrowth) {
    grow_curve.load_text(GetParam().text);
    fake::raylib.frame_time = sixtieth;
    hen.target_scale += 2.0f;
    for (int update = 0; update < 46; update++) {
        hen.update();
    }
    ASSERT_EQ(bits(hen.scale), bits(GetParam().end_scale));
    ASSERT_EQ(hen.growth_start_scale, 3.0f);

    // One coin spawns at the top over the hen's x; then no more.
    fake::raylib.random_values = {44, 333};
    update_draw_frame(hen);
    int frames = 1;
    while (!coins.empty() && frames < 400) {
        fake::raylib.random_values.push_back(0);
        update_draw_frame(hen);
        frames++;
    }
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 5.0f) << "the coin fell past the hen after " << frames << " frames";
    EXPECT_GT(hen.growth_timer, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, ExtremeCurveGrowth, ::testing::ValuesIn(extreme_curves),
                         [](const ::testing::TestParamInfo<ExtremeCurve>& info) {
                             return std::string(info.param.name);
                         });

// Through the frame, with the curve whose handles overflow: after the growth the hen is still
// drawn at a finite size and the next coin on it is collected and grows it again.
TEST_F(GrowthTest, OverflowingCurveStillCollectsTheNextCoin) {
    grow_curve.load_text("0 0 0 3e38\n0 -3e38 1 1 0 0\n");
    fake::raylib.frame_time = sixtieth;
    for (int coin = 1; coin <= 3; coin++) {
        coins.push_back(new Coin(hen.x, hen.y, "coin.png", 16, 5, 2));
        for (int frame = 0; frame < 60; frame++) {
            fake::raylib.random_values.push_back(0);
            update_draw_frame(hen);
            ASSERT_TRUE(std::isfinite(hen.scale)) << "coin " << coin << ", frame " << frame;
        }
        EXPECT_TRUE(coins.empty()) << "coin " << coin << " was not collected";
        EXPECT_EQ(hen.target_scale, 1.0f + 2.0f * coin);
        EXPECT_EQ(hen.growth_start_scale, hen.target_scale);
        const Rectangle& dest = last_draw().dest;
        EXPECT_TRUE(std::isfinite(dest.x) && std::isfinite(dest.y) && dest.width > 0.0f);
    }
}

// Through the frame: coins that drop onto the hen make it grow.
class FrameGrowthTest : public GrowthTest {
  protected:
    // Queue one frame's random draws: a spawn at x, or no spawn.
    static void spawn_next_frame_at(int x) {
        fake::raylib.random_values.push_back(44);
        fake::raylib.random_values.push_back(x);
    }
    static void no_spawn_next_frame() { fake::raylib.random_values.push_back(0); }
};

TEST_F(FrameGrowthTest, ThreeCoinsAddSixWhetherInOneFrameOrThree) {
    use_swell_curve();
    // Three coins on the hen in one frame.
    for (int i = 0; i < 3; i++) {
        coins.push_back(new Coin(333, 590, "coin.png", 16, 5, 2));
    }
    no_spawn_next_frame();
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 7.0f);

    // Three more, one a frame.
    Player other(333.0, 590.0);
    for (int i = 0; i < 3; i++) {
        coins.push_back(new Coin(333, 590, "coin.png", 16, 5, 2));
        no_spawn_next_frame();
        update_draw_frame(other);
    }
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(other.target_scale, 7.0f);
}

TEST_F(FrameGrowthTest, HundredThousandCoinsCollectedAndTheGameKeepsStepping) {
    use_swell_curve();
    fake::raylib.recording = false;
    hen.x = 500.0;
    // A coin spawns above the hen every frame; once the hen is tall it catches them at the top.
    int frames = 0;
    int collected = 0;
    while (collected < 100000 && frames < 200000) {
        spawn_next_frame_at(500);
        size_t before = coins.size() + 1;
        update_draw_frame(hen);
        collected += (int)(before - coins.size());
        frames++;
        ASSERT_TRUE(std::isfinite(hen.scale)) << "frame " << frames;
    }
    EXPECT_EQ(collected, 100000);
    EXPECT_EQ(hen.target_scale, 1.0f + 2.0f * collected);
    EXPECT_LT(frames, 100200);

    // Still responsive: it walks and draws.
    fake::raylib.recording = true;
    hold({KEY_RIGHT});
    no_spawn_next_frame();
    double x = hen.x;
    update_draw_frame(hen);
    EXPECT_GT(hen.x, x);
    EXPECT_EQ(fake::calls_among({"DrawTexturePro"}).size(), 1u);
}
