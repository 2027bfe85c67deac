/*
 * Checks what a curve holds after loading: which numbers of a line fill which field, how points
 * are sorted by x, and how t spreads them from 0 to 1. Most tests share a fixture that writes text
 * to a temporary file, loads it by path into one curve and keeps what was printed. Because that
 * curve lives for the whole test, a second load must replace the points of the first. Expected
 * points are listed in curve order, not file order, and are compared bit by bit. Further tests
 * cover paths that cannot be read, very large inputs, and adding points without a file.
 */
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "curve/curve.h"
#include "curve_test_support.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace {

// One anchor with its two handles as the curve should hold it. The t is (x - first x) / (last x -
// first x), taken over the middle points.
struct ExpectedPoint {
    Vec2 left;
    Vec2 middle;
    Vec2 right;
    float t;
};

void expect_points(const Curve& curve, const std::vector<ExpectedPoint>& expected) {
    // The size check keeps the indexing below in range. A failed ASSERT leaves just this helper,
    // so the calling test carries on.
    ASSERT_EQ(curve.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const CurvePoint& point = *curve.points[i];
        EXPECT_VEC2_BITS(point.left, expected[i].left.x, expected[i].left.y);
        EXPECT_VEC2_BITS(point.middle, expected[i].middle.x, expected[i].middle.y);
        EXPECT_VEC2_BITS(point.right, expected[i].right.x, expected[i].right.y);
        // Comparing bits tells -0 from 0 and allows no rounding slack.
        EXPECT_EQ(bits(point.t), bits(expected[i].t)) << "t is " << point.t;
    }
}

// A curve loaded from text written to a fresh file, with what the load wrote to stdout.
class CurveLoadTest : public ::testing::Test {
  protected:
    TempDir dir;
    Curve curve;
    std::string path;
    std::string output;

    // Goes through a real file, unlike the curve's own load_text. It leaves the file's name in
    // path, from which tests build the expected output line.
    void load_text(const std::string& content) {
        path = dir.write("test.curve", content);
        load_path(path);
    }

    // Leaves path alone, so a test that calls this directly must build its expected output from
    // the name it passed. The capture has to start before the load and be read while it is still
    // alive.
    void load_path(const std::string& file) {
        StdoutCapture capture;
        curve.load(file);
        output = capture.text();
    }

    // Six different values, so that a field that was changed or swapped shows up.
    void add_marker_point() { curve.add_point(Vec2(1, 2), Vec2(3, 4), Vec2(5, 6)); }

    void expect_marker_point_only() {
        expect_points(curve, {{Vec2(1, 2), Vec2(3, 4), Vec2(5, 6), 0.0f}});
    }
};

TEST_F(CurveLoadTest, WorkedExampleGivesItsPointsAndT) {
    // The first line has no left handle: its numbers are the anchor and the right handle. Later
    // lines give left handle, anchor, right handle. The line with x = 10 comes before the one with
    // x = 4 but sorts after it, and the latter gets t = (4 - 2) / (10 - 2) = 0.25.
    load_text("2 0 1 0\n-3 0 10 1 1 0\n-1 -0.25 4 0.5 1 0.25\n");
    expect_points(curve, {{Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), 0.0f},
                          {Vec2(-1, -0.25f), Vec2(4, 0.5f), Vec2(1, 0.25f), 0.25f},
                          {Vec2(-3, 0), Vec2(10, 1), Vec2(1, 0), 1.0f}});

    // A fourth line holding only 7 goes first and stretches the range to 10.
    load_text("2 0 1 0\n-3 0 10 1 1 0\n-1 -0.25 4 0.5 1 0.25\n7");
    // The lone 7 lands in the left handle's x and the rest of its line is zero, so its anchor lies
    // at x = 0. That moves the other t values: 2 / 10 = 0.2 and 4 / 10 = 0.4.
    expect_points(curve, {{Vec2(7, 0), Vec2(0, 0), Vec2(0, 0), 0.0f},
                          {Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), 0.2f},
                          {Vec2(-1, -0.25f), Vec2(4, 0.5f), Vec2(1, 0.25f), 0.4f},
                          {Vec2(-3, 0), Vec2(10, 1), Vec2(1, 0), 1.0f}});
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<ExpectedPoint> expected;
};

