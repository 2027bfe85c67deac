#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "game/player.h"
#include "game_fixture.h"
#include "one_update.h"

// The hen steered from the keyboard and the first gamepad together: the same state machine,
// whichever of them holds what.
class ControlsTest : public GameTest {
  protected:
    Player make_hen() { return Player(333.0, 590.0); }

    static fake::Gamepad& first_pad() { return fake::raylib.gamepads[0]; }
};

const int a_button = GAMEPAD_BUTTON_RIGHT_FACE_DOWN;
const int dpad_right = GAMEPAD_BUTTON_LEFT_FACE_RIGHT;
const int dpad_left = GAMEPAD_BUTTON_LEFT_FACE_LEFT;
const int stick_x = GAMEPAD_AXIS_LEFT_X;
const int stick_y = GAMEPAD_AXIS_LEFT_Y;

// The smallest push past the dead zone, either way.
const float past_half = std::nextafter(0.5f, 1.0f);

// One update from a state with keys held and the first pad's slot as given (one_update.h).
struct PadCase {
    const char* name;
    PlayerState from;
    double timer;
    bool facing_right;
    std::set<int> keys;
    bool pad_connected;
    std::set<int> buttons;
    std::map<int, float> axes;
    PlayerState to;
    bool timer_reset;
    int stride; // -1, 0 or +1 strides
    bool facing_after;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.name;
}

class PadTableTest : public ControlsTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(PadTableTest, OneUpdate) {
    const PadCase& c = GetParam();
    fake::raylib.keys_down = c.keys;
    first_pad() = fake::Gamepad{c.pad_connected, c.buttons, c.axes};
    expect_one_update(
        {c.from, c.timer, c.facing_right, c.to, c.timer_reset, c.stride, c.facing_after});
}

