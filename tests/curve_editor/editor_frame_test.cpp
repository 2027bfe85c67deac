// The editor's frame against the fake raylib: quitting asks once when edits would be lost, a
// save says how it went and keeps the edits when it fails, and the mouse drags and adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "curve_text.h"
#include "editor.h"
#include "editor_draw.h"
#include "fake_raylib.h"
#include "world/world.h"

namespace {

const char* const start_text = "0 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n";

class EditorFrame : public testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        std::string name = "/tmp/curve-editor-frame-XXXXXX";
        folder = mkdtemp(&name[0]);
        path = folder + "/Grow.curve";
        std::ofstream(path, std::ios::binary) << start_text;
        grow_curve.load_text(start_text);
        double x, y;
        preview_feet(x, y);
        editor = new Editor(path, path, grow_curve, anchors_of(grow_curve), start_text, x, y);
    }
    void TearDown() override {
        delete editor;
        for (const char* suffix : {"", "~"}) {
            std::remove((path + suffix).c_str());
        }
        rmdir(folder.c_str());
    }

    // One frame with these keys pressed (and Control held with `control`), and with a close
    // request (Escape or the window's button) when `close`.
    void frame(std::set<int> pressed = {}, bool control = false, bool close = false) {
        fake::raylib.keys_pressed = std::move(pressed);
        fake::raylib.keys_down = control ? std::set<int>{KEY_LEFT_CONTROL} : std::set<int>{};
        fake::raylib.frames_until_close = close ? 0 : 1;
        fake::raylib.texts.clear();
        editor_frame(*editor);
        fake::raylib.keys_pressed.clear();
        fake::raylib.mouse_delta = Vector2{0.0f, 0.0f};
        fake::raylib.buttons_pressed.clear();
    }
    bool drew(const std::string& text) const {
        const auto& texts = fake::raylib.texts;
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::string file() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string folder;
    std::string path;
    Editor* editor = nullptr;
};

// How many close requests end the editor after each way of leaving edits behind.
TEST_F(EditorFrame, QuitAsksOnceOnlyWhenEditsWouldBeLost) {
    struct Case {
        const char* name;
        std::vector<std::set<int>> keys;
        int closes_to_quit;
    };
    const Case cases[] = {
        {"nothing changed", {}, 1},
        {"a nudge", {{KEY_TAB}, {KEY_UP}}, 2},
        {"a nudge undone", {{KEY_TAB}, {KEY_UP}, {KEY_Z}}, 1},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const std::set<int>& keys : c.keys) {
            frame(keys, keys.count(KEY_Z) > 0);
        }
        int closes = 0;
        while (!editor->quit && closes < 5) {
            frame({}, false, true);
            ++closes;
            if (!editor->quit) {
                EXPECT_TRUE(drew(unsaved_prompt)) << c.name;
                // The window stays open between the two: frames go on.
                frame();
                EXPECT_FALSE(editor->quit) << c.name;
            }
        }
        EXPECT_EQ(closes, c.closes_to_quit) << c.name;
        EXPECT_EQ(file(), start_text) << c.name;
    }
}

TEST_F(EditorFrame, AnEditAfterThePromptAsksAgain) {
    frame({KEY_TAB});
    frame({KEY_UP});
    frame({}, false, true);
    EXPECT_TRUE(editor->quit_armed);
    frame({KEY_UP});
    EXPECT_FALSE(editor->quit_armed);
    frame({}, false, true);
    EXPECT_FALSE(editor->quit);
}

TEST_F(EditorFrame, SaveWritesTheCurveAndThenQuitsAtOnce) {
    frame({KEY_TAB});
    frame({KEY_UP});
    frame({KEY_S}, true);
    EXPECT_EQ(file(), "0 0.01 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n");
    std::ifstream backup(path + "~", std::ios::binary);
    std::stringstream old;
    old << backup.rdbuf();
    EXPECT_EQ(old.str(), start_text);
    EXPECT_TRUE(drew("Saved " + path));
    frame({}, false, true);
    EXPECT_TRUE(editor->quit);
}

TEST_F(EditorFrame, AFailedSaveSaysWhyAndKeepsTheEdits) {
    editor->path = folder + "/no-such-folder/Grow.curve";
    frame({KEY_TAB});
    frame({KEY_UP});
    frame({KEY_S}, true);
    EXPECT_TRUE(editor->message_is_error);
    EXPECT_EQ(editor->message.rfind("Could not save", 0), 0u) << editor->message;
    EXPECT_TRUE(editor->model.unsaved());
    EXPECT_EQ(curve_text(editor->model.anchors),
              "0 0.01 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n");
    // The edits are still there to save elsewhere, so quitting still asks.
    frame({}, false, true);
    EXPECT_FALSE(editor->quit);
}

TEST_F(EditorFrame, TheMouseDragsAPointAndAddsAnAnchorWhereItPoints) {
    frame();
    double x, y;
    editor->model.position(PointRef{2, Part::Middle}, x, y);
    // Press on the last anchor, move up 20 pixels over two frames, let go.
    fake::raylib.mouse = Vector2{editor->view.screen_x(x) + 2.0f, editor->view.screen_y(y) - 1.0f};
    fake::raylib.buttons_pressed = {MOUSE_BUTTON_LEFT};
    fake::raylib.buttons_down = {MOUSE_BUTTON_LEFT};
    frame();
    for (int i = 0; i < 2; ++i) {
        fake::raylib.mouse.y -= 10.0f;
        fake::raylib.mouse_delta = Vector2{0.0f, -10.0f};
        frame();
    }
    fake::raylib.buttons_down.clear();
    frame();
    // Let go, it stays under the mouse: the view that showed the drag is kept.
    frame();
    double after_x, after_y;
    editor->model.position(PointRef{2, Part::Middle}, after_x, after_y);
    EXPECT_NEAR(editor->view.screen_x(after_x), fake::raylib.mouse.x - 2.0f, 0.01);
    EXPECT_NEAR(editor->view.screen_y(after_y), fake::raylib.mouse.y + 1.0f, 0.01);
    const Anchor& last = editor->model.anchors.back();
    EXPECT_EQ(last.middle.x, 1.0f);
    EXPECT_NEAR(last.middle.y, y + 20.0 * (editor->view.y1 - editor->view.y0) / plot_height, 1e-5);
    // The whole drag is one change.
    frame({KEY_Z}, true);
    EXPECT_EQ(curve_text(editor->model.anchors), start_text);

    // A with the mouse over p = 0.25 splits the first segment there.
    fake::raylib.mouse = Vector2{editor->view.screen_x(0.25), 300.0f};
    frame({KEY_A});
    ASSERT_EQ(editor->model.anchors.size(), 4u);
    EXPECT_EQ(editor->model.selection.anchor, 1);
}

} // namespace
