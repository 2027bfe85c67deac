#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "recorded_expectations.h"
#include "reference_curve.h"

// What the step-by-step reference gives for the generated cases, read with the string streams
// of the C++ library it is built with: what data/ records when that library is libstdc++.
namespace expectations {

inline std::vector<FileRecord> reference_file_records() {
    std::vector<FileRecord> records;
    for (int file = 0; file < generated_file_count; ++file) {
        std::istringstream text(generated_file(file));
        ReferenceCurve reference;
        reference.read_lines(text);
        records.push_back(record_file(file, reference));
    }
    return records;
}

// Eight values from one line by string-stream extraction, 0 where it fails.
inline void reference_read_line(const std::string& line, float* values) {
    std::istringstream string_stream(line);
    for (int i = 0; i < numbers_per_line; ++i) {
        values[i] = 0.0f;
        ReferenceCurve::read(string_stream, values[i]);
    }
}

inline std::vector<std::uint32_t> reference_chunk_digests() {
    return number_chunk_digests(number_lines(), reference_read_line);
}

} // namespace expectations
