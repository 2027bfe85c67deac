#include "frame.h"
#include "game/player.h"
#include "game/sound.h"
#include "game_fixture.h"

// The hen where main puts it, with the sound opened as main opens it.
class SoundTest : public GameTest {
  protected:
    Player hen{333.0, 590.0};

    void SetUp() override {
        GameTest::SetUp();
        open_sound();
        fake::raylib.calls.clear();
    }

    // A coin placed by hand on the hen's feet, with the game's sheet and sizes.
    static void add_coin_on_hen() { coins.push_back(new Coin(333, 590, "coin.png", 16.0, 5.0, 2.0f)); }

    // One frame, with no coin spawning.
    void frame() {
        fake::raylib.random_values.push_back(0);
        update_draw_frame(hen);
        fake::raylib.keys_pressed.clear();
    }

    static const std::vector<std::string>& played() { return fake::raylib.sounds_played; }
    static std::vector<std::string> times(int count, const std::string& name) {
        return std::vector<std::string>(count, name);
    }
};

TEST_F(SoundTest, OpeningLoadsBothSoundsAndClosingUnloadsThem) {
    EXPECT_TRUE(sounds.loaded);
    EXPECT_EQ(fake::raylib.sounds_loaded, (std::vector<std::string>{"chime.wav", "swish.wav"}));
    EXPECT_TRUE(played().empty()) << "nothing plays at start-up";

    close_sound();
    EXPECT_EQ(fake::raylib.aliases_unloaded, chime_voices - 1);
    EXPECT_EQ(fake::raylib.sounds_unloaded, 2);
    // The sounds go before the device that plays them.
    EXPECT_EQ(fake::calls_among({"UnloadSound", "UnloadSoundAlias", "CloseAudioDevice"}).back(),
              "CloseAudioDevice");
    EXPECT_FALSE(fake::raylib.audio_open);
    EXPECT_FALSE(sounds.loaded);
}

TEST_F(SoundTest, EveryCollectedCoinChimesAStandingHensToo) {
    add_coin_on_hen();
    frame();
    EXPECT_EQ(hen.state, Idle);
    EXPECT_EQ(played(), times(1, "chime.wav"));

    // Three at once ring three chimes, each on a voice of its own, so none cuts another off.
    for (int i = 0; i < 3; i++) {
        add_coin_on_hen();
    }
    frame();
    EXPECT_EQ(played(), times(4, "chime.wav"));
    const std::vector<const void*>& voices = fake::raylib.voices_played;
    std::set<const void*> distinct(voices.begin(), voices.end());
    EXPECT_EQ(distinct.size(), 4u);

    // A fifth takes the first voice again.
    add_coin_on_hen();
    frame();
    EXPECT_EQ(fake::raylib.voices_played.back(), fake::raylib.voices_played.front());
}

TEST_F(SoundTest, ACoinFallingOutOfTheWindowOverTheHenDoesNotChime) {
    // Below the discard line while overlapping a tall hen: thrown away without growth.
    hen.scale = hen.target_scale = hen.growth_start_scale = 20.0f;
    coins.push_back(new Coin(333, 650, "coin.png", 16.0, 5.0, 2.0f));
    frame();
    EXPECT_TRUE(coins.empty());
    EXPECT_TRUE(played().empty());
}

TEST_F(SoundTest, OneSwishPerPunchStartNoneWhileItGoesOn) {
    // A punch from standing, held through the whole punch (eight frames at 10 a second):
    // one swish; held on, the next punch starts and swishes once more.
    hold({KEY_SPACE});
    frame();
    EXPECT_EQ(hen.state, Punch);
    EXPECT_EQ(played(), times(1, "swish.wav"));
    int frames = 1;
    while (hen.state == Punch) {
        frame();
        frames++;
    }
    EXPECT_EQ(played(), times(1, "swish.wav")) << "after " << frames << " frames of the punch";
    frame();
    EXPECT_EQ(hen.state, Punch);
    EXPECT_EQ(played(), times(2, "swish.wav"));

    // From a run, too.
    hen.state = Idle;
    hold({KEY_RIGHT});
    frame();
    ASSERT_EQ(hen.state, PlayerState::Run);
    hold({KEY_SPACE, KEY_RIGHT});
    frame();
    EXPECT_EQ(hen.state, Punch);
    EXPECT_EQ(played(), times(3, "swish.wav"));
}

