// The editor's model: which point Tab selects, what the nudges, adds, deletes, drags, undos and
// redos make of the anchors, and that the curve it keeps is the one the game loads from a save.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "curve/curve.h"
#include "curve_text.h"
#include "curve_bits.h"
#include "editor_model.h"
#include "float_bits.h"

namespace {

// Three anchors in x order, each handle a different value, so that a value moved to the wrong
// place shows in the text.
const char* const three = "0 0 0.1 0.2\n"
                          "-0.1 -0.1 0.5 0.5 0.1 0.1\n"
                          "-0.1 -0.2 1 1 0.1 0\n";

// One step of an edit sequence, as the keys and the mouse give them.
struct Op {
    // Nudge reads dx and dy, Add reads x and p, Drag reads ref and steps; the other kinds read
    // none of these fields, so the defaults stay unused there.
    enum Kind { Tab, ShiftTab, Nudge, Add, Delete, Undo, Redo, Drag } kind = Tab;
    float dx = 0.0f;
    float dy = 0.0f;
    double x = 0.0;
    float p = 0.0f;
    PointRef ref;
    // Positions in curve coordinates, not offsets from the step before: a path ending in {0.7,
    // 0.625} leaves the point at exactly (0.7, 0.625).
    std::vector<std::pair<double, double>> steps;
};

Op op(Op::Kind kind) {
    Op made;
    made.kind = kind;
    return made;
}
// With nothing selected, the first Tab takes the middle of anchor 0. The first anchor's left
// handle is not in the file and is skipped, so three anchors make 3 * 3 - 1 = 8 stops and the
// ninth Tab is back on the first.
Op tab() { return op(Op::Tab); }
Op shift_tab() { return op(Op::ShiftTab); }
// The step is added in float, so rounding adds up: six nudges of 0.1 take an anchor from x 0.5 to
// 1.1000001. That is past the neighbour at x 1, so the anchor's index goes from 1 to 2 and the
// selection must follow it.
Op nudge(float dx, float dy) {
    Op made = op(Op::Nudge);
    made.dx = dx;
    made.dy = dy;
    return made;
}
// x is where the anchor goes and p is where the curve is evaluated for its height, so a case must
// give two values that agree. On the curve from x 0 to 1 they are equal; a single anchor spans no
// range, and its case passes p = 0.
Op add(double x, float p) {
    Op made = op(Op::Add);
    made.x = x;
    made.p = p;
    return made;
}
// Takes the whole anchor even when one of its handles is selected. The selection then goes to the
// middle of the anchor that moved into its index, or of the new last one.
Op del() { return op(Op::Delete); }
// Brings back the selection from before the change as well as the anchors. Tab is not a change, so
// a sequence of four Tabs, two nudges and a delete has three steps to undo, and further undos do
// nothing.
Op undo() { return op(Op::Undo); }
Op redo() { return op(Op::Redo); }
Op drag(PointRef ref, std::vector<std::pair<double, double>> steps) {
    Op made = op(Op::Drag);
    made.ref = ref;
    made.steps = std::move(steps);
    return made;
}

// n must not be negative: the cast would turn it into a huge count.
std::vector<Op> times(int n, const Op& op) { return std::vector<Op>(static_cast<std::size_t>(n), op); }

// Joins sequences in the order they run. An operand of + cannot be a bare braced list, which is
// why the cases spell out std::vector<Op>{...} around single steps.
std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The selection of a model in which nothing has been selected yet. It stands before edit_cases
// because objects of one file are initialised in order and the cases copy it.
const PointRef none{};
PointRef at(int anchor, Part part) { return PointRef{anchor, part}; }

struct EditCase {
    const char* name;
    const char* start;
    std::vector<Op> ops;
    // The anchors afterwards, as a save writes them, and the selected point.
    const char* text;
    // The anchor index counts in the order after the edit, which can differ from the order in
    // start.
    PointRef selection;
};

// Goes through the game's own loader, so a case starts from the anchors the game would have, not
// from a parser of the test's own.
std::vector<Anchor> loaded(const std::string& text) {
    Curve curve;
    curve.load_text(text);
    return anchors_of(curve);
}

// The reason for a refused add or delete is dropped here: in these cases a refusal shows only as
// anchors and selection that did not change.
void run(EditorModel& model, const Op& op) {
    std::string why;
    switch (op.kind) {
    case Op::Tab: model.select_next(); break;
    case Op::ShiftTab: model.select_previous(); break;
    case Op::Nudge: model.nudge(op.dx, op.dy); break;
    case Op::Add: model.add_anchor(op.x, op.p, why); break;
    case Op::Delete: model.delete_selected(why); break;
    case Op::Undo: model.undo(); break;
    case Op::Redo: model.redo(); break;
    case Op::Drag:
        // Everything between begin_drag and end_drag counts as one change, so a single undo
        // returns to the state before the drag, however many steps it had.
        model.begin_drag(op.ref);
        for (const auto& step : op.steps) {
            model.drag_to(step.first, step.second);
        }
        model.end_drag();
        break;
    }
}

// The expected texts keep float rounding on purpose: ten additions of 0.01f give 0.09999999, not
// 0.1. An anchor that ends up first is written with four numbers, without its left handle, and one
// that stops being first gets "0 0" there.
const std::vector<EditCase> edit_cases = {
    {"first_tab_selects_the_first_anchor", three, {tab()}, three, at(0, Part::Middle)},
    {"tab_walks_right_handle_then_next_left_handle", three, times(4, tab()), three,
     at(1, Part::Middle)},
    {"tab_goes_round_after_the_last_point", three, times(9, tab()), three, at(0, Part::Middle)},
    {"first_shift_tab_selects_the_last_point", three, {shift_tab()}, three, at(2, Part::Right)},
    {"shift_tab_steps_back_over_the_first_anchor", three, {tab(), shift_tab()}, three,
     at(2, Part::Right)},
    {"up_ten_times_is_ten_float_additions", three, std::vector<Op>{tab()} + times(10, nudge(0.0f, 0.01f)),
     "0 0.09999999 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n",
     at(0, Part::Middle)},
    {"a_nudged_handle_moves_alone", three, {tab(), tab(), nudge(0.1f, 0.0f)},
     "0 0 0.2 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(0, Part::Right)},
    {"an_anchor_moves_with_its_handles", three, times(4, tab()) + std::vector<Op>{nudge(0.01f, 0.01f)},
     "0 0 0.1 0.2\n-0.1 -0.1 0.51 0.51 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"an_anchor_nudged_past_its_neighbour_goes_after_it", three,
     times(4, tab()) + times(6, nudge(0.1f, 0.0f)),
     "0 0 0.1 0.2\n-0.1 -0.2 1 1 0.1 0\n-0.1 -0.1 1.1000001 0.5 0.1 0.1\n", at(2, Part::Middle)},
    {"an_anchor_moved_first_loses_its_left_handle", three,
     times(4, tab()) + times(6, nudge(-0.1f, 0.0f)),
     "-0.09999999 0.5 0.1 0.1\n0 0 0 0 0.1 0.2\n-0.1 -0.2 1 1 0.1 0\n", at(0, Part::Middle)},
    {"an_anchor_reaching_its_neighbours_x_stays_before_it", "0 0 0 0\n0 0 0.5 0.5 0 0\n0 0 0.6 1 0 0\n",
     times(4, tab()) + times(2, nudge(0.05f, 0.0f)),
     "0 0 0 0\n0 0 0.6 0.5 0 0\n0 0 0.6 1 0 0\n", at(1, Part::Middle)},
    {"delete_removes_the_selected_anchor", three, times(4, tab()) + std::vector<Op>{del()},
     "0 0 0.1 0.2\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"delete_of_a_handle_removes_its_anchor", three, times(3, tab()) + std::vector<Op>{del()},
     "0 0 0.1 0.2\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"delete_of_the_first_anchor_drops_the_next_ones_left_handle", three, {tab(), del()},
     "0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(0, Part::Middle)},
    {"delete_of_the_last_anchor_selects_the_new_last", three, {shift_tab(), del()},
     "0 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n", at(1, Part::Middle)},
    {"the_only_anchor_is_never_deleted", "0.5 0.5 0 0\n", {tab(), del()}, "0.5 0.5 0 0\n",
     at(0, Part::Middle)},
    {"delete_with_nothing_selected_does_nothing", three, {del()}, three, none},
    {"add_past_the_end_is_a_new_last_anchor_at_the_end_height", three, {add(1.5, 1.5f)},
     "0 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n0 0 1.5 1 0 0\n",
     at(3, Part::Middle)},
    {"add_before_the_start_is_a_new_first_anchor_at_the_start_height", three, {add(-0.5, -0.5f)},
     "-0.5 0 0 0\n0 0 0 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n",
     at(0, Part::Middle)},
    {"add_beside_a_single_anchor", "0.5 0.25 0 0\n", {add(0.75, 0.0f)},
     "0.5 0.25 0 0\n0 0 0.75 0.25 0 0\n", at(1, Part::Middle)},
    {"undo_takes_back_one_change_at_a_time", three,
     std::vector<Op>{tab()} + times(2, nudge(0.0f, 0.01f)) + std::vector<Op>{undo()},
     "0 0.01 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(0, Part::Middle)},
    {"undo_all_then_redo_all", three,
     std::vector<Op>{tab(), nudge(0.0f, 0.01f), tab(), nudge(0.1f, 0.0f), tab(), tab(), del()} +
         times(3, undo()) + times(3, redo()),
     "0 0.01 0.2 0.2\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"undo_of_everything_gives_back_the_file_and_the_first_selection", three,
     std::vector<Op>{tab(), nudge(0.0f, 0.01f), tab(), nudge(0.1f, 0.0f), tab(), tab(), del()} +
         times(5, undo()),
     three, at(0, Part::Middle)},
    {"undo_gives_back_a_lost_left_handle", three,
     times(4, tab()) + times(6, nudge(-0.1f, 0.0f)) + times(6, undo()), three,
     at(1, Part::Middle)},
    {"a_new_change_after_undo_drops_what_redo_had", three,
     {tab(), nudge(0.0f, 0.01f), undo(), nudge(0.01f, 0.0f), redo()},
     "0.01 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(0, Part::Middle)},
    {"a_drag_moves_the_point_to_where_it_ends", three,
     {drag(at(1, Part::Middle), {{0.6, 0.55}, {0.7, 0.625}})},
     "0 0 0.1 0.2\n-0.1 -0.1 0.7 0.625 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"a_drag_is_one_change", three, {drag(at(1, Part::Middle), {{0.6, 0.55}, {0.7, 0.625}}), undo()},
     three, none},
    {"a_drag_across_the_first_anchor_and_back_keeps_the_left_handle", three,
     {drag(at(1, Part::Middle), {{-0.5, 0.5}, {0.5, 0.625}})},
     "0 0 0.1 0.2\n-0.1 -0.1 0.5 0.625 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n", at(1, Part::Middle)},
    {"a_dragged_handle_keeps_its_anchor_in_place", three,
     {drag(at(2, Part::Left), {{0.875, 0.75}})},
     "0 0 0.1 0.2\n-0.1 -0.1 0.5 0.5 0.1 0.1\n-0.125 -0.25 1 1 0.1 0\n", at(2, Part::Left)},
    {"a_drag_far_off_stays_in_the_float_range", three,
     {drag(at(1, Part::Middle), {{0.5, 1e300}})},
     "0 0 0.1 0.2\n-0.1 -0.1 0.5 3.4028235e+38 0.1 0.1\n-0.1 -0.2 1 1 0.1 0\n",
     at(1, Part::Middle)},
};

// A failing case is named by its name, not its bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class EditSequence : public testing::TestWithParam<EditCase> {};

TEST_P(EditSequence, GivesItsPoints) {
    const EditCase& c = GetParam();
    Curve curve;
    // The model fills the empty curve from the anchors and keeps it in step with each edit, which
    // is what the last check of this test relies on.
    EditorModel model(curve, loaded(c.start));
    for (const Op& op : c.ops) {
        run(model, op);
    }
    EXPECT_EQ(curve_text(model.anchors), c.text);
    EXPECT_EQ(model.selection.anchor, c.selection.anchor);
    EXPECT_EQ(static_cast<int>(model.selection.part), static_cast<int>(c.selection.part));
    // The curve it keeps is the one the game loads from that text, t and all.
    Curve game;
    game.load_text(curve_text(model.anchors));
    // An empty string means no difference. This catches an edit that changes the anchors but
    // leaves the curve's points or their t behind.
    EXPECT_EQ(point_difference(curve, game), "");
}

INSTANTIATE_TEST_SUITE_P(Editor, EditSequence, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the case names have to keep to that too.
                             return std::string(info.param.name);
                         });

// A split keeps the drawn curve and puts the new anchor at the game's value of p, bit for bit.
TEST(EditorAdd, SplitsTheSegmentWhereTheGameEvaluatesP) {
    for (float p : {0.1f, 0.25f, 0.5f, 0.61f, 0.9f}) {
        Curve curve;
        EditorModel model(curve, loaded(three));
        // Must be read before the add, which changes this same curve.
        float before = curve.evaluate(p);
        double x = curve.points.front()->middle.x + p;
        std::string why;
        ASSERT_TRUE(model.add_anchor(x, p, why)) << why;
        ASSERT_EQ(model.anchors.size(), 4u);
        const Anchor& added = model.anchors[static_cast<std::size_t>(model.selection.anchor)];
        // Compares bit patterns, so even a difference in the last place fails.
        EXPECT_EQ(bits(added.middle.y), bits(before)) << p;
        // The two halves run through the points the whole segment ran through.
        Curve whole;
        // Loaded afresh because the model's curve is already split by now.
        whole.load_text(three);
        int i = whole.find_segment(p);
        // The place of p within its segment, from 0 to 1. For p = 0.25 between t 0 and 0.5, u is
        // 0.5, so s = 0.5 on the first half is compared with 0.25 on the whole segment.
        float u = (p - whole.points[i]->t) / (whole.points[i + 1]->t - whole.points[i]->t);
        for (float s : {0.25f, 0.5f, 0.75f}) {
            // A point on the first half at s is the whole segment's point at s * u.
            const Anchor& start = model.anchors[static_cast<std::size_t>(i)];
            // Handles are offsets from their anchor, so each control point is a sum. The split put
            // the new anchor right after index i, so start and added bound the first half.
            Vec2 p0 = start.middle, p1 = start.middle + start.right,
                 p2 = added.middle + added.left, p3 = added.middle;
            auto bezier = [](Vec2 a, Vec2 b, Vec2 c, Vec2 d, float t) {
                Vec2 ab = lerp(a, b, t), bc = lerp(b, c, t), cd = lerp(c, d, t);
                return lerp(lerp(ab, bc, t), lerp(bc, cd, t), t);
            };
            Vec2 half = bezier(p0, p1, p2, p3, s);
            const CurvePoint& ws = *whole.points[i];
            const CurvePoint& we = *whole.points[i + 1];
            Vec2 full = bezier(ws.middle, ws.middle + ws.right, we.middle + we.left, we.middle,
                               s * u);
            // A tolerance here, unlike for the anchor's y: the two sides reach the point by
            // different float steps and may round differently.
            EXPECT_NEAR(half.x, full.x, 1e-6) << p << " " << s;
            EXPECT_NEAR(half.y, full.y, 1e-6) << p << " " << s;
        }
    }
}

TEST(EditorAdd, RefusesASplitBeyondTheFloatRange) {
    Curve curve;
    // The two handles reach x 3e38 and about -3e38. They lie 6e38 apart, more than the largest
    // float, about 3.4e38.
    EditorModel model(curve, loaded("0 0 3e38 3e38\n-3e38 3e38 1 1 0 0\n"));
    std::string why;
    EXPECT_FALSE(model.add_anchor(0.5, 0.5f, why));
    EXPECT_NE(why, "");
    EXPECT_EQ(model.anchors.size(), 2u);
    // A refused add must not leave an empty step in the undo history either.
    EXPECT_FALSE(model.can_undo());
}

TEST(EditorModel, UnsavedUntilSavedOrUndoneBack) {
    Curve curve;
    EditorModel model(curve, loaded(three));
    EXPECT_FALSE(model.unsaved());
    model.select_next();
    model.nudge(0.0f, 0.01f);
    EXPECT_TRUE(model.unsaved());
    model.undo();
    // Being back at the loaded state counts as saved, even though there is now a change to redo.
    EXPECT_FALSE(model.unsaved());
    model.redo();
    model.mark_saved();
    EXPECT_FALSE(model.unsaved());
    // The saved state is now the nudged one, so going back to the loaded anchors is a difference
    // from the save.
    model.undo();
    EXPECT_TRUE(model.unsaved());
}

TEST(EditorModel, ANudgeThatChangesNothingIsNoChange) {
    Curve curve;
    EditorModel model(curve, loaded("0 3.4028235e38 0 0\n"));
    model.select_next();
    // The largest float plus 0.01 rounds back to itself.
    model.nudge(0.0f, 0.01f);
    EXPECT_FALSE(model.can_undo());
    EXPECT_FALSE(model.unsaved());
}

} // namespace
