// curve_preview: draws a curve file as the game will read it and says what in the file the
// game's loader passes over in silence.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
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

// What the command line asks for.
struct Options {
    std::string path;
    std::string out_path;
    bool all = false;
};

// Reads the command line into `options`; answers -1 to go on, or the exit status to end with
// (0 after --help, 2 after a usage error, which it has reported).
int parse_options(int argc, char** argv, Options& options) {
    bool have_out = false;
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
            options.out_path = argv[++i];
            have_out = true;
        } else if (arg == "-a" || arg == "--all") {
            options.all = true;
        } else if (options.path.empty() && !arg.empty()) {
            options.path = arg;
        } else {
            return usage_error("unexpected argument '" + arg + "'");
        }
    }
    if (options.path.empty()) {
        return usage_error("no curve file given");
    }
    if (!have_out) {
        options.out_path = options.path + ".svg";
    }
    return -1;
}

// What `run` writes to standard output (through C's stdio, as the loader does), kept from the
// real standard output: descriptor 1 points at a temporary file meanwhile.
template <typename Run> std::string stdout_while(Run run) {
    std::fflush(stdout);
    std::FILE* caught = std::tmpfile();
    int saved = caught != nullptr ? dup(1) : -1;
    if (saved < 0 || dup2(fileno(caught), 1) < 0) {
        // Nowhere to put it: the lines go to standard output as they are.
        if (saved >= 0)
            close(saved);
        if (caught != nullptr)
            std::fclose(caught);
        run();
        return std::string();
    }
    run();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(caught);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, caught)) > 0;)
        text.append(buffer, n);
    std::fclose(caught);
    return text;
}

// Loads the curve as the game does and passes the loader's own lines on to standard error, so
// that standard output can carry the picture. Answers what the loader printed.
std::string load_as_the_game(Curve& curve, const std::string& path) {
    std::string loader_text = stdout_while([&] { curve.load(path); });
    std::cerr << escaped_lines(loader_text);
    if (!loader_text.empty() && loader_text.back() != '\n') {
        std::cerr << "\n";
    }
    return loader_text;
}

// Whether the tool's reading holds the game's points, bit for bit equal values in one order.
bool same_points(const Curve& game, const Curve& tool) {
    if (game.points.size() != tool.points.size()) {
        return false;
    }
    for (std::size_t i = 0; i < game.points.size(); ++i) {
        const CurvePoint& a = *game.points[i];
        const CurvePoint& b = *tool.points[i];
        if (!(a.left.x == b.left.x && a.left.y == b.left.y && a.middle.x == b.middle.x &&
              a.middle.y == b.middle.y && a.right.x == b.right.x && a.right.y == b.right.y)) {
            return false;
        }
    }
    return true;
}

// The findings as FILE:LINE: lines and the summary, written to standard error in one go.
void report(const CurveLint& lint, const std::string& shown_path) {
    std::string text;
    for (const Diagnostic& diagnostic : lint.diagnostics.shown()) {
        text += shown_path;
        if (diagnostic.line > 0) {
            text += ":" + std::to_string(diagnostic.line);
        }
        text += ": " + diagnostic.message + "\n";
    }
    text += shown_path + ": " + lint.diagnostics.summary() + "\n";
    std::cerr << text;
}

// Writes the picture to `out_path`, or to standard output for "-". False when it could not.
bool write_picture(const std::string& svg, const std::string& out_path) {
    if (out_path == "-") {
        std::cout << svg;
        std::cout.flush();
        return true;
    }
    std::FILE* file = std::fopen(out_path.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    if (file != nullptr && std::fclose(file) != 0) {
        written = false;
    }
    return written;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int status = parse_options(argc, argv, options);
    if (status >= 0) {
        return status;
    }
    const std::string& path = options.path;
    // The file's name as every message shows it.
    const std::string shown_path = escaped(path);

    Curve curve;
    std::string loader_text = load_as_the_game(curve, path);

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
    CurveLint lint(options.all ? SIZE_MAX : DiagnosticLog::default_shown_per_kind);
    lint.read_text(text);
    // The text is read; the picture and the report need only the points.
    std::string().swap(text);
    lint.check_anchors();

    // The two readings must agree, or the findings describe another curve than the game's.
    bool same = same_points(curve, lint.curve);
    if (!same) {
        lint.diagnostics.add(0, "tool", [] {
            return "the tool's reading of this file differs from the game's loader; the "
                   "findings below may not match what the game does";
        });
    }
    report(lint, shown_path);

    // Label the anchors with their lines, in the curve's order.
    std::vector<int> line_numbers;
    if (same) {
        line_numbers.reserve(lint.lines.size());
        for (const CurveLine& line : lint.lines) {
            line_numbers.push_back(line.number);
        }
    }
    if (!write_picture(curve_svg(curve, line_numbers, path), options.out_path)) {
        std::cerr << "curve_preview: cannot write " << escaped(options.out_path) << "\n";
        return 2;
    }
    return lint.diagnostics.empty() ? 0 : 1;
}
