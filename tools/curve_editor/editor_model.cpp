/*
 * Applies edits to the list of anchors while keeping the caller's curve and the undo history in
 * step with it. An edit copies the anchors and the selection, changes the anchors in place, and
 * hands the copy to record, which refreshes the curve and stores only the stretch that differs. A
 * drag spreads this over several calls: begin_drag takes the copy, drag_to rebuilds from it at
 * each step, and end_drag records once. Points are named by index, so whatever can reorder the
 * anchors must take the new index from settle. Undo and redo exchange the stored stretches and
 * bring back the selection that went with them.
 */
#include "editor_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "curve_text.h"

namespace {

// A double rounded to the nearest float, held inside the float range: a drag far off the plot
// cannot make an infinity.
float to_float(double value) {
    // NaN passes through a clamp, since every comparison with it is false, so it is caught first
    // and becomes 0.
    if (std::isnan(value)) {
        return 0.0f;
    }
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX),
                                         static_cast<double>(FLT_MAX)));
}

bool finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

// The curve is held by reference and must outlive the model. The first left handle is zeroed
// before `saved` is copied, so a freshly loaded file never counts as unsaved because of it.
EditorModel::EditorModel(Curve& curve, std::vector<Anchor> loaded)
    : anchors(std::move(loaded)), curve_(curve) {
    if (!anchors.empty()) {
        anchors.front().left = Vec2();
    }
    saved = anchors;
    sync();
}

void EditorModel::sync() {
    fill_curve(curve_, anchors);
}

std::size_t EditorModel::point_count() const {
    // Three points an anchor less the missing first left handle: two anchors have 5 points, at
    // indices 0 to 4.
    return anchors.empty() ? 0 : 3 * anchors.size() - 1;
}

PointRef EditorModel::point_at(std::size_t index) const {
    // Index 0 is the first anchor, 1 its right handle; from there three a anchor.
    if (index == 0) {
        return PointRef{0, Part::Middle};
    }
    // Adding one makes up for the missing left handle. Index 2 gives k = 3, which is anchor 1 and
    // its left handle; index 4 gives k = 5, anchor 1 and its right handle.
    std::size_t k = index + 1;
    static const Part parts[] = {Part::Left, Part::Middle, Part::Right};
    return PointRef{static_cast<int>(k / 3), parts[k % 3]};
}

// The inverse of point_at: anchor 1's left handle is 3 + 0 - 1 = 2. The first anchor's left handle
// has no index, and asking for it would wrap below zero.
std::size_t EditorModel::index_of(PointRef ref) const {
    std::size_t base = 3 * static_cast<std::size_t>(ref.anchor);
    std::size_t within = ref.part == Part::Left ? 0 : ref.part == Part::Middle ? 1 : 2;
    return base + within - 1;
}

void EditorModel::select_next() {
    std::size_t count = point_count();
    if (count == 0) {
        return;
    }
    selection = selection.valid() ? point_at((index_of(selection) + 1) % count) : point_at(0);
}

void EditorModel::select_previous() {
    std::size_t count = point_count();
    if (count == 0) {
        return;
    }
    // Adds count before taking one away because the index is unsigned: from 0 with 5 points, (0 +
    // 5 - 1) % 5 = 4, the last point.
    selection = selection.valid() ? point_at((index_of(selection) + count - 1) % count)
                                  : point_at(count - 1);
}

void EditorModel::position(PointRef ref, double& x, double& y) const {
    const Anchor& a = anchors[static_cast<std::size_t>(ref.anchor)];
    x = a.middle.x;
    y = a.middle.y;
    if (ref.part != Part::Middle) {
        Vec2 offset = ref.part == Part::Left ? a.left : a.right;
        x += offset.x;
        y += offset.y;
    }
}

bool EditorModel::nudge(float dx, float dy) {
    if (!selection.valid()) {
        return false;
    }
    std::vector<Anchor> before = anchors;
    PointRef selection_before = selection;
    Anchor& a = anchors[static_cast<std::size_t>(selection.anchor)];
    Vec2& value = selection.part == Part::Left    ? a.left
                  : selection.part == Part::Right ? a.right
                                                  : a.middle;
    // One float addition each, held inside the float range.
    Vec2 moved(value.x + dx, value.y + dy);
    // Each coordinate is judged alone: if x would overflow it keeps its old value while y still
    // moves.
    value = Vec2(std::isfinite(moved.x) ? moved.x : value.x,
                 std::isfinite(moved.y) ? moved.y : value.y);
    // Moving an anchor past a neighbour changes its index, so the selection follows it. For a
    // handle no x changes, and settle only zeroes the first left handle again.
    selection.anchor = settle(selection.anchor);
    record(before, selection_before);
    return true;
}

