#pragma once

#include <string>
#include <vector>

#include "curve/curve.h"
#include "curve_line.h"
#include "diagnostic.h"

// A second reading of a curve file, done by the tool beside the game's loader: the same values,
// plus what the loader does silently (values read as 0, ignored numbers) and what the loaded
// curve will do to a growth (jumps, ends short of the target, timing bent by the handles).
class CurveLint {
  public:
    // Every line in file order, with the values the game reads from it.
    std::vector<CurveLine> lines;
    // The points added one per line through the game's own add_point, so sorted and
    // normalised exactly as the game's curve is.
    Curve curve;
    std::vector<Diagnostic> diagnostics;

    // Reads the whole file text: fills lines and curve, reports what each line reads as.
    void read_text(const std::string& text);
    // Looks at the curve as a whole: shared x, handles past neighbours, the end heights and the
    // timing of each segment. Call after read_text.
    void check_anchors();
    // The lines in the curve's order: by anchor x, equal x in file order, as add_point sorts.
    std::vector<CurveLine> lines_in_curve_order() const;
    // Orders the diagnostics by line, file-wide ones first.
    void sort_diagnostics();
    // "N diagnostics (a kind, b kind)" or "no diagnostics".
    std::string summary() const;

    // Reads one line numbered number (from 1); first tells whether it is the file's first line.
    void read_line(const std::string& line, int number, bool first);
};

// The largest difference in y found on the drawn curve from the game's reading of the same x,
// and the x where it is.
class TimingDeparture {
  public:
    double difference;
    double x;
};

// Compares segment index (from points[index] to points[index + 1]) of curve as drawn in the
// file's x-y plane with what evaluate gives at the parameter its x stands for.
TimingDeparture timing_departure(const Curve& curve, int index);

// A value as the diagnostics print it: shortest form that reads back to the same float.
std::string format_value(float value);
