#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "curve/curve.h"
#include "curve_line.h"
#include "diagnostic_log.h"

// A second reading of a curve file, done by the tool beside the game's loader: the same values,
// plus what the loader does silently (values read as 0, ignored numbers) and what the loaded
// curve will do to a growth (jumps, ends short of the target, timing bent by the handles).
// Every step takes time linear in the file, or n log n for the sorts, whatever the file holds.
class CurveLint {
  public:
    // Every line with the values the game reads from it; in file order while reading, in the
    // curve's order (by anchor x, equal x in file order) once read_text has read the whole file.
    std::vector<CurveLine> lines;
    // The points of those lines, sorted and normalised once as the game's loader does, so the
    // same floats as the game's curve when both readings agree.
    Curve curve;
    DiagnosticLog diagnostics;

    CurveLint() = default;
    explicit CurveLint(std::size_t shown_per_kind) : diagnostics(shown_per_kind) {}

    // Reads the whole file text: fills lines and curve, reports what each line reads as.
    void read_text(std::string_view text);
    // Looks at the curve as a whole: shared x, handles past neighbours, the end heights and the
    // timing of each segment. Call after read_text.
    void check_anchors();

    // Reads one line numbered number (from 1); first tells whether it is the file's first line.
    void read_line(std::string_view line, int number, bool first);

  private:
    // What read_line finds about the numbers it needs: values read as 0, numbers beyond float
    // range, numbers run together. Returns where the reading stopped, or npos when it failed.
    std::size_t read_values(std::string_view line, int number, bool first, float* values);
    // Whatever stands after the numbers a line needs.
    void check_ignored(std::string_view line, std::size_t pos, int number, bool first);

    void check_single();
    void check_shared_x();
    void check_handles();
    void check_ends();
    // Says which segments overflow single precision somewhere, by segment index.
    std::vector<bool> check_overflow();
    void check_timing(const std::vector<bool>& overflows);
};

// The largest difference in y found on the drawn curve from the game's reading of the same x,
// and the x where it is.
class TimingDeparture {
  public:
    double difference;
    double x;
};

// Compares segment index (from points[index] to points[index + 1]) of curve as drawn in the
// file's x-y plane with what evaluate gives at the parameter its x stands for. Stops at the
// first difference above stop_above, when only whether there is one matters.
TimingDeparture timing_departure(const Curve& curve, int index,
                                 double stop_above = std::numeric_limits<double>::infinity());

// At least as much as timing_departure(curve, index) can find: how far apart the game's values
// at the segment's parameters and the drawn curve's values can be at all, from the ranges of
// their control values, with room for every rounding on the way. Infinity where no such bound
// is cheap (handles that reach over many segments, values near the float limit), and as soon as
// the bound is known to be above give_up_above. Small enough on a short segment to show without
// sampling that its timing needs no finding.
double timing_bound(const Curve& curve, int index,
                    double give_up_above = std::numeric_limits<double>::infinity());

// A value as the diagnostics print it: shortest form that reads back to the same float.
std::string format_value(float value);
