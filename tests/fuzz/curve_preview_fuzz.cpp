// libFuzzer target for curve_preview on any bytes: its reading gives the game loader's points
// bit for bit; every finding it would print is printable text, however hostile the file; the
// picture is well-formed XML of bounded size with no coordinate a viewer cannot read; and the
// shortcut that passes over a segment without sampling it never hides what the samples find.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "curve/curve.h"
#include "curve_lint.h"
#include "curve_svg.h"
#include "fuzz_check.h"
#include "printable.h"
#include "xml_check.h"

namespace {

bool printable(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = printable_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Curve game;
    game.load_text(text);
    CurveLint lint;
    lint.read_text(text);
    lint.check_anchors();

    check(lint.curve.points.size() == game.points.size(), "as many points as the loader");
    for (std::size_t i = 0; i < game.points.size(); ++i) {
        const CurvePoint& a = *game.points[i];
        const CurvePoint& b = *lint.curve.points[i];
        check(same(a.left, b.left) && same(a.middle, b.middle) && same(a.right, b.right) &&
                  bits(a.t) == bits(b.t),
              "the loader's points, bit for bit");
    }

    for (const Diagnostic& diagnostic : lint.diagnostics.shown())
        check(printable(diagnostic.message), "findings are printable text");
    check(printable(lint.diagnostics.summary()), "the summary is printable text");

    std::vector<int> line_numbers;
    for (const CurveLine& line : lint.lines)
        line_numbers.push_back(line.number);
    std::string svg = curve_svg(lint.curve, line_numbers, "fuzz.curve");
    check(XmlCheck().check(svg), "the picture is well-formed XML");
    check(svg.size() < 1000000, "the picture stays under a megabyte");
    check(svg.find("nan") == std::string::npos && svg.find("inf") == std::string::npos,
          "no coordinate that is not a number");
    // Whatever bytes a file's name holds, the picture that shows it stays readable.
    std::string titled = curve_svg(lint.curve, {}, text.substr(0, 64));
    check(XmlCheck().check(titled), "the picture with any title is well-formed XML");

    // The sampling costs 256 evaluations a segment: a few segments are enough per input.
    const Curve& curve = lint.curve;
    for (int i = 0; i + 1 < static_cast<int>(curve.points.size()) && i < 32; ++i) {
        if (!(curve.points[i]->t < curve.points[i + 1]->t))
            continue;
        check(timing_bound(curve, i) >= timing_departure(curve, i).difference,
              "the timing bound holds what the samples find");
    }
    return 0;
}