const int space = KEY_SPACE, right = KEY_RIGHT, left = KEY_LEFT;
const PlayerState run = PlayerState::Run;
const float nan_value = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, PadTableTest,
    ::testing::Values(
        // The pad alone does what the keys do.
        PadCase{"ButtonPunches", Idle, 2.0, true, {}, true, {a_button}, {}, Punch, true, 0, true},
        PadCase{"DpadRightRuns", Idle, 2.0, false, {}, true, {dpad_right}, {}, run, true, +1, true},
        PadCase{"DpadLeftRuns", Idle, 2.0, true, {}, true, {dpad_left}, {}, run, true, -1, false},
        PadCase{
            "DpadKeepsARunGoing", run, 2.0, true, {}, true, {dpad_left}, {}, run, false, -1, false},
        PadCase{"StickRightRuns",
                Idle,
                2.0,
                false,
                {},
                true,
                {},
                {{stick_x, 1.0f}},
                run,
                true,
                +1,
                true},
        PadCase{"StickLeftRuns",
                Idle,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_x, -1.0f}},
                run,
                true,
                -1,
                false},
        // The stick is a direction: just past half way walks at the one speed, half way does
        // not walk, on both sides; a stick let back inside the dead zone ends a run.
        PadCase{"StickJustPastHalfRight",
                Idle,
                2.0,
                false,
                {},
                true,
                {},
                {{stick_x, past_half}},
                run,
                true,
                +1,
                true},
        PadCase{"StickJustPastHalfLeft",
                Idle,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_x, -past_half}},
                run,
                true,
                -1,
                false},
        PadCase{"StickAtHalfRightStands",
                Idle,
                2.0,
                false,
                {},
                true,
                {},
                {{stick_x, 0.5f}},
                Idle,
                false,
                0,
                false},
        PadCase{"StickAtHalfLeftStands",
                Idle,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_x, -0.5f}},
                Idle,
                false,
                0,
                true},
        PadCase{"StickBackInsideStopsARun",
                run,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_x, 0.3f}},
                Idle,
                true,
                0,
                true},
        // Up and down on the stick, other buttons and the right stick do nothing, nor does a
        // reading that is no number.
        PadCase{"StickYIgnored",
                Idle,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_y, 1.0f}},
                Idle,
                false,
                0,
                true},
        PadCase{"OtherControlsIgnored",
                Idle,
                2.0,
                true,
                {},
                true,
                {GAMEPAD_BUTTON_LEFT_FACE_UP, GAMEPAD_BUTTON_LEFT_FACE_DOWN,
                 GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, GAMEPAD_BUTTON_RIGHT_FACE_UP,
                 GAMEPAD_BUTTON_RIGHT_FACE_LEFT},
                {{GAMEPAD_AXIS_RIGHT_X, 1.0f}},
                Idle,
                false,
                0,
                true},
        PadCase{"StickNaNStands",
                Idle,
                2.0,
                true,
                {},
                true,
                {},
                {{stick_x, nan_value}},
                Idle,
                false,
                0,
                true},
        // A punch wins over walking, from either.
        PadCase{"ButtonWinsOverDpad",
                Idle,
                2.0,
                false,
                {},
                true,
                {a_button, dpad_right},
                {},
                Punch,
                true,
                0,
                false},
        PadCase{"ButtonWinsOverRightKey",
                run,
                2.0,
                true,
                {right},
                true,
                {a_button},
                {},
                Punch,
                true,
                0,
                true},
        PadCase{"SpaceWinsOverStick",
                run,
                2.0,
                false,
                {space},
                true,
                {},
                {{stick_x, -1.0f}},
                Punch,
                true,
                0,
                false},
        // Right wins over left, whichever of them holds which.
        PadCase{"DpadBothGoRight",
                Idle,
                2.0,
                false,
                {},
                true,
                {dpad_left, dpad_right},
                {},
                run,
                true,
                +1,
                true},
        PadCase{"RightKeyWinsOverDpadLeft",
                Idle,
                2.0,
                false,
                {right},
                true,
                {dpad_left},
                {},
                run,
                true,
                +1,
                true},
        PadCase{"DpadRightWinsOverLeftKey",
                run,
                2.0,
                false,
                {left},
                true,
                {dpad_right},
                {},
                run,
                false,
                +1,
                true},
        PadCase{"StickRightWinsOverDpadLeft",
                Idle,
                2.0,
                false,
                {},
                true,
                {dpad_left},
                {{stick_x, 1.0f}},
                run,
                true,
                +1,
                true},
        PadCase{"DpadRightWinsOverStickLeft",
                Idle,
                2.0,
                false,
                {},
                true,
                {dpad_right},
                {{stick_x, -1.0f}},
                run,
                true,
                +1,
                true},
        // A punch is neither steered nor cut short by the pad.
        PadCase{"PunchIgnoresThePad",
                Punch,
                6.5,
                false,
                {},
                true,
                {a_button, dpad_right},
                {{stick_x, 1.0f}},
                Punch,
                false,
                0,
                false},
        PadCase{"PunchEndsWithThePadHeld",
                Punch,
                7.5,
                true,
                {},
                true,
                {dpad_left},
                {{stick_x, -1.0f}},
                Idle,
                true,
                0,
                true},
        // A pad that is not connected holds nothing, whatever it held when it went away.
        PadCase{"UnpluggedPadHoldsNothing",
                Idle,
                2.0,
                true,
                {},
                false,
                {a_button, dpad_left},
                {{stick_x, -1.0f}},
                Idle,
                false,
                0,
                true},
        PadCase{"UnpluggedPadStopsARun",
                run,
                2.0,
                true,
                {},
                false,
                {dpad_right},
                {{stick_x, 1.0f}},
                Idle,
                true,
                0,
                true},
        PadCase{"UnpluggedPadLeavesTheKeys",
                Idle,
                2.0,
                true,
                {left},
                false,
                {a_button},
                {},
                run,
                true,
                -1,
                false}),
    [](const ::testing::TestParamInfo<PadCase>& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, OnlyTheFirstPadSteers) {
    fake::raylib.frame_time = 0.1f;
    Player hen = make_hen();
    fake::raylib.gamepads[1] = fake::Gamepad{true, {a_button, dpad_left}, {{stick_x, -1.0f}}};
    hen.update();
    EXPECT_EQ(hen.state, Idle);
    EXPECT_EQ(hen.x, 333.0);
}