int EditorModel::place(PointRef ref, double x, double y) {
    Anchor& a = anchors[static_cast<std::size_t>(ref.anchor)];
    if (ref.part == Part::Middle) {
        a.middle = Vec2(to_float(x), to_float(y));
    } else {
        // A handle is stored relative to its anchor, so the place is turned into an offset; the
        // anchor itself stays where it is.
        Vec2 offset(to_float(x - a.middle.x), to_float(y - a.middle.y));
        (ref.part == Part::Left ? a.left : a.right) = offset;
    }
    return settle(ref.anchor);
}

// Assumes that only anchor i can be out of order. The comparisons are strict: with x at 1, 2, 3,
// moving the first to 2 leaves it at index 0, and moving it to 2.5 swaps it once, to index 1.
int EditorModel::settle(int i) {
    std::size_t at = static_cast<std::size_t>(i);
    float x = anchors[at].middle.x;
    while (at > 0 && anchors[at - 1].middle.x > x) {
        std::swap(anchors[at - 1], anchors[at]);
        --at;
    }
    while (at + 1 < anchors.size() && anchors[at + 1].middle.x < x) {
        std::swap(anchors[at + 1], anchors[at]);
        ++at;
    }
    anchors.front().left = Vec2();
    return static_cast<int>(at);
}

void EditorModel::begin_drag(PointRef ref) {
    drag_before_ = anchors;
    drag_ = ref;
    drag_selection_before_ = selection;
    selection = ref;
}

void EditorModel::drag_to(double x, double y) {
    if (!drag_.valid()) {
        return;
    }
    // Every step starts again from the anchors as the drag found them, so a left handle is only
    // lost if the drag ends with its anchor first, and the order is the one the end place gives.
    anchors = drag_before_;
    // drag_ keeps the index from the start of the drag, which fits the anchors just restored,
    // while the selection takes the index after the move. The curve is refreshed but nothing goes
    // into the history yet.
    selection = PointRef{place(drag_, x, y), drag_.part};
    sync();
}

void EditorModel::end_drag() {
    if (!drag_.valid()) {
        return;
    }
    drag_ = PointRef();
    record(drag_before_, drag_selection_before_);
    // Swapping with an empty vector gives the copy's memory back, which clear would not do. It has
    // to follow record, which reads the copy.
    std::vector<Anchor>().swap(drag_before_);
}

bool EditorModel::add_anchor(double x, float p, std::string& why) {
    std::vector<Anchor> before = anchors;
    PointRef selection_before = selection;
    int segment = curve_.find_segment(p);
    // The two t values must differ as well, or the division that finds u would be by zero.
    bool inside = segment >= 0 && p >= 0.0f && p <= 1.0f &&
                  curve_.points[static_cast<std::size_t>(segment) + 1]->t >
                      curve_.points[static_cast<std::size_t>(segment)]->t;
    std::size_t at;
    if (inside) {
        // De Casteljau's split at the u the game evaluates p at.
        std::size_t i = static_cast<std::size_t>(segment);
        Anchor& start = anchors[i];
        Anchor& end = anchors[i + 1];
        float u = (p - curve_.points[i]->t) / (curve_.points[i + 1]->t - curve_.points[i]->t);
        Vec2 p0 = start.middle;
        Vec2 p1 = start.middle + start.right;
        Vec2 p2 = end.middle + end.left;
        Vec2 p3 = end.middle;
        Vec2 g0 = lerp(p0, p1, u), g1 = lerp(p1, p2, u), g2 = lerp(p2, p3, u);
        // With y values 0, 0, 1, 1 and u = 0.5, g is 0, 0.5, 1, b is 0.25, 0.75 and m is 0.5, so
        // the new handles are -0.25 and 0.25 in y.
        Vec2 b0 = lerp(g0, g1, u), b1 = lerp(g1, g2, u);
        Vec2 m = lerp(b0, b1, u);
        Anchor added{b0 - m, m, b1 - m};
        Vec2 start_right = g0 - p0;
        Vec2 end_left = g2 - p3;
        // Checked before anything is written, so a refusal leaves anchors, selection and history
        // as they were.
        if (!finite(m) || !finite(added.left) || !finite(added.right) || !finite(start_right) ||
            !finite(end_left)) {
            why = "cannot add an anchor there: its values would leave the float range";
            return false;
        }
        // The neighbours' handles are shortened before the insert, which can move the vector's
        // storage and leave `start` and `end` dangling.
        start.right = start_right;
        end.left = end_left;
        at = i + 1;
        anchors.insert(anchors.begin() + static_cast<std::ptrdiff_t>(at), added);
    } else {
        Vec2 middle(to_float(x), curve_.evaluate(p));
        // After every anchor of equal or smaller x, as the game's loader would place it.
        at = static_cast<std::size_t>(
            std::upper_bound(anchors.begin(), anchors.end(), middle.x,
                             [](float value, const Anchor& a) { return value < a.middle.x; }) -
            anchors.begin());
        anchors.insert(anchors.begin() + static_cast<std::ptrdiff_t>(at),
                       Anchor{Vec2(), middle, Vec2()});
    }
    // Handles that reach past their anchors can put a split point's x outside its neighbours, so
    // the new anchor is settled like a moved one.
    selection = PointRef{settle(static_cast<int>(at)), Part::Middle};
    record(before, selection_before);
    return true;
}

