#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "anchor.h"
#include "curve/curve.h"

// Which value of an anchor a point stands for.
enum class Part { Left, Middle, Right };

// One point the designer can select and move: an anchor or one of its handles.
struct PointRef {
    // -1 for no point.
    int anchor = -1;
    Part part = Part::Middle;

    bool valid() const { return anchor >= 0; }
    bool operator==(const PointRef& other) const {
        return anchor == other.anchor && part == other.part;
    }
};

// The curve being edited, with the selection and the history of changes. Every change keeps the
// anchors in x order (equal x in the order they had) and the first anchor's left handle at
// (0, 0), which is all the file can say of it, so that what the editor holds is what a save
// gives and the game then loads. After every change `curve` holds the anchors, normalised.
class EditorModel {
  public:
    std::vector<Anchor> anchors;
    PointRef selection;
    // What a save wrote last (or what was loaded): unsaved() compares with it.
    std::vector<Anchor> saved;

    // `curve` is kept equal to the anchors; the editor passes the game's grow_curve, so that the
    // hen's preview grows along the edited curve.
    EditorModel(Curve& curve, std::vector<Anchor> loaded);

    const Curve& curve() const { return curve_; }
    bool unsaved() const { return !same_bits(anchors, saved); }
    void mark_saved() { saved = anchors; }

    // The points in the order Tab walks them: each anchor's left handle (none on the first),
    // the anchor, then its right handle, anchor by anchor in x order.
    std::size_t point_count() const;
    PointRef point_at(std::size_t index) const;
    std::size_t index_of(PointRef ref) const;
    // Tab and Shift+Tab: the next or previous point, round at the ends; the first Tab selects
    // the first anchor, the first Shift+Tab the last point.
    void select_next();
    void select_previous();

    // Where a point is in the file's x-y plane (a handle at its anchor plus the offset).
    void position(PointRef ref, double& x, double& y) const;

    // Moves the selected point by (dx, dy) in the file's units, each value one float addition.
    // False when nothing is selected.
    bool nudge(float dx, float dy);

    // A drag of `ref` with the mouse: begin, any number of steps to a place in the file's
    // plane, then end, which makes the whole drag one change to undo.
    void begin_drag(PointRef ref);
    void drag_to(double x, double y);
    void end_drag();
    bool dragging() const { return drag_.valid(); }

    // A new anchor on the curve at parameter p (x is p's place on the file's x axis): inside
    // the curve it splits the segment that holds p where the game evaluates p, so the drawn
    // curve keeps its shape and the new anchor's y is the game's value at p; outside (or on a
    // curve with no segment) a new anchor at (x, the curve's value at p) with no handles. False,
    // with `why`, when the split would leave the float range.
    bool add_anchor(double x, float p, std::string& why);
    // Removes the selected point's anchor; never the last one. False, with `why`, when nothing
    // was removed.
    bool delete_selected(std::string& why);

    bool undo();
    bool redo();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }

  private:
    // One change: the anchors from `first` on that it replaced, and the selection around it.
    struct Edit {
        std::size_t first;
        std::vector<Anchor> before;
        std::vector<Anchor> after;
        PointRef selection_before;
        PointRef selection_after;
    };

    Curve& curve_;
    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    // While a drag goes on: the anchors as it began, and the point dragged (as it was then).
    std::vector<Anchor> drag_before_;
    PointRef drag_;
    PointRef drag_selection_before_;

    // Sets a point to a place in the file's plane, keeps the anchors in order and answers
    // where the point's anchor went.
    int place(PointRef ref, double x, double y);
    // Moves anchor i left or right until its x is in order again (passing only anchors whose x
    // it strictly passed), then zeroes the first left handle; answers i's new index.
    int settle(int i);
    // Records the difference between `before` and the anchors now as one change.
    void record(const std::vector<Anchor>& before, PointRef selection_before);
    void apply(std::size_t first, std::size_t remove, const std::vector<Anchor>& insert);
    // Takes the last change off `from`, undone (backwards) or redone, and puts it on `to`.
    bool replay(std::vector<Edit>& from, std::vector<Edit>& to, bool backwards);
    // Makes the curve hold the anchors again.
    void sync();
};