TEST_F(SoundTest, WalkingMakesNoSound) {
    hold({KEY_LEFT});
    for (int i = 0; i < 30; i++) {
        frame();
    }
    hold({KEY_RIGHT});
    for (int i = 0; i < 30; i++) {
        frame();
    }
    EXPECT_TRUE(played().empty());
}

TEST_F(SoundTest, MMutesOnThePressAndUnmutesOnTheNext) {
    // Held without a press (as from the frame after it was pressed), M changes nothing.
    hold({KEY_M});
    frame();
    EXPECT_FALSE(sounds.muted);

    // Pressed in the frame a coin is collected and a punch starts: both are already silent.
    fake::raylib.keys_pressed = {KEY_M};
    hold({KEY_M, KEY_SPACE});
    add_coin_on_hen();
    frame();
    EXPECT_TRUE(sounds.muted);
    EXPECT_EQ(hen.state, Punch);
    EXPECT_TRUE(played().empty());

    // Held on: still muted.
    for (int i = 0; i < 10; i++) {
        frame();
    }
    EXPECT_TRUE(sounds.muted);

    fake::raylib.keys_pressed = {KEY_M};
    add_coin_on_hen();
    frame();
    EXPECT_FALSE(sounds.muted);
    EXPECT_EQ(played(), times(1, "chime.wav"));
}

TEST_F(SoundTest, MIsAskedOnceAFrame) {
    for (int i = 0; i < 3; i++) {
        frame();
    }
    EXPECT_EQ(fake::raylib.keys_pressed_asked, (std::vector<int>{KEY_M, KEY_M, KEY_M}));
}

// The sound without a device, and with a file that cannot be read.
class SoundOffTest : public GameTest {
  protected:
    Player hen{333.0, 590.0};

    void play_a_coin_and_a_punch() {
        coins.push_back(new Coin(333, 590, "coin.png", 16.0, 5.0, 2.0f));
        hold({KEY_SPACE});
        fake::raylib.random_values.push_back(0);
        update_draw_frame(hen);
    }
};

TEST_F(SoundOffTest, WithoutADeviceNothingIsLoadedPlayedOrClosed) {
    fake::raylib.audio_device_works = false;
    open_sound();
    play_a_coin_and_a_punch();
    close_sound();

    EXPECT_FALSE(sounds.loaded);
    EXPECT_TRUE(fake::raylib.sounds_loaded.empty());
    EXPECT_EQ(fake::calls_among({"LoadSound", "LoadSoundAlias", "PlaySound", "UnloadSound",
                                 "UnloadSoundAlias", "CloseAudioDevice"}),
              std::vector<std::string>{});
    // The game plays on: the coin is collected and the punch starts.
    EXPECT_TRUE(coins.empty());
    EXPECT_EQ(hen.target_scale, 3.0f);
    EXPECT_EQ(hen.state, Punch);
}

TEST_F(SoundOffTest, NothingPlaysBeforeTheSoundIsOpened) {
    // As on the page before the player's first gesture.
    play_a_coin_and_a_punch();
    EXPECT_EQ(fake::calls_among({"InitAudioDevice", "LoadSound", "PlaySound"}),
              std::vector<std::string>{});
}

TEST_F(SoundOffTest, AMissingChimeLeavesTheSwish) {
    // An alias of an empty sound would crash raylib (the fake aborts on it).
    fake::raylib.sound_files = {"swish.wav"};
    open_sound();
    play_a_coin_and_a_punch();
    EXPECT_EQ(fake::raylib.sounds_played, (std::vector<std::string>{"swish.wav"}));
    close_sound();
    EXPECT_FALSE(fake::raylib.audio_open);
}

TEST_F(SoundTest, MutingStopsWhatStillRings) {
    add_coin_on_hen();
    hold({KEY_SPACE});
    frame();
    ASSERT_EQ(played().size(), 2u);

    // Every voice stops on muting, the ringing chime's and the swish's among them; unmuting
    // starts nothing again.
    fake::raylib.keys_pressed = {KEY_M};
    frame();
    std::set<const void*> stopped(fake::raylib.voices_stopped.begin(),
                                  fake::raylib.voices_stopped.end());
    EXPECT_EQ(stopped.size(), (size_t)chime_voices + 1);
    for (const void* voice : fake::raylib.voices_played) {
        EXPECT_EQ(stopped.count(voice), 1u);
    }
    fake::raylib.keys_pressed = {KEY_M};
    frame();
    EXPECT_FALSE(sounds.muted);
    EXPECT_EQ(fake::raylib.voices_stopped.size(), (size_t)chime_voices + 1);
    EXPECT_EQ(played().size(), 2u);
}
