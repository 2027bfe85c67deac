#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostic.h"

// The findings about one file. Every finding is counted, but only the first few of each kind
// by line are kept to be printed, so that a long or hostile file gives a readable report and
// costs no more than a count for each finding past them.
class DiagnosticLog {
  public:
    // Kept per kind unless told otherwise: enough to see what is wrong and where it starts.
    static const std::size_t default_shown_per_kind = 10;

    explicit DiagnosticLog(std::size_t shown_per_kind = default_shown_per_kind);

    // True when a finding of this kind on this line would be kept: only then is it worth
    // describing.
    bool shows(std::string_view kind, int line) const;
    // Counts a finding on a line (0 for the file as a whole); keeps it with the message that
    // describe() returns when shows(kind, line), and never calls describe() otherwise.
    template <class Describe> void add(int line, const std::string& kind, Describe describe) {
        Kind& counted = kinds[kind];
        ++counted.count;
        ++found;
        if (shows(counted, line)) {
            keep(counted, Diagnostic{line, std::string(kind), describe()});
        }
    }

    std::size_t total() const { return found; }
    bool empty() const { return found == 0; }
    // The kept findings by line, file-wide ones first, one line's in the order they were found.
    std::vector<Diagnostic> shown() const;
    // "N diagnostics (a kind, b kind)", then how many of each kind were not kept; or
    // "no diagnostics".
    std::string summary() const;

  private:
    struct Kept {
        Diagnostic diagnostic;
        // Which finding it was, counted over the file: orders one line's findings.
        std::size_t order;
    };
    struct Kind {
        std::size_t count = 0;
        // A heap whose top is the kept finding that comes last.
        std::vector<Kept> kept;
    };

    std::size_t shown_per_kind;
    // By name; looked up by any string without making one, as every finding does.
    std::map<std::string, Kind, std::less<>> kinds;
    std::size_t found = 0;

    static bool earlier(const Kept& a, const Kept& b);
    Kind& kind_named(std::string_view kind);
    bool shows(const Kind& kind, int line) const;
    void keep(Kind& kind, Diagnostic diagnostic);
};
