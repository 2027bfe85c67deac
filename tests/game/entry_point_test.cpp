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

// What one run of 170 frames printed and drew: Space held throughout, and a coin right above
// the hen in the first frame and none after it, which reaches the hen after about 2.6 s.
struct GameRun {
    std::string printed;
    std::vector<fake::DrawCall> drawn;
    std::vector<std::string> sounds_played;
};

static GameRun run_170_frames(bool audio_device_works, const fake::Gamepad& first_pad) {
    fake::reset();
    grow_curve.clear();
    texture_cache.clear();
    for (Coin* coin : coins) {
        delete coin;
    }
    coins.clear();
    fake::raylib.audio_device_works = audio_device_works;
    fake::raylib.gamepads[0] = first_pad;
    fake::raylib.frames_until_close = 170;
    fake::raylib.random_values = {44, 333};
    fake::raylib.random_values.insert(fake::raylib.random_values.end(), 169, 0);
    fake::raylib.keys_down = {KEY_SPACE};
    StdoutCapture capture;
    EXPECT_EQ(vorrindel_main(), 0);
    GameRun run{capture.text(), fake::raylib.draws, fake::raylib.sounds_played};
    EXPECT_FALSE(fake::raylib.window_open);
    EXPECT_FALSE(fake::raylib.audio_open);
    return run;
}

// Neither the sound nor a gamepad that holds nothing changes what the player sees or the game
// prints: with a device and without, with no pad, a pad at rest or one unplugged while it held
// everything, the same frames draw the same things (a coin spawned, punches thrown, the coin
// collected) and the same lines are printed.
TEST_F(EntryPointTest, WithoutASoundDeviceOrAPadTheGameRunsAndPrintsTheSame) {
    const int a = GAMEPAD_BUTTON_RIGHT_FACE_DOWN, right = GAMEPAD_BUTTON_LEFT_FACE_RIGHT;
    struct Variant {
        const char* name;
        bool audio_device_works;
        fake::Gamepad first_pad;
    };
    const Variant variants[] = {
        {"no sound device", false, {}},
        {"a pad at rest", true, {true, {}, {{GAMEPAD_AXIS_LEFT_X, 0.5f}}}},
        {"no sound device and an unplugged pad",
         false,
         {false, {a, right}, {{GAMEPAD_AXIS_LEFT_X, 1.0f}}}},
    };
    GameRun baseline = run_170_frames(true, fake::Gamepad{});
    // With the device, each of the four punches of Space held swished, and the coin chimed.
    EXPECT_EQ(baseline.sounds_played,
              (std::vector<std::string>{"swish.wav", "swish.wav", "swish.wav", "swish.wav",
                                        "chime.wav"}));
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        GameRun run = run_170_frames(variant.audio_device_works, variant.first_pad);
        EXPECT_EQ(run.printed, baseline.printed);
        ASSERT_EQ(run.drawn.size(), baseline.drawn.size());
        for (size_t i = 0; i < run.drawn.size(); i++) {
            EXPECT_EQ(run.drawn[i].texture.id, baseline.drawn[i].texture.id) << "draw " << i;
            EXPECT_TRUE(same_rect(run.drawn[i].source, baseline.drawn[i].source)) << "draw " << i;
            EXPECT_TRUE(same_rect(run.drawn[i].dest, baseline.drawn[i].dest)) << "draw " << i;
        }
    }
    delete_coins();
}
