// curve_editor: shapes the hen's growth curve with the mouse and the keys, and shows the game's
// own hen growing along it.
#include <iostream>
#include <string>

#include "curve/curve.h"
#include "curve_file.h"
#include "curve_text.h"
#include "editor.h"
#include "editor_draw.h"
#include "printable.h"
#include "raylib.h"
#include "replace_file.h"
#include "shipped_curve.h"
#include "world/world.h"

namespace {

// Shared by --help, which prints it on standard output, and usage_error, which prints it on
// standard error after the message.
const char* const usage_text =
    "usage: curve_editor [FILE] [--save-as OUT]\n"
    "\n"
    "Opens the curve file FILE (default Grow.curve in the working directory) as the game\n"
    "reads it, in a window: the value the game samples over p from 0 to 1, the Bezier as\n"
    "drawn in the file's x-y plane (dashed), every anchor and handle as a point to drag,\n"
    "the game's hen growing along the curve, and what curve_preview's checks find.\n"
    "A FILE that does not exist opens the shipped curve; Ctrl+S then creates it.\n"
    "\n"
    "Keys: Tab and Shift+Tab select the next and previous point; the arrows move it by\n"
    "0.01 (with Shift 0.1); A adds an anchor on the curve at the mouse; Delete removes the\n"
    "selected anchor; Ctrl+Z and Ctrl+Y undo and redo; Ctrl+S saves (the old file stays\n"
    "as FILE~); Escape quits, asking once when there are unsaved changes.\n"
    "\n"
    "  --save-as OUT  no window: write FILE as the game loads it to OUT, in the editor's\n"
    "                 form (anchors in x order, each number the shortest that reads back\n"
    "                 as the same float).\n"
    "  -h, --help     this text.\n"
    "\n"
    "Exit status: 0 done; 2 FILE could not be read (a directory, no permission; with\n"
    "--save-as also a missing FILE), OUT could not be written, or the command line is\n"
    "wrong.\n";

// The message can quote an argument as typed, so it is escaped before printing; the 2 passes
// through parse_options to become the exit status.
int usage_error(const std::string& message) {
    std::cerr << "curve_editor: " << escaped(message) << "\n" << usage_text;
    return 2;
}

struct Options {
    std::string path = "Grow.curve";
    std::string save_as;
    // Set together with save_as; main then writes the file and returns before a window is opened.
    bool headless = false;
};

// Answers the exit status when the program should stop at once (0 after the help text, 2 after an
// error), or -1 to go on with the options filled in. Arguments are taken left to right, so --help
// only wins over mistakes that come after it.
int parse_options(int argc, char** argv, Options& options) {
    bool have_path = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << usage_text;
            return 0;
        }
        if (arg == "--save-as") {
            // An empty name is refused like a missing one. Any other next word is taken as OUT,
            // even one with a dash: "--save-as -h" names a file "-h" and prints no help.
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                return usage_error("--save-as needs a file name");
            }
            // The increment steps over the name, so the loop does not take it for FILE; a repeated
            // --save-as replaces the earlier name.
            options.save_as = argv[++i];
            options.headless = true;
        } else if (!have_path && !arg.empty() && arg[0] != '-') {
            options.path = arg;
            have_path = true;
        } else {
            // Reached by an unknown option, an empty argument and a second FILE.
            return usage_error("unexpected argument '" + arg + "'");
        }
    }
    return -1;
}

int cannot_open(const std::string& path, const std::string& reason) {
    std::cerr << "curve_editor: cannot open " << escaped(path) << ": " << escaped(reason) << "\n";
    return 2;
}

// --save-as: the file as the game loads it, written in the editor's form.
int save_as(const Options& options, const CurveFile& file) {
    // A missing FILE is an error here, unlike in the window, which opens the shipped curve
    // instead.
    if (file.state != CurveFile::Read) {
        return cannot_open(options.path, file.state == CurveFile::Missing
                                             ? "No such file or directory"
                                             : file.reason);
    }
    // The text goes through the game's loader instead of being copied, so OUT holds the anchors
    // the game would use. FILE's bytes are already in memory, so OUT may name the same file.
    Curve curve;
    curve.load_text(file.bytes);
    std::string why = replace_file(options.save_as, curve_text(anchors_of(curve)));
    if (!why.empty()) {
        std::cerr << "curve_editor: cannot write " << escaped(options.save_as) << ": "
                  << escaped(why) << "\n";
        return 2;
    }
    return 0;
}

} // namespace

// Whatever ends in status 2 is settled before the window opens; from there on the status is 0.
int main(int argc, char** argv) {
    Options options;
    int status = parse_options(argc, argv, options);
    if (status >= 0) {
        return status;
    }
    CurveFile file = read_curve_file(options.path);
    if (options.headless) {
        return save_as(options, file);
    }
    // Only a missing file falls through to the shipped curve: showing that curve for a file that
    // exists but cannot be read would invite a save over it.
    if (file.state == CurveFile::Unreadable) {
        return cannot_open(options.path, file.reason);
    }
    bool missing = file.state == CurveFile::Missing;
    if (missing) {
        file.bytes = shipped_curve;
    }

    // Initialization: the curve as the game's loader reads those bytes, into the game's own
    // grow_curve, which the preview's hen grows along.
    grow_curve.load_text(file.bytes);
    // raylib needs its window before it can load textures, so this comes before the editor is
    // built.
    InitWindow(editor_width, editor_height, editor_title);
    SetTargetFPS(60);

    // The hen's sheets are read from the working directory, as the game reads them, or else
    // from beside the editor, where the build and the Windows folder put them.
    std::string working_directory = GetWorkingDirectory();
    // One sheet decides for all of them: if it is here, the directory stays as it is.
    bool sheets_here = FileExists("chicken_idle.png");
    if (!sheets_here) {
        ChangeDirectory(GetApplicationDirectory());
    }
    double hen_x, hen_y;
    preview_feet(hen_x, hen_y);
    // The sheets are read while the editor is constructed, so this has to stand between the two
    // directory changes.
    Editor editor(options.path, escaped(options.path), grow_curve, anchors_of(grow_curve),
                  file.bytes, hen_x, hen_y);
    if (!sheets_here) {
        // Without this a relative FILE would from here on be resolved beside the editor instead of
        // where the user started it.
        ChangeDirectory(working_directory.c_str());
    }
    if (missing) {
        editor.message = editor.shown_path + " does not exist yet: this is the shipped curve, "
                                              "and Ctrl+S creates the file";
        std::cout << "curve_editor: " << editor.message << std::endl;
    }

    // Frames until a quit that loses nothing, or the second one.
    while (!editor.quit) {
        editor_frame(editor);
    }

    // De-Initialization
    CloseWindow();
    return 0;
}
