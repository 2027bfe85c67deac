#include <cmath>

#include "float_bits.h"
#include "game/player.h"
#include "game_fixture.h"
#include "one_update.h"

// The hen where the game puts it in a 1000 x 600 window.
class PlayerTest : public GameTest {
  protected:
    Player make_hen() { return Player(333.0, 590.0); }

    // The rectangles of the one DrawTexturePro that draw() issues.
    const fake::DrawCall& draw_once(Player& hen) {
        size_t before = fake::raylib.draws.size();
        hen.draw();
        EXPECT_EQ(fake::raylib.draws.size(), before + 1);
        return last_draw();
    }
};

TEST_F(PlayerTest, ConstructionLoadsTheThreeSheetsInStateOrder) {
    Player hen = make_hen();
    EXPECT_EQ(
        fake::raylib.images_loaded,
        (std::vector<std::string>{"chicken_idle.png", "chicken_run.png", "chicken_punch.png"}));
    std::vector<std::string> once = {"LoadImage", "LoadTextureFromImage", "UnloadImage"};
    std::vector<std::string> thrice;
    for (int i = 0; i < 3; i++) {
        thrice.insert(thrice.end(), once.begin(), once.end());
    }
    EXPECT_EQ(fake::raylib.calls, thrice);

    const std::vector<Texture2D>& made = fake::raylib.textures_made;
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(hen.textures[Idle].id, made[0].id);
    EXPECT_EQ(hen.textures[PlayerState::Run].id, made[1].id);
    EXPECT_EQ(hen.textures[Punch].id, made[2].id);
    EXPECT_EQ(hen.frame_sizes,
              (std::map<PlayerState, int>{{Idle, 32}, {PlayerState::Run, 32}, {Punch, 64}}));
    EXPECT_EQ(hen.frame_rates, (std::map<PlayerState, double>{
                                   {Idle, 3.0}, {PlayerState::Run, 12.0}, {Punch, 10.0}}));

    EXPECT_EQ(hen.x, 333.0);
    EXPECT_EQ(hen.y, 590.0);
    EXPECT_EQ(hen.state, Idle);
    EXPECT_EQ(hen.frame_timer, 0.0);
    EXPECT_TRUE(hen.facing_right);
    EXPECT_EQ(hen.speed, 160.0);
    EXPECT_EQ(hen.scale, 1.0f);
    EXPECT_EQ(hen.target_scale, 1.0f);
    EXPECT_EQ(hen.growth_start_scale, 1.0f);
    EXPECT_EQ(hen.growth_timer, 0.0);
    EXPECT_EQ(hen.growth_duration, 0.75);
}

TEST_F(PlayerTest, DrawAtTheStartFacingLeftAndPunching) {
    Player hen = make_hen();
    const fake::DrawCall& start = draw_once(hen);
    EXPECT_EQ(start.texture.id, hen.textures[Idle].id);
    EXPECT_TRUE(same_rect(start.dest, {317, 558, 32, 32}));
    EXPECT_TRUE(same_rect(start.source, {0, 0, 32, 32}));
    EXPECT_EQ(start.origin.x, 0.0f);
    EXPECT_EQ(start.origin.y, 0.0f);
    EXPECT_EQ(start.rotation, 0.0f);
    EXPECT_EQ(start.tint.r + start.tint.g + start.tint.b + start.tint.a, 4 * 255);

    // Facing left mirrors the frame with a negative source width.
    hold({KEY_LEFT});
    hen.update();
    const fake::DrawCall& left = draw_once(hen);
    EXPECT_EQ(left.texture.id, hen.textures[PlayerState::Run].id);
    EXPECT_TRUE(same_rect(left.source, {0, 0, -32, 32}));

    // The punch sheet has 64-pixel frames: drawn twice as large, still on the feet.
    hold({KEY_SPACE});
    hen.update();
    ASSERT_EQ(hen.state, Punch);
    const fake::DrawCall& punch = draw_once(hen);
    EXPECT_EQ(punch.texture.id, hen.textures[Punch].id);
    float x = (float)(hen.x - 32.0);
    EXPECT_TRUE(same_rect(punch.dest, {x, 526, 64, 64}));
    EXPECT_TRUE(same_rect(punch.source, {0, 0, -64, 64}));
}