TEST_F(ControlsTest, PadUnpluggedMidWalkLeavesNothingHeld) {
    fake::raylib.frame_time = sixtieth;
    Player hen = make_hen();
    first_pad() = fake::Gamepad{true, {dpad_right}, {}};
    for (int i = 0; i < 30; i++) {
        hen.update();
    }
    ASSERT_EQ(hen.state, PlayerState::Run);
    double walked_to = hen.x;

    // Gone with the d-pad still down: the hen stops on that update, and stays stopped.
    first_pad().connected = false;
    for (int i = 0; i < 30; i++) {
        hen.update();
        EXPECT_EQ(hen.state, Idle) << "update " << i;
        EXPECT_EQ(hen.x, walked_to);
    }

    // Back with nothing held, then held again: it walks as before.
    first_pad() = fake::Gamepad{true, {}, {}};
    hen.update();
    EXPECT_EQ(hen.state, Idle);
    first_pad().axes[stick_x] = -0.9f;
    hen.update();
    EXPECT_EQ(hen.state, PlayerState::Run);
    EXPECT_EQ(hen.x, walked_to - (double)sixtieth * 160.0);
    EXPECT_FALSE(hen.facing_right);
}

TEST_F(ControlsTest, PadUnpluggedMidPunchLetsThePunchFinish) {
    fake::raylib.frame_time = sixtieth;
    Player hen = make_hen();
    first_pad() = fake::Gamepad{true, {a_button}, {}};
    hen.update();
    ASSERT_EQ(hen.state, Punch);
    first_pad().connected = false;
    int updates = 0;
    while (hen.state == Punch && updates < 100) {
        hen.update();
        updates++;
    }
    // The same 48 updates as a tap of Space, and no second punch after it.
    EXPECT_EQ(updates, 48);
    hen.update();
    EXPECT_EQ(hen.state, Idle);
}

// What the hen does, update by update, under a script of keys: the frame time changes as a
// browser's would, and the keys cover every combination the state machine tells apart.
struct Step {
    PlayerState state;
    double x;
    double frame_timer;
    bool facing_right;

    bool operator==(const Step& o) const {
        return state == o.state && x == o.x && frame_timer == o.frame_timer &&
               facing_right == o.facing_right;
    }
};

static std::vector<Step> play_key_script(Player& hen) {
    const std::vector<std::set<int>> key_sets = {
        {}, {KEY_RIGHT}, {KEY_LEFT}, {KEY_RIGHT, KEY_LEFT}, {KEY_SPACE}, {KEY_SPACE, KEY_LEFT}};
    const float frame_times[] = {1.0f / 60.0f, 1.0f / 30.0f, 0.0f, 1.0f / 144.0f};
    std::vector<Step> steps;
    for (int i = 0; i < 600; i++) {
        fake::raylib.keys_down = key_sets[(i / 7 + i / 50) % key_sets.size()];
        fake::raylib.frame_time = frame_times[(i / 3) % 4];
        hen.update();
        steps.push_back(Step{hen.state, hen.x, hen.frame_timer, hen.facing_right});
    }
    return steps;
}

TEST_F(ControlsTest, APadAtRestOrUnpluggedChangesNoMove) {
    // The same key script with no pad, with a pad connected and at rest, and with one unplugged
    // while it held everything: the same states, positions, clocks and facings to the bit.
    std::map<std::string, fake::Gamepad> pads = {
        {"no pad", fake::Gamepad{}},
        {"a pad at rest", fake::Gamepad{true, {}, {{stick_x, 0.5f}, {stick_y, -1.0f}}}},
        {"an unplugged pad",
         fake::Gamepad{false, {a_button, dpad_left, dpad_right}, {{stick_x, -1.0f}}}},
    };
    std::map<std::string, std::vector<Step>> runs;
    for (const auto& [name, pad] : pads) {
        fake::reset();
        first_pad() = pad;
        Player hen = make_hen();
        runs[name] = play_key_script(hen);
    }
    const std::vector<Step>& keys_only = runs["no pad"];
    // The script reaches every state, both ways.
    std::set<PlayerState> states;
    std::set<bool> facings;
    for (const Step& step : keys_only) {
        states.insert(step.state);
        facings.insert(step.facing_right);
    }
    EXPECT_EQ(states.size(), 3u);
    EXPECT_EQ(facings.size(), 2u);
    for (const auto& [name, steps] : runs) {
        EXPECT_TRUE(steps == keys_only) << name << " moved the hen differently";
    }
}
