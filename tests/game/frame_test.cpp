#include "frame.h"
#include "game/player.h"
#include "game_fixture.h"

// One frame of the game with the hen where main puts it.
class FrameTest : public GameTest {
  protected:
    Player hen{333.0, 590.0};

    void SetUp() override {
        GameTest::SetUp();
        fake::raylib.calls.clear();
    }

    static void queue_random(std::initializer_list<int> values) {
        fake::raylib.random_values.insert(fake::raylib.random_values.end(), values);
    }

    // A coin placed by hand, with the game's sheet and sizes.
    static Coin* add_coin(double x, double y) {
        Coin* coin = new Coin(x, y, "coin.png", 16.0, 5.0, 2.0f);
        coins.push_back(coin);
        return coin;
    }

    // The y a coin reaches after one frame's fall from y.
    static double after_fall(double y) { return y + (double)(fake::raylib.frame_time * 200.0f); }
};

TEST_F(FrameTest, OrderOfAFrameWithASpawn) {
    add_coin(800, 100);
    queue_random({44, 500});
    update_draw_frame(hen);

    EXPECT_EQ(fake::calls_among({"BeginDrawing", "ClearBackground", "GetRandomValue",
                                 "DrawTexturePro", "EndDrawing"}),
              (std::vector<std::string>{"BeginDrawing", "ClearBackground", "GetRandomValue",
                                        "GetRandomValue", "DrawTexturePro", "DrawTexturePro",
                                        "DrawTexturePro", "EndDrawing"}));
    ASSERT_EQ(fake::raylib.clears.size(), 1u);
    Color clear = fake::raylib.clears[0];
    EXPECT_EQ(clear.r, 227);
    EXPECT_EQ(clear.g, 220);
    EXPECT_EQ(clear.b, 194);
    EXPECT_EQ(clear.a, 255);

    // The old coin first, then the new one, then the hen over them.
    const std::vector<fake::DrawCall>& draws = fake::raylib.draws;
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].dest.x, 784.0f);
    EXPECT_EQ(draws[1].dest.x, 484.0f);
    EXPECT_EQ(draws[2].texture.id, hen.textures[Idle].id);
    EXPECT_TRUE(same_rect(draws[2].dest, {317, 558, 32, 32}));
}

TEST_F(FrameTest, EmptyFrameStillUpdatesAndDrawsTheHen) {
    queue_random({0});
    hold({KEY_RIGHT});
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.state, PlayerState::Run);
    ASSERT_EQ(fake::raylib.draws.size(), 1u);
    EXPECT_EQ(last_draw().texture.id, hen.textures[PlayerState::Run].id);
}

// The spawn draw, 0 to 100; only 44 spawns, and only then is the second draw made.
struct SpawnCase {
    int draw;
    bool spawns;
};

void PrintTo(const SpawnCase& c, std::ostream* os) {
    *os << "draw " << c.draw;
}

class SpawnTest : public FrameTest, public ::testing::WithParamInterface<SpawnCase> {};