bool EditorModel::delete_selected(std::string& why) {
    if (!selection.valid()) {
        why = "select an anchor to delete first (Tab, or click it)";
        return false;
    }
    if (anchors.size() <= 1) {
        why = "the last anchor cannot be deleted: a curve needs one";
        return false;
    }
    std::vector<Anchor> before = anchors;
    PointRef selection_before = selection;
    std::size_t at = static_cast<std::size_t>(selection.anchor);
    anchors.erase(anchors.begin() + static_cast<std::ptrdiff_t>(at));
    anchors.front().left = Vec2();
    // The anchor that took its place, or the new last one.
    selection = PointRef{static_cast<int>(std::min(at, anchors.size() - 1)), Part::Middle};
    record(before, selection_before);
    return true;
}

void EditorModel::record(const std::vector<Anchor>& before, PointRef selection_before) {
    // The anchors that differ: everything between the common start and the common end.
    std::size_t prefix = 0;
    std::size_t shorter = std::min(before.size(), anchors.size());
    while (prefix < shorter && same_bits(before[prefix], anchors[prefix])) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The bound keeps the common end from overlapping the common start. Adding an equal anchor to
    // A A gives a prefix of 2 and leaves no room for a suffix, so the edit holds one added A.
    // Changing A B C D to A X C D gives prefix 1 and suffix 2, and stores just B and X.
    while (suffix < shorter - prefix &&
           same_bits(before[before.size() - 1 - suffix], anchors[anchors.size() - 1 - suffix])) {
        ++suffix;
    }
    // Comes before the early return because callers rely on record to refresh the curve, even when
    // no edit is stored.
    sync();
    if (prefix == before.size() && prefix == anchors.size()) {
        // Nothing changed (a nudge at the float limit, a drag back to where it began).
        return;
    }
    Edit edit;
    edit.first = prefix;
    edit.before.assign(before.begin() + static_cast<std::ptrdiff_t>(prefix),
                       before.end() - static_cast<std::ptrdiff_t>(suffix));
    edit.after.assign(anchors.begin() + static_cast<std::ptrdiff_t>(prefix),
                      anchors.end() - static_cast<std::ptrdiff_t>(suffix));
    edit.selection_before = selection_before;
    edit.selection_after = selection;
    undo_.push_back(std::move(edit));
    // A new change makes the undone ones meaningless, since their positions refer to anchors that
    // are now different. A call that changed nothing returns earlier and keeps them.
    redo_.clear();
}

void EditorModel::apply(std::size_t first, std::size_t remove, const std::vector<Anchor>& insert) {
    auto at = anchors.begin() + static_cast<std::ptrdiff_t>(first);
    anchors.erase(at, at + static_cast<std::ptrdiff_t>(remove));
    // The position is worked out afresh from begin, as erase has made `at` invalid.
    anchors.insert(anchors.begin() + static_cast<std::ptrdiff_t>(first), insert.begin(),
                   insert.end());
    sync();
}

bool EditorModel::undo() {
    return replay(undo_, redo_, true);
}

bool EditorModel::redo() {
    return replay(redo_, undo_, false);
}

bool EditorModel::replay(std::vector<Edit>& from, std::vector<Edit>& to, bool backwards) {
    // Refused during a drag, whose next step would overwrite the anchors with its own copy.
    if (from.empty() || dragging()) {
        return false;
    }
    Edit edit = std::move(from.back());
    from.pop_back();
    // Undone, the change's anchors give way to those it replaced; redone, the other way round.
    const std::vector<Anchor>& now = backwards ? edit.after : edit.before;
    const std::vector<Anchor>& then = backwards ? edit.before : edit.after;
    apply(edit.first, now.size(), then);
    selection = backwards ? edit.selection_before : edit.selection_after;
    // Moved only now, because `now` and `then` refer into this edit while it is applied.
    to.push_back(std::move(edit));
    return true;
}
