#pragma once

#include <string>

// A curve file as the editor finds it at start: there, with its bytes as the game's reader
// reads them; not there at all; or there but not readable, and why.
struct CurveFile {
    enum State { Read, Missing, Unreadable };
    State state;
    std::string bytes;
    std::string reason;
};

CurveFile read_curve_file(const std::string& path);