TEST_F(PlayerTest, DrawScalesAroundTheFeet) {
    Player hen = make_hen();
    hen.scale = 2.5f;
    const fake::DrawCall& draw = draw_once(hen);
    EXPECT_TRUE(same_rect(draw.dest, {293, 510, 80, 80}));
    EXPECT_TRUE(same_rect(draw.source, {0, 0, 32, 32}));
}

// A curve that eases below 0 leaves the hen at a negative scale or at 0. It is drawn at the
// magnitude of its scale, on its feet line; at 0 it is a rectangle of no size at its feet, which
// raylib draws as nothing. A negative size, taken as it is, would be drawn by raylib at its
// magnitude from the corner it names: to the right of the feet and below the feet line.
struct ScaleDrawCase {
    const char* name;
    PlayerState state;
    float scale;
    Rectangle dest;
};

void PrintTo(const ScaleDrawCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleDrawTest : public PlayerTest, public ::testing::WithParamInterface<ScaleDrawCase> {};

TEST_P(ScaleDrawTest, DrawnAtTheMagnitudeOnTheFeetLine) {
    const ScaleDrawCase& c = GetParam();
    Player hen = make_hen();
    hen.state = c.state;
    hen.scale = c.scale;
    const fake::DrawCall& draw = draw_once(hen);
    EXPECT_TRUE(same_rect(draw.dest, c.dest));
    // Bit for bit, so that -0 and 0 are told apart: a scale of -0 keeps the size it always had.
    EXPECT_EQ(bits(draw.dest.width), bits(c.dest.width));
    EXPECT_EQ(bits(draw.dest.height), bits(c.dest.height));
    // The scale itself is left as the growth made it.
    EXPECT_EQ(bits(hen.scale), bits(c.scale));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleDrawTest,
    ::testing::Values(ScaleDrawCase{"MinusOne", Idle, -1, {317, 558, 32, 32}},
                      ScaleDrawCase{"MinusTwoAndAHalf", Idle, -2.5f, {293, 510, 80, 80}},
                      ScaleDrawCase{"PunchMinusOne", Punch, -1, {301, 526, 64, 64}},
                      ScaleDrawCase{"RunMinusAQuarter", PlayerState::Run, -0.25f, {329, 582, 8, 8}},
                      ScaleDrawCase{"Zero", Idle, 0.0f, {333, 590, 0.0f, 0.0f}},
                      ScaleDrawCase{"MinusZero", Idle, -0.0f, {333, 590, -0.0f, -0.0f}},
                      // -2^120: 32 x 2^120 wide, its corner rounded to float far up and left.
                      ScaleDrawCase{"MinusTheLimit",
                                    Idle,
                                    -0x1p120f,
                                    {(float)(333.0 - 0x1p124), (float)(590.0 - 0x1p125), 0x1p125f,
                                     0x1p125f}}),
    [](const ::testing::TestParamInfo<ScaleDrawCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(PlayerTest, RunFrameIsTheIntegerPartOfTheClock) {
    Player hen = make_hen();
    hen.state = PlayerState::Run;
    hen.frame_timer = 5.7;
    EXPECT_TRUE(same_rect(draw_once(hen).source, {160, 0, 32, 32}));
}

// A state held for weeks or years must still pick a frame inside its strip: the same frame the
// texture's repeating wrap would show for the unwrapped index. Both strips hold 8 frames of 32.
struct LongClockCase {
    PlayerState state;
    double frame_timer;
    Rectangle source;
};

void PrintTo(const LongClockCase& c, std::ostream* os) {
    *os << "state " << c.state << " at frame timer " << c.frame_timer;
}

class LongClockTest : public PlayerTest, public ::testing::WithParamInterface<LongClockCase> {};

TEST_P(LongClockTest, FrameStaysInsideTheStrip) {
    Player hen = make_hen();
    hen.state = GetParam().state;
    hen.frame_timer = GetParam().frame_timer;

    const fake::DrawCall& draw = draw_once(hen);
    EXPECT_TRUE(same_rect(draw.source, GetParam().source));
    EXPECT_GE(draw.source.x, 0.0f);
    EXPECT_LT(draw.source.x + 32, hen.textures[hen.state].width + 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Weeks, LongClockTest,
    ::testing::Values(LongClockCase{Idle, 3.5, {96, 0, 32, 32}},
                      LongClockCase{Idle, 4.0, {128, 0, 32, 32}},
                      LongClockCase{PlayerState::Run, 13.2, {160, 0, 32, 32}},
                      // 32 x index first leaves 32 bits here.
                      LongClockCase{Idle, 67108864.0 + 2.5, {64, 0, 32, 32}},
                      LongClockCase{PlayerState::Run, 67108870.9, {192, 0, 32, 32}},
                      // About a year of standing and ten thousand years of walking.
                      LongClockCase{Idle, 9.5e7 + 1.0, {32, 0, 32, 32}},
                      LongClockCase{PlayerState::Run, 3.8e12 + 5.0, {160, 0, 32, 32}},
                      // A multiple of 8, as every double this large is.
                      LongClockCase{Idle, 1e300, {0, 0, 32, 32}}));

TEST_F(PlayerTest, AYearOfIdlingStillDrawsAValidFrame) {
    Player hen = make_hen();
    // 370 days of standing in frames of about 10 000 seconds.
    fake::raylib.frame_time = 10000.1f;
    for (int i = 0; i < 3200; i++) {
        hen.update();
    }
    ASSERT_EQ(hen.state, Idle);
    // Past the point where 32 x the frame index leaves 32-bit integers: 3200 steps of
    // 3 x (double)10000.1f come to 96000956.25, frame 96000956, which is 4 in the strip of 8.
    ASSERT_GT(hen.frame_timer * 32, 2147483647.0);
    ASSERT_EQ(hen.frame_timer, 96000956.25);
    const fake::DrawCall& draw = draw_once(hen);
    EXPECT_TRUE(same_rect(draw.source, {128, 0, 32, 32}));
}

TEST_F(PlayerTest, EmptySheetDrawsFrameZero) {
    fake::raylib.image_sizes.erase("chicken_run.png");
    Player hen = make_hen();
    hen.state = PlayerState::Run;
    hen.frame_timer = 3.0;
    const fake::DrawCall& draw = draw_once(hen);
    EXPECT_EQ(draw.texture.id, 0u);
    EXPECT_TRUE(same_rect(draw.source, {0, 0, 32, 32}));
}

// The state machine, one row per line of the hen's state table. Frame time 0.1 s: a stride is
// (double)0.1f * 160.
struct StateCase {
    const char* name;
    PlayerState from;
    double timer;
    bool facing_right;
    std::set<int> keys;
    PlayerState to;
    bool timer_reset;
    int stride; // -1, 0 or +1 strides
    bool facing_after;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class StateTableTest : public PlayerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTableTest, OneUpdate) {
    const StateCase& c = GetParam();
    fake::raylib.keys_down = c.keys;
    expect_one_update(
        {c.from, c.timer, c.facing_right, c.to, c.timer_reset, c.stride, c.facing_after});
}

const int space = KEY_SPACE, right = KEY_RIGHT, left = KEY_LEFT;

INSTANTIATE_TEST_SUITE_P(
    Table, StateTableTest,
    ::testing::Values(
        StateCase{"IdleSpacePunches", Idle, 2.0, true, {space}, Punch, true, 0, true},
        StateCase{"IdleRightRuns", Idle, 2.0, false, {right}, PlayerState::Run, true, +1, true},
        StateCase{"IdleLeftRuns", Idle, 2.0, true, {left}, PlayerState::Run, true, -1, false},
        StateCase{"IdleNothingKeepsClock", Idle, 2.0, true, {}, Idle, false, 0, true},
        StateCase{"IdleBothArrowsRunRight",
                  Idle,
                  2.0,
                  false,
                  {left, right},
                  PlayerState::Run,
                  true,
                  +1,
                  true},
        StateCase{
            "IdleSpaceWinsOverArrow", Idle, 2.0, false, {space, right}, Punch, true, 0, false},
        StateCase{
            "RunSpacePunches", PlayerState::Run, 2.0, true, {space, left}, Punch, true, 0, true},
        StateCase{"RunRightKeepsClock",
                  PlayerState::Run,
                  2.0,
                  false,
                  {right},
                  PlayerState::Run,
                  false,
                  +1,
                  true},
        StateCase{"RunLeftKeepsClock",
                  PlayerState::Run,
                  2.0,
                  true,
                  {left},
                  PlayerState::Run,
                  false,
                  -1,
                  false},
        StateCase{"RunBothArrowsGoRight",
                  PlayerState::Run,
                  2.0,
                  false,
                  {right, left},
                  PlayerState::Run,
                  false,
                  +1,
                  true},
        StateCase{"RunReleaseStops", PlayerState::Run, 2.0, false, {}, Idle, true, 0, false},
        StateCase{"PunchBeforeEightGoesOn",
                  Punch,
                  6.5,
                  false,
                  {space, right, left},
                  Punch,
                  false,
                  0,
                  false},
        StateCase{"PunchAtEightEnds", Punch, 7.0, true, {left}, Idle, true, 0, true},
        StateCase{"PunchPastEightEnds", Punch, 7.5, false, {right}, Idle, true, 0, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, PunchLasts48UpdatesAtASixtieth) {
    fake::raylib.frame_time = sixtieth;
    Player hen = make_hen();
    hold({KEY_SPACE});
    hen.update();
    ASSERT_EQ(hen.state, Punch);
    fake::raylib.keys_down.clear();
    int updates = 0;
    while (hen.state == Punch && updates < 100) {
        hen.update();
        updates++;
    }
    EXPECT_EQ(updates, 48);
}

TEST_F(PlayerTest, PunchEndsWhenTheClockReachesEightExactly) {
    // A zero frame time (raylib's first frame) leaves the clock where it is.
    fake::raylib.frame_time = 0.0f;
    Player hen = make_hen();
    hen.state = Punch;
    hen.frame_timer = 7.999999;
    hen.update();
    EXPECT_EQ(hen.state, Punch);
    hen.frame_timer = 8.0;
    hen.update();
    EXPECT_EQ(hen.state, Idle);
    EXPECT_EQ(hen.frame_timer, 0.0);
}

TEST_F(PlayerTest, HeldSpaceRepeatsPunchesWithOneIdleUpdateBetween) {
    fake::raylib.frame_time = sixtieth;
    Player hen = make_hen();
    hold({KEY_SPACE});
    std::vector<PlayerState> states;
    for (int i = 0; i < 1 + 48 + 1 + 48; i++) {
        hen.update();
        states.push_back(hen.state);
        if (hen.state == Idle) {
            // The update that ends a punch shows Idle frame 0.
            EXPECT_TRUE(same_rect(draw_once(hen).source, {0, 0, 32, 32}));
        }
    }
    // Punch on the first update, 47 more, Idle once, then the next punch.
    std::vector<PlayerState> want(states.size(), Punch);
    want[48] = Idle;
    want[97] = Idle;
    EXPECT_EQ(states, want);
    EXPECT_EQ(hen.x, 333.0);
}

TEST_F(PlayerTest, WalkingHasNoBoundsAndCoversSpeedTimesTime) {
    fake::raylib.frame_time = 0.5f;
    Player hen = make_hen();
    hold({KEY_LEFT});
    // 20 seconds to the left: 3200 pixels, far past the window's left edge.
    for (int i = 0; i < 40; i++) {
        hen.update();
    }
    EXPECT_EQ(hen.x, 333.0 - 3200.0);
    EXPECT_FALSE(hen.facing_right);

    // Releasing every key stops on that update without moving.
    fake::raylib.keys_down.clear();
    hen.update();
    EXPECT_EQ(hen.state, Idle);
    EXPECT_EQ(hen.frame_timer, 0.0);
    EXPECT_EQ(hen.x, 333.0 - 3200.0);
}

// The hit box: half a frame wide, one frame high, centred on the feet line; all edges strict.
struct HitCase {
    const char* name;
    PlayerState state;
    float scale;
    double coin_x;
    double coin_y;
    bool hit;
};

void PrintTo(const HitCase& c, std::ostream* os) {
    *os << c.name;
}

class HitBoxTest : public PlayerTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitBoxTest, CollidesWith) {
    const HitCase& c = GetParam();
    Player hen = make_hen();
    hen.state = c.state;
    hen.scale = c.scale;
    // A 32-pixel coin: its rectangle reaches 16 pixels each way from its centre.
    Coin coin(c.coin_x, c.coin_y, "coin.png", 16, 5, 2);
    EXPECT_EQ(hen.collides_with(&coin), c.hit);
}

// Idle at scale 1: x 325..341, y 574..606. Punch: x 317..349, y 558..622.
INSTANTIATE_TEST_SUITE_P(
    Edges, HitBoxTest,
    ::testing::Values(HitCase{"Centre", Idle, 1, 333, 590, true},
                      HitCase{"TouchesLeft", Idle, 1, 309, 590, false},
                      HitCase{"OverlapsLeft", Idle, 1, 309.5, 590, true},
                      HitCase{"TouchesRight", Idle, 1, 357, 590, false},
                      HitCase{"OverlapsRight", Idle, 1, 356.5, 590, true},
                      HitCase{"TouchesTop", Idle, 1, 333, 558, false},
                      HitCase{"OverlapsTop", Idle, 1, 333, 558.5, true},
                      HitCase{"TouchesBottom", Idle, 1, 333, 622, false},
                      HitCase{"OverlapsBottom", Idle, 1, 333, 621.5, true},
                      HitCase{"RunSameAsIdle", PlayerState::Run, 1, 309, 590, false},
                      HitCase{"PunchWider", Punch, 1, 309, 590, true},
                      HitCase{"PunchTouchesLeft", Punch, 1, 301, 590, false},
                      HitCase{"PunchTouchesTop", Punch, 1, 333, 542, false},
                      HitCase{"PunchTaller", Punch, 1, 333, 542.5, true},
                      HitCase{"PunchTouchesBottom", Punch, 1, 333, 638, false},
                      HitCase{"ScaleTwoTouchesLeft", Idle, 2, 301, 590, false},
                      HitCase{"ScaleTwoOverlapsTop", Idle, 2, 333, 542.5, true},
                      // A negative scale tests as its magnitude.
                      HitCase{"MinusOneCentre", Idle, -1, 333, 590, true},
                      HitCase{"MinusOneTouchesLeft", Idle, -1, 309, 590, false},
                      HitCase{"MinusOneOverlapsLeft", Idle, -1, 309.5, 590, true},
                      HitCase{"MinusOneOverlapsRight", Idle, -1, 356.5, 590, true},
                      HitCase{"MinusOneTouchesBottom", Idle, -1, 333, 622, false},
                      HitCase{"MinusTwoOverlapsTop", Idle, -2, 333, 542.5, true},
                      HitCase{"MinusTwoTouchesTop", Idle, -2, 333, 542, false},
                      HitCase{"PunchMinusOneWider", Punch, -1, 309, 590, true},
                      HitCase{"MinusTheLimitCatchesAFarCoin", Idle, -0x1p120f, 1e30, -1e30, true},
                      // At 0 the hit box is the point of the feet: a coin whose inside holds it
                      // is caught, one whose edge runs through it is not.
                      HitCase{"ZeroHoldsTheFeet", Idle, 0, 333, 590, true},
                      HitCase{"ZeroCoinJustAbove", Idle, 0, 333, 574.5, true},
                      HitCase{"ZeroCoinTouchesFromAbove", Idle, 0, 333, 574, false},
                      HitCase{"ZeroCoinTouchesFromBelow", Idle, 0, 333, 606, false},
                      HitCase{"ZeroCoinJustRight", Idle, 0, 348.5, 590, true},
                      HitCase{"ZeroCoinTouchesFromTheRight", Idle, 0, 349, 590, false},
                      HitCase{"ZeroCoinTouchesFromTheLeft", Punch, 0, 317, 590, false},
                      HitCase{"MinusZeroHoldsTheFeet", Idle, -0.0f, 333, 590, true}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });
