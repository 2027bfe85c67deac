// The tool's second reading of a curve file: what it finds on each line, what it finds in the
// curve as a whole, and that it reads the same points as the game's loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "curve/curve.h"
#include "curve_lint.h"
#include "curve_text_generator.h"
#include "generated_curves.h"
#include "stdout_capture.h"

using namespace std::string_literals;

namespace {

// A finding expected on a line, by kind, with a piece of its text.
struct Expected {
    int line;
    const char* kind;
    std::string text;
};

struct LintCase {
    const char* name;
    std::string file;
    std::vector<Expected> expected;
};

std::vector<Diagnostic> lint(const std::string& text) {
    CurveLint lint;
    lint.read_text(text);
    lint.check_anchors();
    return lint.diagnostics.shown();
}

std::string listing(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& d : diagnostics) {
        text += "  " + std::to_string(d.line) + " [" + d.kind + "] " + d.message + "\n";
    }
    return text;
}

std::string repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// A clean two-anchor ease: handles at thirds of the segment, from y 0 to y 1.
const char* const clean = "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0\n";

} // namespace

// Every case lists all the findings it must give, and no others.
TEST(CurveLint, ReportsEachFindingOnItsLine) {
    const std::vector<LintCase> cases = {
        {"clean", clean, {}},
        {"clean with CRLF and a last line without line end",
         "0 0 0.333333 0\r\n-0.333333 0 1 1 0.3 0",
         {}},
        {"first line short",
         "0 0 0.333333\n-0.333333 0 1 1 0 0\n",
         {{1, "missing", "has 3 of the 4 numbers it needs; right handle y read as 0"}}},
        {"later line with four numbers",
         "0 0 0.333333 0\n-0.333333 0 1 1\n",
         {{2, "missing", "right handle x and right handle y read as 0 (the four numbers"}}},
        {"empty first line",
         "\n0 0 0 0 0.333333 0\n-0.333333 0 1 1 0 0\n",
         {{1, "missing",
           "empty line: it still adds an anchor at (0, 0) with both handles (0, 0); being the "
           "first line, it makes the next line a six-number line"},
          {2, "shared-x", "with the anchor of line 1"}}},
        {"unreadable anchor y",
         "0 0 0.333333 0\n-0.333333 0 1 y1 0 0\n",
         {{2, "unreadable",
           "could not read 'y1' as the anchor y; it and the rest of the line read as 0: "
           "anchor y, right handle x and right handle y"},
          {2, "end", "last anchor has y = 0, not 1"}}},
        {"unreadable inside a word",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3x 0\n",
         {{2, "unreadable",
           "could not read 'x' as the right handle y (in '0.3x'); it reads as 0"}}},
        {"a number followed by text is read, the text is ignored",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0x\n",
         {{2, "ignored", "text past the six this line needs ignored: 'x'"}}},
        {"unreadable exponent",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 1e\n",
         {{2, "unreadable", "could not read '1e' as the right handle y"}}},
        {"beyond float range",
         "0 0 0.333333 0\n-0.333333 0 1 1 1e39 0\n",
         {{2, "range", "'1e39' is beyond float range; the right handle x reads as 3.4028235e+38"}}},
        {"numbers past the six",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0 7 8\n",
         {{2, "ignored", "2 numbers past the six this line needs ignored: '7 8'"}}},
        {"text past the four",
         "0 0 0.333333 0 # ease in\n-0.333333 0 1 1 0.3 0\n",
         {{1, "ignored", "text past the four this line needs ignored: '# ease in'"}}},
        {"numbers run together",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3.5\n",
         {{2, "joined",
           "'0.3.5' holds numbers with no blank between them; the right handle y "
           "reads as 0.5"}}},
        {"shared x, first line not leftmost",
         "1 1 0 0\n0 0 0 0 0.333333 0\n-0.333333 0 1 1 0 0\n",
         {{3, "shared-x", "anchor shares its x (1) with the anchor of line 1"},
          {2, "timing", "segment to line 1"}}},
        {"every anchor on one x",
         "0 0 0 0\n0 0 0 1 0 0\n",
         {{0, "shared-x", "every anchor has the same x"},
          {2, "shared-x", "with the anchor of line 1"}}},
        {"right handle past the next anchor",
         "0 0 1.5 0\n-0.333333 0 1 1 0 0\n",
         {{1, "handle", "right handle reaches x = 1.5, past the next anchor (x 1, line 2)"},
          {1, "timing", "segment to line 2"}}},
        {"left handle past the previous anchor",
         "0 0 0.333333 0\n-1.5 0 1 1 0 0\n",
         {{2, "handle", "left handle reaches x = -0.5, past the previous anchor (x 0, line 1)"},
          {1, "timing", "segment to line 2"}}},
        {"unused handles may reach anywhere", "0 0 0.333333 0\n-0.333333 0 1 1 5 5\n", {}},
        {"first y not 0",
         "0 0.25 0.333333 0\n-0.333333 0 1 1 0 0\n",
         {{1, "start", "first anchor has y = 0.25, not 0: a growth will not start"}}},
        {"last y not 1",
         "0 0 0.333333 0\n-0.333333 0 1 0.5 0 0\n",
         {{2, "end", "last anchor has y = 0.5, not 1: a growth will not end at the target"}}},
        {"handles bunched at the start",
         "0 0 0.05 0\n-0.95 0 1 1 0 0\n",
         {{1, "timing",
           "segment to line 2 (x 0 to 1): the game's timing departs from the "
           "drawn curve by up to"}}},
        {"handles that overflow single precision",
         "0 0 0.333333 3e38\n-0.333333 -3e38 1 1 0 0\n",
         {{1, "overflow",
           "segment to line 2: the handles overflow single precision (at u = 0); the game "
           "evaluates this segment inside on its values divided by 8 and at its ends with an "
           "unbounded exponent"}}},
        // The first segment's float rounding on y near 3e38 is no timing finding either.
        {"anchors a float range apart, only the second segment",
         "0 0 0.333333 0\n-0.333333 0 1 -3e38 0.333333 0\n-0.333333 0 2 3e38 0 0\n",
         {{2, "overflow", "segment to line 3: the handles overflow"}, {3, "end", "not 1"}}},
        {"one anchor", "0 0 0 0\n", {{1, "single", "only one anchor"}, {1, "end", "not 1"}}},
        {"empty file", "", {{0, "empty", "no anchors"}}},
        // File text is quoted with every byte that could reach a terminal as a control, or
        // make it show other text than the file holds, written as \xNN.
        {"control bytes past the numbers",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0 \x1b[2J\a\x7f\n",
         {{2, "ignored", "text past the six this line needs ignored: '\\x1b[2J\\x07\\x7f'"}}},
        {"a NUL byte and bytes that are not UTF-8",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 z\0\xff\xc3\n"s,
         {{2, "unreadable", "could not read 'z\\x00\\xff\\xc3' as the right handle y"}}},
        {"an overlong form and a lone continuation byte",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0 \xc0\xaf\x80\n",
         {{2, "ignored", "'\\xc0\\xaf\\x80'"}}},
        {"a C1 control, a right-to-left override and a byte-order mark",
         "0 0 0.333333 0\n-0.333333 0 1 1 0.3 0 \xc2\x9b\xe2\x80\xae\xef\xbb\xbf\n",
         {{2, "ignored", "'\\xc2\\x9b\\xe2\\x80\\xae\\xef\\xbb\\xbf'"}}},
        {"printable UTF-8 as it is, a backslash doubled",
         "0 0 0.333333 0 # Gr\xc3\xb6\xc3\x9f"
         "e \\x1b\n-0.333333 0 1 1 0.3 0\n",
         {{1, "ignored",
           "text past the four this line needs ignored: '# Gr\xc3\xb6\xc3\x9f"
           "e \\\\x1b'"}}},
        {"long text cut after 40 characters, however many bytes each takes",
         "0 0 0.333333 0 " + repeat("\xc3\xa9", 50) + "\n-0.333333 0 1 1 0.3 0\n",
         {{1, "ignored", "'" + repeat("\xc3\xa9", 40) + "...'"}}},
    };
    for (const LintCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Diagnostic> found = lint(c.file);
        EXPECT_EQ(found.size(), c.expected.size()) << listing(found);
        for (const Expected& e : c.expected) {
            bool seen = false;
            for (const Diagnostic& d : found) {
                seen = seen || (d.line == e.line && d.kind == e.kind &&
                                d.message.find(e.text) != std::string::npos);
            }
            EXPECT_TRUE(seen) << "expected line " << e.line << " [" << e.kind << "] " << e.text
                              << "\nfound:\n"
                              << listing(found);
        }
    }
}

// Both handles at their anchors make the game's y smoothstep(p) while the drawn curve is the
// straight line y = x: they part by at most sqrt(3) / 18 = 0.0962, at x = (1 -+ 1 / sqrt(3)) / 2.
TEST(CurveLint, MeasuresTheTimingDepartureOfASegment) {
    CurveLint lint;
    lint.read_text("0 0 0 0\n0 0 1 1 0 0\n");
    TimingDeparture departure = timing_departure(lint.curve, 0);
    EXPECT_NEAR(departure.difference, 0.0962, 0.0005);
    EXPECT_TRUE(std::abs(departure.x - 0.2113) < 0.01 || std::abs(departure.x - 0.7887) < 0.01)
        << departure.x;

    // Handles at thirds in x leave the timing alone whatever their y.
    CurveLint thirds;
    thirds.read_text("0 0 0.333333 0.8\n-0.333333 -0.9 1 1 0 0\n");
    EXPECT_LT(timing_departure(thirds.curve, 0).difference, 1e-5);
}

TEST(CurveLint, SummaryCountsTheFindingsByKind) {
    CurveLint lint;
    lint.read_text("0 0.5 0.333333 0\n-0.333333 0 1 0 0.333333 x\n-0.333333 0 2 1 0 0 9\n");
    lint.check_anchors();
    EXPECT_EQ(lint.diagnostics.summary(), "3 diagnostics (1 ignored, 1 start, 1 unreadable)");

    CurveLint none;
    none.read_text(clean);
    none.check_anchors();
    EXPECT_EQ(none.diagnostics.summary(), "no diagnostics");
}

// The tool builds its curve from its own reading, sorted and normalised as the game's loader
// does; the game's loader reads the file itself. Both must give the same points, bit for bit, or
// the findings and the picture would not be about the curve the game plays.
TEST(CurveLint, ReadsTheSamePointsAsTheGamesLoader) {
    const char* const files[] = {
        clean,
        "2 0 1 0\n-3 0 10 1 1 0\n-1 -0.25 4 0.5 1 0.25\n7\n",
        "\n\n1 2 3\n",
        "0 0 0 0 9 9\n1 2 3 4\n1 x 5 6 7 8\n",
        "0 0 1e39 -1e40 \n -1e39 2 3 4 5 6\n",
        "1.5.3 2-4\n0x10 1 2 3 4 5\n1e 2 3 4 5 6\n.5 -.5 5. 00012 +1 1E1\n",
        "3 3 0 0\r\n1 1 0 0 0 0\r\n2 2 0 0 0 0\r\n\r\n",
        "  \t \n\t1\t2\t3\t4\t5\t6\t\n",
    };
    char dir_template[] = "/tmp/curve_preview_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string path = std::string(dir_template) + "/test.curve";
    for (const char* text : files) {
        SCOPED_TRACE(std::string("file '") + text + "'");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text, 1, std::strlen(text), file);
        std::fclose(file);

        Curve game;
        // The loader's lines are kept out of the test's own output.
        stdout_of([&] { game.load(path); });

        CurveLint lint;
        lint.read_text(text);
        ASSERT_EQ(lint.curve.points.size(), game.points.size());
        for (std::size_t i = 0; i < game.points.size(); ++i) {
            const CurvePoint& a = *game.points[i];
            const CurvePoint& b = *lint.curve.points[i];
            float mine[] = {b.left.x, b.left.y, b.middle.x, b.middle.y, b.right.x, b.right.y, b.t};
            float theirs[] = {a.left.x,  a.left.y,  a.middle.x, a.middle.y,
                              a.right.x, a.right.y, a.t};
            EXPECT_EQ(std::memcmp(mine, theirs, sizeof mine), 0) << "point " << i;
        }
    }
    std::remove(path.c_str());
    rmdir(dir_template);
}

