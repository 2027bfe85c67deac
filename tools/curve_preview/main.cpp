// curve_preview: draws a curve file as the game will read it and says what in the file the
// game's loader passes over in silence.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "curve/file_bytes.h"
#include "curve_lint.h"
#include "curve_svg.h"
#include "printable.h"
#include "unreadable_reason.h"

namespace {

const char* const usage_text =
    "usage: curve_preview FILE [-o OUT.svg]\n"
    "\n"
    "Loads the curve file FILE with the game's own loader and draws it as an SVG picture:\n"
    "the value y(p) the game samples over p from 0 to 1 (solid), the anchors at their t\n"
    "with the handles the game uses, and the Bezier curve as drawn in the file's x-y plane\n"
    "with x mapped onto t (dashed).\n"
    "\n"
    "  -o OUT.svg   where to write the picture; '-' writes it to standard output.\n"
    "               Without -o the picture goes to FILE.svg (FILE with .svg appended).\n"
    "  -a, --all    print every finding; without it only the first 10 of each kind are\n"
    "               printed and the summary counts the rest.\n"
    "  -h, --help   this text.\n"
    "\n"
    "Standard error gets the game loader's own \"Loading Curve: FILE\" line, then one line\n"
    "per finding as FILE:LINE: what happened (LINE counted from 1, as editors count; the\n"
    "game counts from 0), then a summary line. Findings: missing numbers (and which values\n"
    "read as 0), unreadable values, numbers beyond float range, ignored numbers, numbers\n"
    "run together, anchors sharing an x, handles past a neighbouring anchor, a first\n"
    "anchor whose y is not 0, a last anchor whose y is not 1, and segments whose timing\n"
    "departs from the drawn curve by more than 0.01 in y. Bytes of the file or its name\n"
    "that are not printable text are shown as \\xNN, and a backslash as \\\\.\n"
    "\n"
    "A curve with more anchors than a picture can show (over 500) is drawn with its\n"
    "first and last 250 anchors one by one and the rest as two bands (how many anchors\n"
    "lie at each t, and where their drawn curve runs), so the picture stays under a\n"
    "megabyte.\n"
    "\n"
    "Exit status: 0 the file loaded without findings; 1 it loaded with findings;\n"
    "2 FILE could not be opened (missing, unreadable, a directory or not a regular\n"
    "file, which the game does not read either), OUT could not be written, or the\n"
    "command line is wrong.\n";

int usage_error(const std::string& message) {
    std::cerr << "curve_preview: " << escaped(message) << "\n" << usage_text;
    return 2;
}

// Text another part wrote, made safe to pass on line by line: its line feeds stay.
std::string escaped_lines(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            shown += escaped(std::string_view(text).substr(start));
            break;
        }
        shown += escaped(std::string_view(text).substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string out_path;
    bool have_out = false;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            return 0;
        }
        if (arg == "-o") {
            if (i + 1 >= argc) {
                return usage_error("-o needs a file name");
            }
            out_path = argv[++i];
            have_out = true;
        } else if (arg == "-a" || arg == "--all") {
            all = true;
        } else if (path.empty() && !arg.empty()) {
            path = arg;
        } else {
            return usage_error("unexpected argument '" + arg + "'");
        }
    }
    if (path.empty()) {
        return usage_error("no curve file given");
    }
    if (!have_out) {
        out_path = path + ".svg";
    }
    // The file's name as every message shows it.
    const std::string shown_path = escaped(path);

    // The game's loader writes to standard output; send its text to standard error so that
    // standard output can carry the picture.
    Curve curve;
    std::ostringstream loader_output;
    std::streambuf* saved = std::cout.rdbuf(loader_output.rdbuf());
    curve.load(path);
    std::cout.rdbuf(saved);
    std::string loader_text = loader_output.str();
    std::cerr << escaped_lines(loader_text);
    if (!loader_text.empty() && loader_text.back() != '\n') {
        std::cerr << "\n";
    }

    // The tool's own second reading, of the bytes the game's reader gives.
    std::string text;
    bool game_failed = loader_text.find("Error loading file!") != std::string::npos;
    if (game_failed || !read_file_bytes(path, text)) {
        std::string reason = unreadable_reason(path);
        if (reason.empty()) {
            reason = "the game's loader could not open it";
        }
        std::cerr << "curve_preview: cannot open " << shown_path << ": " << reason << "\n";
        return 2;
    }
    CurveLint lint(all ? SIZE_MAX : DiagnosticLog::default_shown_per_kind);
    lint.read_text(text);
    // The text is read; the picture and the report need only the points.
    std::string().swap(text);
    lint.check_anchors();

    // The two readings must agree, or the findings describe another curve than the game's.
    bool same = lint.curve.points.size() == curve.points.size();
    for (std::size_t i = 0; same && i < curve.points.size(); ++i) {
        const CurvePoint& a = *curve.points[i];
        const CurvePoint& b = *lint.curve.points[i];
        same = a.left.x == b.left.x && a.left.y == b.left.y && a.middle.x == b.middle.x &&
               a.middle.y == b.middle.y && a.right.x == b.right.x && a.right.y == b.right.y;
    }
    if (!same) {
        lint.diagnostics.add(0, "tool", [] {
            return "the tool's reading of this file differs from the game's loader; the "
                   "findings below may not match what the game does";
        });
    }
    // One write for the whole report.
    std::string report;
    for (const Diagnostic& diagnostic : lint.diagnostics.shown()) {
        report += shown_path;
        if (diagnostic.line > 0) {
            report += ":" + std::to_string(diagnostic.line);
        }
        report += ": " + diagnostic.message + "\n";
    }
    report += shown_path + ": " + lint.diagnostics.summary() + "\n";
    std::cerr << report;

    // Label the anchors with their lines, in the curve's order.
    std::vector<int> line_numbers;
    if (same) {
        line_numbers.reserve(lint.lines.size());
        for (const CurveLine& line : lint.lines) {
            line_numbers.push_back(line.number);
        }
    }
    std::string svg = curve_svg(curve, line_numbers, path);
    if (out_path == "-") {
        std::cout << svg;
        std::cout.flush();
    } else {
        std::FILE* file = std::fopen(out_path.c_str(), "wb");
        bool written =
            file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
        if (file != nullptr && std::fclose(file) != 0) {
            written = false;
        }
        if (!written) {
            std::cerr << "curve_preview: cannot write " << escaped(out_path) << "\n";
            return 2;
        }
    }
    return lint.diagnostics.empty() ? 0 : 1;
}
