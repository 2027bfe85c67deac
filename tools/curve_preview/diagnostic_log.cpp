/*
 * Counts findings by kind and keeps, for each kind, a bounded heap of those on the lowest lines. A
 * finding is counted first, then tested by shows, and only then stored by keep, which takes its
 * order number from the running total. shown merges the heaps into one sorted list, while summary
 * reports the gap between what was counted and what was kept.
 */
#include "diagnostic_log.h"

#include <algorithm>

namespace {

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

DiagnosticLog::DiagnosticLog(std::size_t shown_per_kind) : shown_per_kind(shown_per_kind) {}

DiagnosticLog::Kind& DiagnosticLog::kind_named(std::string_view kind) {
    auto found_kind = kinds.find(kind);
    if (found_kind == kinds.end()) {
        found_kind = kinds.emplace(std::string(kind), Kind()).first;
    }
    return found_kind->second;
}

bool DiagnosticLog::shows(std::string_view kind, int line) const {
    auto found_kind = kinds.find(kind);
    // A kind with no entry yet has nothing kept, so its first finding fits unless the limit is 0.
    // Asking adds no entry, which summary would list with a count of 0.
    return found_kind == kinds.end() ? shown_per_kind > 0 : shows(found_kind->second, line);
}

bool DiagnosticLog::shows(const Kind& kind, int line) const {
    // A new finding comes after every kept one of its line, so it must be on an earlier line
    // than the last one kept to take its place.
    if (kind.kept.size() < shown_per_kind) {
        return true;
    }
    // With a limit of 0 the heap is empty, so the limit must be tested before front() is read.
    return shown_per_kind > 0 && line < kind.kept.front().diagnostic.line;
}

// By line, one line's findings in the order found; as a heap order, the top is the one that
// comes last, the one to drop.
bool DiagnosticLog::earlier(const Kept& a, const Kept& b) {
    return a.diagnostic.line != b.diagnostic.line ? a.diagnostic.line < b.diagnostic.line
                                                  : a.order < b.order;
}

void DiagnosticLog::keep(Kind& kind, Diagnostic diagnostic) {
    kind.kept.push_back(Kept{std::move(diagnostic), found});
    std::push_heap(kind.kept.begin(), kind.kept.end(), earlier);
    if (kind.kept.size() > shown_per_kind) {
        std::pop_heap(kind.kept.begin(), kind.kept.end(), earlier);
        kind.kept.pop_back();
    }
}

std::vector<Diagnostic> DiagnosticLog::shown() const {
    std::vector<Kept> all;
    for (const auto& kind : kinds) {
        all.insert(all.end(), kind.second.kept.begin(), kind.second.kept.end());
    }
    // No two findings share an order, so the result is fixed even though std::sort is not stable.
    std::sort(all.begin(), all.end(), earlier);
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(all.size());
    for (Kept& kept : all) {
        diagnostics.push_back(std::move(kept.diagnostic));
    }
    return diagnostics;
}

std::string DiagnosticLog::summary() const {
    if (found == 0) {
        return "no diagnostics";
    }
    std::string counts;
    std::string hidden;
    std::size_t hidden_total = 0;
    for (const auto& kind : kinds) {
        std::string count = std::to_string(kind.second.count) + " " + kind.first;
        counts += (counts.empty() ? "" : ", ") + count;
        // This cannot wrap below zero, since a finding is counted before it is kept.
        std::size_t rest = kind.second.count - kind.second.kept.size();
        if (rest > 0) {
            hidden += (hidden.empty() ? "" : ", ") + std::to_string(rest) + " " + kind.first;
            hidden_total += rest;
        }
    }
    std::string text = plural(found, "diagnostic") + " (" + counts + ")";
    if (hidden_total > 0) {
        text += "; " + std::to_string(hidden_total) + " not shown (" + hidden +
                "): only the first " + std::to_string(shown_per_kind) +
                " of each kind are printed, --all prints every one";
    }
    return text;
}