namespace {

// Every line with a note after its numbers, anchors on y = x with both handles on their anchor:
// one "ignored" finding per line and nothing else.
std::string noted_lines(int count) {
    std::string text = "0 0 0 0 # start\n";
    for (int i = 1; i < count; ++i) {
        std::string v = format_value(static_cast<float>(i) / static_cast<float>(count - 1));
        text += "0 0 " + v + " " + v + " 0 0 # step\n";
    }
    return text;
}

// The anchors of noted_lines in the opposite order, each with handles that reach past both its
// neighbours: the findings about handles come out in the curve's order, from the last line up.
std::string reversed_far_handles(int count) {
    std::string text;
    for (int i = count - 1; i >= 0; --i) {
        std::string v = format_value(static_cast<float>(i) / static_cast<float>(count - 1));
        text += (i == count - 1 ? "" : "-0.5 0 ") + v + " " + v + " 0.5 0\n";
    }
    return text;
}

struct Lint {
    explicit Lint(const std::string& text, std::size_t shown_per_kind) : lint(shown_per_kind) {
        lint.read_text(text);
        lint.check_anchors();
    }
    CurveLint lint;
};

} // namespace

// A long or hostile file gets the first findings of each kind, by line, and a count of the rest:
// what is printed is exactly what printing everything would give with each kind cut after its
// first ten, whatever order the findings are made in.
TEST(CurveLint, PrintsTheFirstFindingsOfEachKindAndCountsTheRest) {
    struct CapCase {
        const char* name;
        std::string file;
    };
    std::vector<CapCase> cases = {
        {"a note on each of 26 lines", noted_lines(26)},
        {"handles past both neighbours, lines in reverse x order", reversed_far_handles(40)},
        {"random anchors out of order", random_curve_text(300, 7)},
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        CurveTextGenerator generator(seed);
        cases.push_back({"generated file", generator.file()});
    }
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lint capped(c.file, 10);
        Lint all(c.file, SIZE_MAX);
        // Everything, cut to the first ten of each kind.
        std::vector<Diagnostic> expected;
        std::map<std::string, int> seen;
        for (const Diagnostic& d : all.lint.diagnostics.shown()) {
            if (++seen[d.kind] <= 10) {
                expected.push_back(d);
            }
        }
        std::vector<Diagnostic> shown = capped.lint.diagnostics.shown();
        ASSERT_EQ(shown.size(), expected.size()) << listing(shown);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].line, expected[i].line) << i;
            EXPECT_EQ(shown[i].kind, expected[i].kind) << i;
            EXPECT_EQ(shown[i].message, expected[i].message) << i;
        }
        EXPECT_EQ(capped.lint.diagnostics.total(), all.lint.diagnostics.total());
        // The summary counts them all, then what was left out.
        std::string full = all.lint.diagnostics.summary();
        std::string summary = capped.lint.diagnostics.summary();
        EXPECT_EQ(summary.substr(0, full.size()), full);
        std::size_t hidden = all.lint.diagnostics.total() - shown.size();
        if (hidden == 0) {
            EXPECT_EQ(summary, full);
        } else {
            EXPECT_NE(summary.find("; " + std::to_string(hidden) + " not shown ("),
                      std::string::npos)
                << summary;
        }
    }

    // Written out for one file.
    Lint notes(noted_lines(26), 10);
    EXPECT_EQ(notes.lint.diagnostics.summary(),
              "26 diagnostics (26 ignored); 16 not shown (16 ignored): only the first 10 of each "
              "kind are printed, --all prints every one");
    std::vector<Diagnostic> shown = notes.lint.diagnostics.shown();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.front().line, 1);
    EXPECT_EQ(shown.back().line, 10);
}

