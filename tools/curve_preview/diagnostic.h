#pragma once

#include <string>

// One finding about a curve file, printed as "FILE:LINE: message".
class Diagnostic {
  public:
    // Line in the file, counted from 1 as editors count; 0 for the file as a whole.
    int line;
    // Short name of the kind of finding, counted in the summary ("missing", "timing", ...).
    std::string kind;
    std::string message;
};
