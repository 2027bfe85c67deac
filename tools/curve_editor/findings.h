#pragma once

#include <string>
#include <string_view>
#include <vector>

// What curve_preview's checks find in a curve file's text, as the editor lists them: one entry
// per finding, "line N: ..." naming the line of its point (the anchor's line in the file, which
// is its place in x order once the editor has saved it), then a summary.
struct Findings {
    std::vector<std::string> entries;
    std::string summary;
    // The line each anchor stands on, anchor by anchor in x order.
    std::vector<int> lines;
};

Findings find_in(std::string_view text);