namespace {

// Curves where the shortcut past the samples has to hold: dense and sparse, in and out of
// order, handles far past their neighbours, anchors crowded where floats are coarse, an x range
// wider than the largest float, and the generated files with every kind of line.
std::vector<std::pair<std::string, std::string>> bound_files() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"smooth, 20 000 anchors", smooth_curve_text(20000)},
        {"smooth, 12 anchors", smooth_curve_text(12)},
        {"random, 2 000 anchors", random_curve_text(2000, 3)},
        {"handles past both neighbours", reversed_far_handles(60)},
        {"anchors a few floats apart near 1",
         "0 0 0.3 0\n-0.3 0 1 1 1e-7 1e-7\n-1e-7 -1e-7 1.0000001 1 1e-7 0.02\n"
         "-1e-7 0.02 1.0000002 1.01 1e-7 0\n-1e-7 0 1.0000004 0.99 0 0\n"},
        {"x range wider than the largest float",
         "-3e38 0 1e38 0.5\n-1e38 -0.5 0 0.5 1e38 0.5\n-1e38 0 3e38 1 0 0\n"},
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        CurveTextGenerator generator(seed);
        files.push_back({"generated file " + std::to_string(seed), generator.file()});
    }
    return files;
}

} // namespace

// The bound that lets the tool pass over a segment without sampling it is never below what the
// samples find, and stopping at the first sample past a limit tells the same as sampling it all.
TEST(CurveLint, TimingShortcutsAgreeWithTheSamples) {
    for (const auto& file : bound_files()) {
        SCOPED_TRACE(file.first);
        CurveLint lint;
        lint.read_text(file.second);
        const Curve& curve = lint.curve;
        for (int i = 0; i + 1 < static_cast<int>(curve.points.size()); ++i) {
            if (!(curve.points[i]->t < curve.points[i + 1]->t)) {
                continue;
            }
            SCOPED_TRACE("segment " + std::to_string(i));
            TimingDeparture sampled = timing_departure(curve, i);
            EXPECT_GE(timing_bound(curve, i), sampled.difference);
            for (double limit : {0.01, 0.1}) {
                TimingDeparture stopped = timing_departure(curve, i, limit);
                EXPECT_EQ(stopped.difference > limit, sampled.difference > limit);
            }
        }
    }
}

// And it does its job: on a dense smooth curve every segment is shown clean without samples.
TEST(CurveLint, DenseSmoothCurveNeedsNoSamples) {
    CurveLint lint;
    lint.read_text(smooth_curve_text(20000));
    for (int i = 0; i + 1 < static_cast<int>(lint.curve.points.size()); ++i) {
        ASSERT_LT(timing_bound(lint.curve, i), 0.01) << "segment " << i;
    }
}
