// The picture must be well-formed XML whatever the curve holds, with one anchor marker per
// point, and must never carry coordinates a viewer cannot read.
#include <gtest/gtest.h>

#include <string>

#include "curve/curve.h"
#include "curve_lint.h"
#include "curve_svg.h"
#include "generated_curves.h"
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

// A label is left out where it would cover one already drawn, so that crowded anchors do not
// turn their lines into a smudge; anchors apart keep theirs.
TEST(CurveSvg, LeavesOutLabelsThatWouldCoverOthers) {
    CurveLint crowded;
    crowded.read_text("0 0 0 0\n0 0 0.001 0.001 0 0\n0 0 0.002 0.002 0 0\n0 0 1 1 0 0\n");
    std::string svg = curve_svg(crowded.curve, {1, 2, 3, 4}, "t.curve");
    EXPECT_EQ(XmlCheck().count_class(svg, "anchor"), 4);
    EXPECT_EQ(XmlCheck().count_class(svg, "anchor-label"), 2);
    EXPECT_NE(svg.find(">line 1<"), std::string::npos);
    EXPECT_NE(svg.find(">line 4<"), std::string::npos);
}

TEST(CurveSvg, EscapesTheTitle) {
    std::string svg = svg_of("0 0 0 0\n0 0 1 1 0 0\n", "a<b&c\"d\x01.curve");
    XmlCheck xml;
    EXPECT_TRUE(xml.check(svg)) << xml.error;
    EXPECT_NE(svg.find("a&lt;b&amp;c&quot;d?.curve"), std::string::npos);

    // A name in UTF-8 stays as it is; a byte that is not UTF-8 would make the whole picture
    // unreadable to an XML parser, and becomes '?' like a control byte.
    std::string names = svg_of("0 0 0 0\n0 0 1 1 0 0\n", "Gr\xc3\xb6\xc3\x9f"
                                                         "e-\xff\xc3.curve");
    EXPECT_TRUE(xml.check(names)) << xml.error;
    EXPECT_NE(names.find("Gr\xc3\xb6\xc3\x9f"
                         "e-??.curve"),
              std::string::npos);
}

// However many anchors a file holds, the picture stays small enough for any viewer: up to 500
// anchors all drawn one by one, past that the first and last 250 with their handles and labels,
// the rest as a band that counts them and a shaded range where their drawn curve runs, with a
// note that says so.
TEST(CurveSvg, ALongCurveKeepsItsPictureSmall) {
    const std::size_t size_limit = 1000000;
    const struct {
        const char* name;
        std::string file;
        int lines;
    } cases[] = {
        {"500 anchors", smooth_curve_text(500), 500},
        {"501 anchors", smooth_curve_text(501), 501},
        {"20 000 anchors", smooth_curve_text(20000), 20000},
        {"20 000 anchors out of order, handles far past their neighbours",
         random_curve_text(20000, 11), 20000},
        {"200 000 anchors", smooth_curve_text(200000), 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurveLint lint;
        lint.read_text(c.file);
        std::vector<int> line_numbers;
        for (const CurveLine& line : lint.lines) {
            line_numbers.push_back(line.number);
        }
        std::string svg = curve_svg(lint.curve, line_numbers, "long.curve");
        XmlCheck xml;
        EXPECT_TRUE(xml.check(svg)) << xml.error;
        EXPECT_LT(svg.size(), size_limit);
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        bool banded = c.lines > 500;
        int drawn = banded ? 500 : c.lines;
        EXPECT_EQ(xml.count_class(svg, "anchor"), drawn);
        // Labels that would cover each other are left out; the first anchor's never is.
        EXPECT_GT(xml.count_class(svg, "anchor-label"), 0);
        EXPECT_LE(xml.count_class(svg, "anchor-label"), drawn);
        EXPECT_NE(svg.find(">line " + std::to_string(line_numbers[0]) + "<"), std::string::npos);
        EXPECT_EQ(xml.count_class(svg, "note"), banded ? 1 : 0);
        EXPECT_EQ(xml.count_class(svg, "density"), banded ? 1 : 0);
        EXPECT_EQ(xml.count_class(svg, "drawn-range"), banded ? 1 : 0);
        EXPECT_EQ(xml.count_class(svg, "drawn"), banded ? 2 : 1);
        if (banded) {
            std::string note = c.lines == 501 ? "Anchor 251 is shown in two bands"
                                              : "Anchors 251 to " + std::to_string(c.lines - 250) +
                                                    " are shown in two bands";
            EXPECT_NE(svg.find(note), std::string::npos) << note;
            // Only the first and last 250 anchors in the curve's order are labelled.
            for (int i = 250; i < c.lines - 250; i += 97) {
                EXPECT_EQ(svg.find(">line " + std::to_string(line_numbers[i]) + "<"),
                          std::string::npos)
                    << "anchor " << i;
            }
        }
    }
}

// The shaded range covers where the anchors not drawn one by one lie: on a smooth curve of
// many anchors, every column between the first and the last 250 has its piece of the curve,
// and the band counts every one of those anchors somewhere.
TEST(CurveSvg, TheBandsCoverTheAnchorsBetween) {
    CurveLint lint;
    lint.read_text(smooth_curve_text(20000));
    std::string svg = curve_svg(lint.curve, {}, "long.curve");
    auto group = [&](const std::string& name) {
        std::size_t begin = svg.find("<g class=\"" + name + "\"");
        std::size_t end = svg.find("</g>", begin);
        return svg.substr(begin, end - begin);
    };
    auto rects = [](const std::string& text) {
        int count = 0;
        for (std::size_t at = text.find("<rect"); at != std::string::npos;
             at = text.find("<rect", at + 1)) {
            ++count;
        }
        return count;
    };
    // The anchors between run from t 250/19999 to 19749/19999 of the plot's 520 columns: all
    // but the first and last seven columns or so.
    EXPECT_GE(rects(group("drawn-range")), 500);
    EXPECT_LE(rects(group("drawn-range")), 520);
    EXPECT_GE(rects(group("density")), 500);
    EXPECT_LE(rects(group("density")), 520);
}
