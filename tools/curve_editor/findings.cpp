/*
 * Runs curve_preview's lint over a text and flattens the result into strings and line numbers;
 * read_text comes first, since check_anchors works on the lines it fills and sorts.
 */
#include "findings.h"

#include "curve_lint.h"

Findings find_in(std::string_view text) {
    CurveLint lint;
    lint.read_text(text);
    lint.check_anchors();
    Findings findings;
    for (const Diagnostic& diagnostic : lint.diagnostics.shown()) {
        std::string where = diagnostic.line > 0 ? "line " + std::to_string(diagnostic.line) + ": "
                                                : "the curve: ";
        findings.entries.push_back(where + diagnostic.message);
    }
    findings.summary = lint.diagnostics.summary();
    for (const CurveLine& line : lint.lines) {
        findings.lines.push_back(line.number);
    }
    return findings;
}
