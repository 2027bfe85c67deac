// libFuzzer target for the curve editor's model on any curve file and any edits: every save
// round-trips through the game's loader bit for bit, every edit keeps the anchors in x order,
// finite and with no first left handle, the curve it keeps is the one the game would load from
// a save, and undoing every edit gives back the loaded curve, redoing as many the edited one.
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "curve/curve.h"
#include "curve_bits.h"
#include "curve_text.h"
#include "editor_model.h"
#include "fuzz_check.h"

namespace {

bool finite(Vec2 v) {
    return v.x - v.x == 0.0f && v.y - v.y == 0.0f;
}

// The two curves hold the same values and t, bit for bit, but for the first anchor's left
// handle, which a save cannot hold and the game never reads.
bool same_curve(const Curve& a, const Curve& b) {
    return point_difference(a, b, true).empty();
}

void check_model(const EditorModel& model) {
    const std::vector<Anchor>& anchors = model.anchors;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        check(finite(anchors[i].left) && finite(anchors[i].middle) && finite(anchors[i].right),
              "every value finite");
        check(i == 0 || !(anchors[i].middle.x < anchors[i - 1].middle.x), "anchors in x order");
    }
    check(anchors.empty() || (bits(anchors[0].left.x) == 0 && bits(anchors[0].left.y) == 0),
          "no left handle on the first anchor");
    Curve game;
    game.load_text(curve_text(anchors));
    check(same_curve(model.curve(), game), "the model's curve is the one a save loads as");
    if (model.selection.valid()) {
        check(static_cast<std::size_t>(model.selection.anchor) < anchors.size(),
              "the selection is an anchor of the curve");
        check(!(model.selection.anchor == 0 && model.selection.part == Part::Left),
              "the first anchor's left handle is never selected");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The edits come from the input's end, the file's text is the rest.
    int edits = input.ConsumeIntegralInRange<int>(0, 24);
    std::vector<std::uint8_t> script = input.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(edits) * 9);
    std::string text = input.ConsumeRemainingBytesAsString();

    Curve loaded;
    loaded.load_text(text);
    Curve reloaded;
    reloaded.load_text(curve_text(anchors_of(loaded)));
    check(same_curve(loaded, reloaded), "a save round-trips through the game's loader");

    Curve curve;
    EditorModel model(curve, anchors_of(loaded));
    const std::vector<Anchor> start = model.anchors;
    check_model(model);
    FuzzedDataProvider steps(script.data(), script.size());
    std::string why;
    while (steps.remaining_bytes() > 0) {
        switch (steps.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: model.select_next(); break;
        case 1: model.select_previous(); break;
        case 2: {
            const float moves[] = {0.01f, -0.01f, 0.1f, -0.1f, 0.0f};
            model.nudge(moves[steps.ConsumeIntegralInRange<int>(0, 4)],
                        moves[steps.ConsumeIntegralInRange<int>(0, 4)]);
            break;
        }
        case 3: {
            float p = steps.ConsumeFloatingPoint<float>();
            model.add_anchor(steps.ConsumeFloatingPoint<double>(), p, why);
            break;
        }
        case 4: model.delete_selected(why); break;
        case 5: model.undo(); break;
        case 6: model.redo(); break;
        case 7: {
            std::size_t count = model.point_count();
            if (count == 0)
                break;
            model.begin_drag(model.point_at(steps.ConsumeIntegralInRange<std::size_t>(0, count - 1)));
            int moves = steps.ConsumeIntegralInRange<int>(1, 3);
            for (int k = 0; k < moves; ++k)
                model.drag_to(steps.ConsumeFloatingPoint<double>(), steps.ConsumeFloatingPoint<double>());
            model.end_drag();
            break;
        }
        }
        check_model(model);
    }

    const std::vector<Anchor> edited = model.anchors;
    int undone = 0;
    while (model.undo()) {
        ++undone;
    }
    check(same_bits(model.anchors, start), "undoing every edit gives back the loaded curve");
    for (int k = 0; k < undone; ++k) {
        check(model.redo(), "every undone edit can be redone");
    }
    check(same_bits(model.anchors, edited), "redoing them gives back the edited curve");
    return 0;
}