TEST_P(SpawnTest, SpawnsOnlyOn44) {
    fake::raylib.screen_width = 800;
    queue_random({GetParam().draw});
    if (GetParam().spawns) {
        queue_random({780});
    }
    update_draw_frame(hen);

    const std::vector<fake::RandomCall>& calls = fake::raylib.random_calls;
    ASSERT_EQ(calls.size(), GetParam().spawns ? 2u : 1u);
    EXPECT_EQ(calls[0].min, 0);
    EXPECT_EQ(calls[0].max, 100);
    if (GetParam().spawns) {
        // From 20 to the screen width less 20, asked at that moment.
        EXPECT_EQ(calls[1].min, 20);
        EXPECT_EQ(calls[1].max, 780);
        ASSERT_EQ(coins.size(), 1u);
        EXPECT_EQ(coins[0]->x, 780.0);
    } else {
        EXPECT_TRUE(coins.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, SpawnTest,
                         ::testing::Values(SpawnCase{0, false}, SpawnCase{43, false},
                                           SpawnCase{44, true}, SpawnCase{45, false},
                                           SpawnCase{100, false}));

TEST_F(FrameTest, NewCoinIsFirstSeenAfterOneFall) {
    fake::raylib.frame_time = 0.3f;
    queue_random({44, 20});
    update_draw_frame(hen);

    ASSERT_EQ(coins.size(), 1u);
    Coin* coin = coins[0];
    EXPECT_EQ(coin->x, 20.0);
    EXPECT_EQ(coin->y, after_fall(40.0));
    EXPECT_EQ(coin->frame_size, 16);
    EXPECT_EQ(coin->frame_rate, 5.0);
    EXPECT_EQ(coin->scale, 2.0f);
    EXPECT_EQ(coin->frame_timer, (double)0.3f * 5.0);
    EXPECT_EQ(std::string(coin->texture_name), "coin.png");
    ASSERT_EQ(fake::raylib.draws.size(), 2u);
    EXPECT_TRUE(same_rect(fake::raylib.draws[0].dest, {4, (float)(after_fall(40.0) - 16), 32, 32}));
    EXPECT_TRUE(same_rect(fake::raylib.draws[0].source, {16, 0, 16, 16}));

    // Later coins share the first one's texture: one sheet read in all.
    queue_random({44, 900});
    update_draw_frame(hen);
    EXPECT_EQ(coins.size(), 2u);
    EXPECT_EQ(texture_cache.size(), 1u);
    EXPECT_EQ(fake::raylib.images_loaded.size(), 4u);
    EXPECT_EQ(fake::raylib.images_loaded.back(), "coin.png");
}

// The discard line is 40 below the bottom edge, tested before the hen: a coin past it goes
// without growth even while touching the hen.
struct DiscardCase {
    const char* name;
    double y_after_fall;
    bool on_the_hen;
    bool removed;
    float target_scale;
};

void PrintTo(const DiscardCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscardTest : public FrameTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardTest, DiscardBeforeCollection) {
    const DiscardCase& c = GetParam();
    // A fall of exactly 50 pixels.
    fake::raylib.frame_time = 0.25f;
    if (c.on_the_hen) {
        hen.y = 630.0;
    }
    add_coin(333, c.y_after_fall - 50.0);
    queue_random({0});
    update_draw_frame(hen);

    EXPECT_EQ(coins.empty(), c.removed);
    EXPECT_EQ(hen.target_scale, c.target_scale);
    // Drawn in the frame it goes, as well.
    EXPECT_EQ(fake::raylib.draws.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, DiscardTest,
    ::testing::Values(DiscardCase{"AtTheLineStays", 640.0, false, false, 1.0f},
                      DiscardCase{"PastTheLineGoes", 640.5, false, true, 1.0f},
                      DiscardCase{"AtTheLineOnTheHenIsCollected", 640.0, true, true, 3.0f},
                      DiscardCase{"PastTheLineOnTheHenIsDiscarded", 640.5, true, true, 1.0f}),
    [](const ::testing::TestParamInfo<DiscardCase>& info) { return std::string(info.param.name); });

TEST_F(FrameTest, DiscardLineFollowsTheScreenHeight) {
    fake::raylib.screen_height = 300;
    fake::raylib.frame_time = 0.25f;
    add_coin(900, 290.5);
    queue_random({0});
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
}

TEST_F(FrameTest, TwoRemovalsInARowSkipNoCoin) {
    fake::raylib.frame_time = 0.25f;
    add_coin(100, 700);              // below the line: discarded
    add_coin(333, 540);              // on the hen: collected
    Coin* last = add_coin(900, 100); // neither
    queue_random({0});
    update_draw_frame(hen);

    ASSERT_EQ(coins.size(), 1u);
    EXPECT_EQ(coins[0], last);
    EXPECT_EQ(last->y, 150.0);
    EXPECT_EQ(hen.target_scale, 3.0f);
    // All three drawn, oldest first, then the hen.
    const std::vector<fake::DrawCall>& draws = fake::raylib.draws;
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].dest.x, 84.0f);
    EXPECT_EQ(draws[1].dest.x, 317.0f);
    EXPECT_EQ(draws[2].dest.x, 884.0f);
    EXPECT_EQ(draws[3].texture.id, hen.textures[Idle].id);
}

TEST_F(FrameTest, EachCollectedCoinAddsTwo) {
    for (int i = 0; i < 3; i++) {
        add_coin(333, 590);
    }
    add_coin(340, 580);
    queue_random({0});
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 9.0f);
}

TEST_F(FrameTest, HenIsTestedBeforeItMoves) {
    // 0.1 s frames: a 20-pixel fall and a 16-pixel stride.
    fake::raylib.frame_time = 0.1f;
    hold({KEY_RIGHT});
    // Just right of the hen's box (x up to 341): the coin's left edge is at 341.5.
    add_coin(357.5, 570);
    queue_random({0});
    update_draw_frame(hen);
    EXPECT_EQ(coins.size(), 1u) << "collected by the hen's new position";
    EXPECT_GT(hen.x, 341.5);

    queue_random({0});
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 3.0f);
}

TEST_F(FrameTest, TallHenCollectsACoinInTheFrameItSpawns) {
    hen.x = 500;
    hen.scale = hen.target_scale = hen.growth_start_scale = 41.0f;
    queue_random({44, 500});
    update_draw_frame(hen);
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 43.0f);
    // Drawn once, at 40 plus one frame's fall, before it went.
    ASSERT_EQ(fake::raylib.draws.size(), 2u);
    EXPECT_EQ(fake::raylib.draws[0].dest.y, (float)(after_fall(40.0) - 16));
}
