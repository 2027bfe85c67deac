// The entry point, run against the fake raylib for a few frames.
#define main vorrindel_main
#include "main_desktop.cpp"
#undef main

#include "game_fixture.h"
#include "stdout_capture.h"

class EntryPointTest : public GameTest {};

TEST_F(EntryPointTest, OpensLoadsRunsAndCloses) {
    fake::raylib.frames_until_close = 2;
    fake::raylib.random_values = {0, 0};

    // Caught at std::cout itself, where the game writes: redirecting the file descriptor does
    // not reach a WebAssembly program's output.
    StdoutCapture capture;
    int result = vorrindel_main();
    std::string out = capture.text();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(fake::raylib.window_width, 1000);
    EXPECT_EQ(fake::raylib.window_height, 600);
    EXPECT_EQ(fake::raylib.window_title, "Vorrindel");
    EXPECT_EQ(fake::raylib.target_fps, 60);
    EXPECT_FALSE(fake::raylib.window_open);
    EXPECT_EQ(out.rfind("Loading Curve: Grow.curve\n", 0), 0u) << out;

    // Window, pacing, the hen's sheets, the sound, two frames, then the question that ends it,
    // the sound's end and the window's close.
    std::vector<std::string> want = {"InitWindow", "SetTargetFPS",    "LoadImage", "LoadImage",
                                     "LoadImage",  "InitAudioDevice", "LoadSound", "LoadSound"};
    for (int frame = 0; frame < 2; frame++) {
        want.insert(want.end(), {"WindowShouldClose", "BeginDrawing", "EndDrawing"});
    }
    want.insert(want.end(), {"WindowShouldClose", "UnloadSound", "UnloadSound", "CloseAudioDevice",
                             "CloseWindow"});
    EXPECT_EQ(fake::calls_among({"InitWindow", "SetTargetFPS", "LoadImage", "WindowShouldClose",
                                 "BeginDrawing", "EndDrawing", "CloseWindow", "InitAudioDevice",
                                 "LoadSound", "UnloadSound", "CloseAudioDevice"}),
              want);

    // The hen starts a third of the way across, 10 above the bottom.
    ASSERT_EQ(fake::raylib.draws.size(), 2u);
    EXPECT_TRUE(same_rect(fake::raylib.draws[0].dest, {317, 558, 32, 32}));
}

// The sound changes nothing the player sees or the game prints: with a device and without,
// the same frames draw the same things (a coin spawned, a punch thrown, the coin collected)
// and the same lines are printed.
TEST_F(EntryPointTest, WithoutASoundDeviceTheGameRunsAndPrintsTheSame) {
    std::string printed[2];
    std::vector<fake::DrawCall> drawn[2];
    for (int works = 0; works < 2; works++) {
        fake::reset();
        grow_curve.clear();
        texture_cache.clear();
        delete_coins();
        fake::raylib.audio_device_works = works == 1;
        fake::raylib.frames_until_close = 170;
        // A coin right above the hen in the first frame, none after it: it reaches the hen after
        // about 2.6 s.
        fake::raylib.random_values = {44, 333};
        fake::raylib.random_values.insert(fake::raylib.random_values.end(), 169, 0);
        fake::raylib.keys_down = {KEY_SPACE};
        StdoutCapture capture;
        EXPECT_EQ(vorrindel_main(), 0);
        printed[works] = capture.text();
        drawn[works] = fake::raylib.draws;
        EXPECT_FALSE(fake::raylib.window_open);
        EXPECT_FALSE(fake::raylib.audio_open);
        delete_coins();
    }
    EXPECT_EQ(printed[0], printed[1]);
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (size_t i = 0; i < drawn[0].size(); i++) {
        EXPECT_EQ(drawn[0][i].texture.id, drawn[1][i].texture.id) << "draw " << i;
        EXPECT_TRUE(same_rect(drawn[0][i].source, drawn[1][i].source)) << "draw " << i;
        EXPECT_TRUE(same_rect(drawn[0][i].dest, drawn[1][i].dest)) << "draw " << i;
    }
    // With the device, each of the four punches of Space held swished, and the coin chimed.
    EXPECT_EQ(fake::raylib.sounds_played,
              (std::vector<std::string>{"swish.wav", "swish.wav", "swish.wav", "swish.wav",
                                        "chime.wav"}));
}
