// The picture must be well-formed XML whatever the curve holds, with one anchor marker per
// point, and must never carry coordinates a viewer cannot read.
#include <gtest/gtest.h>

#include <string>

#include "curve/curve.h"
#include "curve_lint.h"
#include "curve_svg.h"
#include "xml_check.h"

namespace {

std::string svg_of(const std::string& text, const std::string& title = "test.curve") {
    CurveLint lint;
    lint.read_text(text);
    return curve_svg(lint.curve, {}, title);
}

} // namespace

TEST(CurveSvg, IsWellFormedWithOneMarkerPerAnchor) {
    const struct {
        const char* name;
        const char* file;
        int anchors;
    } cases[] = {
        {"three anchors", "0 0 0.2 0.1\n-0.2 -0.2 0.5 0.6 0.2 0.2\n-0.2 0 1 1 0 0\n", 3},
        {"anchors out of order", "1 1 0 0\n-0.5 0 0 0 0.5 0\n", 2},
        {"one anchor", "0 1 0 0\n", 1},
        {"no anchor", "", 0},
        {"every anchor on one x", "0 0 0 0\n0 0 0 1 0 0\n0 0 0 0.5 0 0\n", 3},
        {"handles far outside", "0 0 -40 90\n50 -70 1 1 9 9\n", 2},
        {"largest floats", "-1e39 0 1e39 1e39\n-1e39 -1e39 1e39 1 1e39 0\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string svg = svg_of(c.file);
        XmlCheck xml;
        EXPECT_TRUE(xml.check(svg)) << xml.error;
        EXPECT_EQ(xml.count_class(svg, "anchor"), c.anchors);
        // A coordinate printed from a value that is not finite breaks the whole picture.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
}

TEST(CurveSvg, MarksTheLevelsAndLabelsTheAnchorsWithTheirLines) {
    CurveLint lint;
    lint.read_text("1 1 0 0\n-0.3 0 0 0 0.3 0\n");
    // In the curve's order: line 2 (x 0) first, then line 1 (x 1).
    std::string svg = curve_svg(lint.curve, {2, 1}, "t.curve");
    EXPECT_EQ(XmlCheck().count_class(svg, "level"), 2);
    EXPECT_NE(svg.find("y = 0: size at the start"), std::string::npos);
    EXPECT_NE(svg.find("y = 1: target size"), std::string::npos);
    std::size_t line_2 = svg.find(">line 2<");
    std::size_t line_1 = svg.find(">line 1<");
    ASSERT_NE(line_2, std::string::npos);
    ASSERT_NE(line_1, std::string::npos);
    EXPECT_LT(line_2, line_1);
    EXPECT_EQ(XmlCheck().count_class(svg, "drawn"), 1);
    EXPECT_EQ(XmlCheck().count_class(svg, "game"), 1);
}

TEST(CurveSvg, EscapesTheTitle) {
    std::string svg = svg_of("0 0 0 0\n0 0 1 1 0 0\n", "a<b&c\"d\x01.curve");
    XmlCheck xml;
    EXPECT_TRUE(xml.check(svg)) << xml.error;
    EXPECT_NE(svg.find("a&lt;b&amp;c&quot;d?.curve"), std::string::npos);
}