TEST_F(CurveLoadTest, LinesBecomePointsByTheFileRules) {
    const Vec2 o(0, 0);
    // A value that cannot be read zeroes itself and everything after it on that line: "1 x 3 4 5
    // 6" keeps just the 1. In the Ctrl-Z case the string literal is split after \x1a because a hex
    // escape takes in every hex digit that follows, and the 5 would become part of it.
    const std::vector<LineCase> cases = {
        {"one line", "2 0 1 0", {{o, Vec2(2, 0), Vec2(1, 0), 0}}},
        {"all at one x stay in file order",
         "5 1 0 0\n0 0 5 2 0 0\n0 0 5 3 0 0",
         {{o, Vec2(5, 1), o, 0}, {o, Vec2(5, 2), o, 0}, {o, Vec2(5, 3), o, 0}}},
        {"empty file", "", {}},
        {"only line ends", "\n\n\n", {{o, o, o, 0}, {o, o, o, 0}, {o, o, o, 0}}},
        {"an empty first line makes the next a six-number line",
         "\n1 2 3 4 5 6",
         {{o, o, o, 0}, {Vec2(1, 2), Vec2(3, 4), Vec2(5, 6), 1}}},
        {"a final line end adds nothing", "1 0 0 0\n", {{o, Vec2(1, 0), o, 0}}},
        {"a last line without line end is read",
         "0 0 0 0\n0 0 1 1 0 0",
         {{o, o, o, 0}, {o, Vec2(1, 1), o, 1}}},
        {"a first line with six numbers ignores the last two",
         "1 2 3 4 5 6",
         {{o, Vec2(1, 2), Vec2(3, 4), 0}}},
        {"a later line with four numbers is left handle and anchor",
         "0 0 0 0\n1 2 3 4",
         {{o, o, o, 0}, {Vec2(1, 2), Vec2(3, 4), o, 1}}},
        {"a letter as second value zeroes the rest of its line",
         "0 0 0 0\n1 x 3 4 5 6",
         {{o, o, o, 0}, {Vec2(1, 0), o, o, 0}}},
        {"a failure does not reach the next line",
         "0 0 0 0\n1 x 3 4 5 6\n1 2 3 4 5 6",
         {{o, o, o, 0}, {Vec2(1, 0), o, o, 0}, {Vec2(1, 2), Vec2(3, 4), Vec2(5, 6), 1}}},
        {"equal x in file order, a third after both",
         "1 1 0 0\n0 0 1 2 0 0\n0 0 0 9 0 0\n0 0 1 3 0 0",
         {{o, Vec2(0, 9), o, 0},
          {o, Vec2(1, 1), o, 1},
          {o, Vec2(1, 2), o, 1},
          {o, Vec2(1, 3), o, 1}}},
        {"CR before LF is blank space",
         "2 0 1 0\r\n-3 0 10 1 1 0\r\n-1 -0.25 4 0.5 1 0.25\r\n",
         {{o, Vec2(2, 0), Vec2(1, 0), 0},
          {Vec2(-1, -0.25f), Vec2(4, 0.5f), Vec2(1, 0.25f), 0.25f},
          {Vec2(-3, 0), Vec2(10, 1), Vec2(1, 0), 1}}},
        {"line 0 sorted last keeps its zero left handle, the first keeps its own",
         "5 1 0.5 0\n-2 -1 1 0 0.5 0.5",
         {{Vec2(-2, -1), Vec2(1, 0), Vec2(0.5f, 0.5f), 0}, {o, Vec2(5, 1), Vec2(0.5f, 0), 1}}},
        {"numbers past the last field are ignored",
         "1 2 3 4 99 98\n5 6 7 8 9 10 11 12",
         {{o, Vec2(1, 2), Vec2(3, 4), 0}, {Vec2(5, 6), Vec2(7, 8), Vec2(9, 10), 1}}},
        {"tabs and runs of blanks separate", "  1\t\t2   3\t4  ", {{o, Vec2(1, 2), Vec2(3, 4), 0}}},
        // What a file read as text on Windows would lose: there a Ctrl-Z byte ends the file.
        {"a Ctrl-Z byte is neither blank space nor the end of the file",
         "0 0 0 0\n1 2\x1a"
         "5 6 7 8 9\n\x1a\n7 8 9 10 11 12\x1a",
         {{o, o, o, 0},
          {Vec2(1, 2), o, o, 0},
          {o, o, o, 0},
          {Vec2(7, 8), Vec2(9, 10), Vec2(11, 12), 1}}},
        {"a lone CR is blank space, not a line end, even inside a number",
         "1\r5 2 3\r0 0 4 4 0 0\n2 2 2 2 2 2\r",
         {{o, Vec2(1, 5), Vec2(2, 3), 0}, {Vec2(2, 2), Vec2(2, 2), Vec2(2, 2), 1}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same curve is loaded for every case, so points left over from the case before would
        // fail the size check.
        load_text(c.text);
        expect_points(curve, c.expected);
    }
}

// The values are the anchor's x and y, then the right handle's x and y. The line is a std::string
// so that it can hold a zero byte.
struct NumberCase {
    std::string line;
    float values[4];
};

// Line 0 of a one-line file: its four values show exactly how each token is read.
TEST_F(CurveLoadTest, MalformedNumbersReadAsStreamExtractionDoes) {
    const float max = FLT_MAX;
    const float tiny = std::numeric_limits<float>::denorm_min();
    // A number ends at the first character that cannot extend it, and the next starts right there:
    // "1.5.3" gives 1.5 and then 0.3. An unfinished exponent fails as a whole, so "1e" gives 0 and
    // not 1. The zero-byte case passes its length, 8, since the literal would otherwise end at
    // that byte. 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216.
    const std::vector<NumberCase> cases = {
        {"1.5.3 2 3", {1.5f, 0.3f, 2, 3}},
        {"1e 2 3 4", {0, 0, 0, 0}},
        {"2 1e+ 3 4", {2, 0, 0, 0}},
        {"2 1e5e3 4", {2, 1e5f, 0, 0}},
        {"nan 1 2 3", {0, 0, 0, 0}},
        {"2 inf 1 2", {2, 0, 0, 0}},
        {"-inf 1 2 3", {0, 0, 0, 0}},
        {"2 0x1p3 4 5", {2, 0, 0, 0}},
        {"+ 1 2 3", {0, 0, 0, 0}},
        {"1 - 2 3", {1, 0, 0, 0}},
        {". 1 2 3", {0, 0, 0, 0}},
        {"--1 2 3 4", {0, 0, 0, 0}},
        {"1,5 2 3", {1, 0, 0, 0}},
        {"1x 2 3 4", {1, 0, 0, 0}},
        {"e5 1 2 3", {0, 0, 0, 0}},
        {"0e 1 2 3", {0, 0, 0, 0}},
        {"+.5 -.5 5. -0", {0.5f, -0.5f, 5, -0.0f}},
        {"1E2 1e-2 +3e+1 007", {100, 0.01f, 30, 7}},
        {"0.1 0.2 0.3 16777217", {0.1f, 0.2f, 0.3f, 16777216.0f}},
        {"\x01\x7f 1 2 3", {0, 0, 0, 0}},
        {std::string("1 2\0 3 4", 8), {1, 2, 0, 0}},
        {"12345678901234567890123 0.000000000000000000000000000000000000000000001",
         {1.2345679e22f, tiny, 0, 0}},
        // Beyond the float range: the largest float of the sign, and the line reads on.
        {"1e39 2 -1e39 3", {max, 2, -max, 3}},
        {"3.4028235e38 1 99999999999999999999999999999999999999999 2", {max, 1, max, 2}},
        {"1e99999999999 1e 5 6", {max, 0, 0, 0}},
        // Too small: whatever the conversion rounds to, 0 or a subnormal, and the line reads on.
        {"1e-50 2 1e-40 3", {0, 2, 1e-40f, 3}},
        {"-1e-50 2 3 4", {-0.0f, 2, 3, 4}},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        load_text(c.line);
        ASSERT_EQ(curve.points.size(), 1u);
        // The first line never fills the left handle, so anchor and right handle show all four
        // values.
        const CurvePoint& point = *curve.points[0];
        EXPECT_VEC2_BITS(point.middle, c.values[0], c.values[1]);
        EXPECT_VEC2_BITS(point.right, c.values[2], c.values[3]);
    }
}

TEST_F(CurveLoadTest, XRangeBeyondTheFloatRangeStillNormalizes) {
    // The range is 6e38, above the largest float of about 3.4e38. A plain float subtraction would
    // give infinity, and the last t would be infinity over infinity, which is NaN. The middle
    // anchor must still get 3e38 / 6e38 = 0.5.
    load_text("3e38 0 0 0\n0 0 -3e38 1 0 0\n0 0 0 0.5 0 0");
    expect_points(curve, {{Vec2(0, 0), Vec2(-3e38f, 1), Vec2(0, 0), 0.0f},
                          {Vec2(0, 0), Vec2(0, 0.5f), Vec2(0, 0), 0.5f},
                          {Vec2(0, 0), Vec2(3e38f, 0), Vec2(0, 0), 1.0f}});
    EXPECT_EQ(curve.evaluate(0.0f), 1.0f);
    EXPECT_EQ(curve.evaluate(0.5f), 0.5f);
    EXPECT_EQ(curve.evaluate(1.0f), 0.0f);

    // Out-of-range numbers make the widest possible range.
    load_text("1e39 0 0 0\n0 0 -1e40 1 0 0\n0 0 -5 0.25 0 0");
    ASSERT_EQ(curve.points.size(), 3u);
    // The two outer numbers read as the largest float of either sign. The anchor at -5 is tiny
    // beside that range, so its t is merely required to lie strictly inside.
    EXPECT_EQ(curve.points[0]->t, 0.0f);
    EXPECT_GT(curve.points[1]->t, 0.0f);
    EXPECT_LT(curve.points[1]->t, 1.0f);
    EXPECT_EQ(curve.points[2]->t, 1.0f);
    EXPECT_FALSE(std::isnan(curve.evaluate(0.25f)));
}

TEST_F(CurveLoadTest, SuccessWritesOnlyTheLoadingLineAndFlushesIt) {
    load_text("0 0 0 0");
    std::string line = "Loading Curve: " + path + "\n";
    EXPECT_EQ(output, line);
}

TEST_F(CurveLoadTest, EmptyFileEmptiesTheCurveAndWritesOnlyTheLoadingLine) {
    // Without a point beforehand, an empty result would not show that the load removed anything.
    add_marker_point();
    load_text("");
    EXPECT_TRUE(curve.points.empty());
    EXPECT_EQ(output, "Loading Curve: " + path + "\n");
}

TEST_F(CurveLoadTest, LoadReplacesThePreviousPoints) {
    load_text("1 1 0 0\n0 0 2 2 0 0\n0 0 3 3 0 0");
    // Going from three points to one exposes leftovers through the size, and the lone point must
    // get t = 0 again.
    load_text("7 8 0 0");
    expect_points(curve, {{Vec2(0, 0), Vec2(7, 8), Vec2(0, 0), 0.0f}});
}

// Paths that give no readable file: the error text follows without a line end, and the curve
// keeps what it had.
TEST_F(CurveLoadTest, UnreadablePathsKeepThePointsAndReportTheError) {
    struct PathCase {
        const char* name;
        std::string path;
    };
    // A directory is its own case because some systems let it be opened for reading and fail at
    // the first read, so a successful open alone does not prove a readable file.
    const std::vector<PathCase> cases = {
        {"missing file", dir.path + "/missing.curve"},
        {"directory", dir.path},
        {"empty path", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the marker of the case before would still be there and the curve would
        // hold two points.
        curve.clear();
        add_marker_point();
        load_path(c.path);
        EXPECT_EQ(output, "Loading Curve: " + c.path + "\nError loading file!");
        expect_marker_point_only();
    }
}

// Takes every permission from a file while it lives and gives them back at the end, so that
// the folder can be removed (Windows keeps a read-only file from being deleted).
class LockedFile {
  public:
    explicit LockedFile(const std::string& path) : path(path) {
        // The overload with an error code does not throw. The result stays in error for the test
        // to check before it relies on the lock.
        std::filesystem::permissions(path, std::filesystem::perms::none, error);
    }
    // Errors are dropped because an exception leaving a destructor would end the program. The
    // object is a local of the test, so it is destroyed before the fixture's folder.
    ~LockedFile() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    }
    // A copy would give the permissions back at its own end while the first object still counts on
    // the file being locked.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    std::string path;
    std::error_code error;
};

TEST_F(CurveLoadTest, FileWithoutReadPermissionIsAnError) {
    std::string file = dir.write("locked.curve", "9 9 0 0");
    LockedFile locked(file);
    ASSERT_FALSE(locked.error) << locked.error.message();
    // Whether taking the permissions keeps a reader out is up to the system: not for root, and
    // not on Windows, where they only make the file read-only.
    if (std::ifstream(file, std::ios::binary).is_open())
        GTEST_SKIP() << "the file still opens for reading without permissions on this system "
                        "(root, or Windows)";
    // The file holds a valid point at 9 9, so a load that did read it would visibly replace this
    // marker.
    add_marker_point();
    load_path(file);
    EXPECT_EQ(output, "Loading Curve: " + file + "\nError loading file!");
    expect_marker_point_only();
}

TEST_F(CurveLoadTest, TenMegabyteLineIsOnePoint) {
    // Four numbers complete the first line's point. The ten million blanks and the 5 after them
    // must neither add a point nor split the line.
    std::string line = "1 2 3 4";
    line.append(10 * 1000 * 1000, ' ');
    line += "5";
    load_text(line);
    expect_points(curve, {{Vec2(0, 0), Vec2(1, 2), Vec2(3, 4), 0.0f}});

    // One number of ten million digits is beyond the float range and reads as the largest.
    std::string digits = "0 1 2 3\n4 5 1";
    digits.append(10 * 1000 * 1000, '0');
    digits += " 6 7 8";
    load_text(digits);
    // The huge number is the second line's anchor x. The values after it, 6, 7 and 8, must still
    // reach their fields, since a number out of range does not fail the line.
    expect_points(curve, {{Vec2(0, 0), Vec2(0, 1), Vec2(2, 3), 0.0f},
                          {Vec2(4, 5), Vec2(FLT_MAX, 6), Vec2(7, 8), 1.0f}});
}

TEST_F(CurveLoadTest, MillionLinesInReverseOrderLoadSorted) {
    // Below 2^24 every whole number is exact as a float, so the comparison of x further down can
    // be exact.
    const int count = 1000 * 1000;
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 24);
    text += std::to_string(count - 1) + " 1 0 0\n";
    // Falling x is the worst order for putting points one by one into a sorted array: every
    // insertion would move all earlier points, about 5e11 moves in total. The counter is signed so
    // that the loop can end below 0.
    for (int i = count - 2; i >= 0; --i)
        text += "0 0 " + std::to_string(i) + " 1 0 0\n";
    load_text(text);
    ASSERT_EQ(curve.points.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A plain comparison with FAIL stops at the first wrong point instead of reporting up to a
        // million of them.
        if (curve.points[static_cast<std::size_t>(i)]->middle.x != static_cast<float>(i)) {
            FAIL() << "point " << i << " has x "
                   << curve.points[static_cast<std::size_t>(i)]->middle.x;
        }
    }
    EXPECT_EQ(curve.points.front()->t, 0.0f);
    EXPECT_EQ(curve.points.back()->t, 1.0f);
}

// add_point on its own keeps the order and normalises at once.
TEST(CurveAddPoint, InsertsAfterEqualXAndNormalizes) {
    Curve curve;
    curve.add_point(Vec2(), Vec2(2, 1), Vec2());
    // A single point has a range of zero width, and its t must be 0 rather than the result of 0 /
    // 0.
    EXPECT_EQ(curve.points[0]->t, 0.0f);
    curve.add_point(Vec2(), Vec2(0, 2), Vec2());
    curve.add_point(Vec2(), Vec2(2, 3), Vec2());
    curve.add_point(Vec2(), Vec2(1, 4), Vec2());
    ASSERT_EQ(curve.points.size(), 4u);
    // The y values number the points in the order they were added, with x = 2, 0, 2, 1. Sorted by
    // x they read 2, 4, 1, 3: the third point has the same x as the first and goes after it.
    // Dividing x by the range of 2 gives t = 0, 0.5, 1, 1.
    const float ys[] = {2, 4, 1, 3};
    const float ts[] = {0, 0.5f, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(curve.points[i]->middle.y, ys[i]) << i;
        EXPECT_EQ(curve.points[i]->t, ts[i]) << i;
    }
    curve.clear();
    EXPECT_TRUE(curve.points.empty());
}

} // namespace
