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

// The records of files 0 to count - 1 of a set, file n being make_file(n).
inline std::vector<FileRecord> reference_file_records(int count, std::string (*make_file)(int)) {
    std::vector<FileRecord> records;
    for (int file = 0; file < count; ++file) {
        std::istringstream text(make_file(file));
        ReferenceCurve reference;
        reference.read_lines(text);
        records.push_back(record_file(file, reference));
    }
    return records;
}

inline std::vector<FileRecord> reference_file_records() {
    return reference_file_records(generated_file_count, generated_file);
}

inline std::vector<FileRecord> reference_control_byte_file_records() {
    return reference_file_records(control_byte_file_count, control_byte_file);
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
