#include <cstring>

#include "game/coin.h"
#include "game_fixture.h"

// One name pointer for the coins of a test, as the game has.
static const char* const sheet = "coin.png";

class CoinTest : public GameTest {};

TEST_F(CoinTest, ConstructionStoresFieldsAndTruncatesFrameSize) {
    Coin coin(12.5, 40.0, sheet, 16.9, 5.0, 2.0f);
    EXPECT_EQ(coin.x, 12.5);
    EXPECT_EQ(coin.y, 40.0);
    EXPECT_EQ(coin.frame_timer, 0.0);
    EXPECT_EQ(coin.frame_size, 16);
    EXPECT_EQ(coin.frame_rate, 5.0);
    EXPECT_EQ(coin.scale, 2.0f);
}

TEST_F(CoinTest, RectIsTheSquareCentredOnTheCoin) {
    EXPECT_TRUE(same_rect(Coin(100, 200, sheet, 16, 5, 2).get_rect(), {84, 184, 32, 32}));
    EXPECT_TRUE(
        same_rect(Coin(0.25, -3.5, sheet, 16, 5, 1.5f).get_rect(), {-11.75f, -15.5f, 24, 24}));
    // The difference is rounded to float once: 1e8 + 0.3 is not a float, its rounding is.
    EXPECT_TRUE(same_rect(Coin(1e8 + 0.3, 0, sheet, 16, 5, 2).get_rect(),
                          {(float)(1e8 + 0.3 - 16.0), -16, 32, 32}));
}

TEST_F(CoinTest, FirstCoinLoadsTheSheetOnceThroughAnImage) {
    const char* name = sheet;
    Coin first(0, 0, name, 16, 5, 2);
    ASSERT_EQ(texture_cache.size(), 1u);
    EXPECT_EQ(texture_cache.begin()->first, name);
    EXPECT_EQ(texture_cache[name].id, fake::raylib.textures_made.at(0).id);
    EXPECT_EQ(fake::raylib.images_loaded, std::vector<std::string>{"coin.png"});
    EXPECT_EQ(fake::calls_among({"LoadImage", "LoadTextureFromImage", "UnloadImage"}),
              (std::vector<std::string>{"LoadImage", "LoadTextureFromImage", "UnloadImage"}));

    // The same pointer reads no file and adds no entry.
    Coin second(50, 60, name, 16, 5, 2);
    EXPECT_EQ(texture_cache.size(), 1u);
    EXPECT_EQ(fake::raylib.images_loaded.size(), 1u);
    EXPECT_EQ(fake::raylib.textures_made.size(), 1u);
}

TEST_F(CoinTest, CacheIsKeyedByThePointerNotTheText) {
    // Not const: a constant array with the literal's text may share the literal's address.
    static char other_name[] = "coin.png";
    const char* name = "coin.png";
    ASSERT_NE((const void*)name, (const void*)other_name);

    Coin first(0, 0, name, 16, 5, 2);
    Coin second(0, 0, other_name, 16, 5, 2);
    EXPECT_EQ(texture_cache.size(), 2u);
    EXPECT_EQ(fake::raylib.images_loaded.size(), 2u);
    EXPECT_NE(texture_cache[name].id, texture_cache[other_name].id);
}

TEST_F(CoinTest, UnreadableSheetIsCachedAsTheEmptyTextureAndNotRetried) {
    fake::raylib.image_sizes.erase("coin.png");
    const char* name = "coin.png";
    Coin first(0, 0, name, 16, 5, 2);
    Coin second(0, 0, name, 16, 5, 2);
    EXPECT_EQ(fake::raylib.images_loaded.size(), 1u);
    EXPECT_EQ(texture_cache[name].id, 0u);

    // It still draws (nothing visible) like any other coin.
    second.draw();
    EXPECT_EQ(fake::raylib.draws.size(), 1u);
}

TEST_F(CoinTest, UpdateAdvancesTheClockByFrameTimeTimesRate) {
    Coin coin(0, 0, sheet, 16, 5, 2);
    fake::raylib.frame_time = 0.1f;
    coin.update();
    // The frame time is widened before the product: 0.1f is not 0.1.
    EXPECT_EQ(coin.frame_timer, (double)0.1f * 5.0);
    coin.update();
    EXPECT_EQ(coin.frame_timer, (double)0.1f * 5.0 + (double)0.1f * 5.0);
}

// The frame drawn is the integer part of the clock, never wrapped (the texture's repeating wrap
// brings a source x past the strip back into it).
struct CoinFrameCase {
    double frame_timer;
    float source_x;
};

void PrintTo(const CoinFrameCase& c, std::ostream* os) {
    *os << "timer " << c.frame_timer << " -> source x " << c.source_x;
}

class CoinFrameTest : public GameTest, public ::testing::WithParamInterface<CoinFrameCase> {};

TEST_P(CoinFrameTest, SourceRectangleFollowsTheClock) {
    Coin coin(100, 200, sheet, 16, 5, 2);
    coin.frame_timer = GetParam().frame_timer;
    coin.draw();
    ASSERT_EQ(fake::raylib.draws.size(), 1u);
    const fake::DrawCall& draw = last_draw();
    EXPECT_TRUE(same_rect(draw.source, {GetParam().source_x, 0, 16, 16}));
    EXPECT_TRUE(same_rect(draw.dest, {84, 184, 32, 32}));
    EXPECT_EQ(draw.texture.id, texture_cache[sheet].id);
    EXPECT_EQ(draw.origin.x, 0.0f);
    EXPECT_EQ(draw.origin.y, 0.0f);
    EXPECT_EQ(draw.rotation, 0.0f);
    EXPECT_EQ(draw.tint.r, 255);
    EXPECT_EQ(draw.tint.g, 255);
    EXPECT_EQ(draw.tint.b, 255);
    EXPECT_EQ(draw.tint.a, 255);
}

INSTANTIATE_TEST_SUITE_P(Clock, CoinFrameTest,
                         ::testing::Values(CoinFrameCase{0.0, 0}, CoinFrameCase{0.5, 0},
                                           CoinFrameCase{0.999, 0}, CoinFrameCase{1.0, 16},
                                           CoinFrameCase{2.99, 32}, CoinFrameCase{15.2, 240}));

TEST_F(CoinTest, DrawChangesNothing) {
    Coin coin(100, 200, sheet, 16, 5, 2);
    coin.frame_timer = 3.4;
    coin.draw();
    coin.draw();
    EXPECT_EQ(coin.x, 100.0);
    EXPECT_EQ(coin.y, 200.0);
    EXPECT_EQ(coin.frame_timer, 3.4);
    ASSERT_EQ(fake::raylib.draws.size(), 2u);
    EXPECT_TRUE(same_rect(fake::raylib.draws[0].source, fake::raylib.draws[1].source));
    EXPECT_TRUE(same_rect(fake::raylib.draws[0].dest, fake::raylib.draws[1].dest));
    EXPECT_EQ(texture_cache.size(), 1u);
}
