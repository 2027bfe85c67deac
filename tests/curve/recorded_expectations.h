#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "curve_text_generator.h"
#include "float_bits.h"

// The generated cases the curve loader and the number reader are held to, and digests of what a
// loading gives. The step-by-step reference reads numbers with the C++ library's string streams,
// and those differ between libraries (libc++ takes tokens that libstdc++ and the file rules do
// not), so what it gives on Linux is recorded in data/ and every platform is checked against
// that record. `record_curve_expectations --write tests/curve/data` writes it again.
namespace expectations {

// ---- Generated curve files ----

constexpr int generated_file_count = 3000;

// Each file has a seed of its own, so that any one of them can be made again on its own.
inline unsigned generated_file_seed(int file) {
    return 7031u + static_cast<unsigned>(file);
}

inline std::string generated_file(int file) {
    return CurveTextGenerator(generated_file_seed(file)).file();
}

// Generated files with carriage returns and Ctrl-Z bytes in odd places, for the file reading:
// every platform must hand the loader exactly these bytes.
constexpr int control_byte_file_count = 1000;

inline unsigned control_byte_file_seed(int file) {
    return 52013u + static_cast<unsigned>(file);
}

inline std::string control_byte_file(int file) {
    return CurveTextGenerator(control_byte_file_seed(file)).file_with_control_bytes();
}

// A float in [0, 1) from the top 24 bits of one engine draw: exact, and the same everywhere.
inline float unit_float(std::mt19937& rng) {
    return static_cast<float>(static_cast<std::uint32_t>(rng()) >> 8) / 16777216.0f;
}

// Point i of a curve, whether it holds its points or pointers to them.
template <class Point> const Point& point_at(const std::vector<Point*>& points, std::size_t i) {
    return *points[i];
}
template <class Point> const Point& point_at(const std::vector<Point>& points, std::size_t i) {
    return points[i];
}

// The parameters worth asking a loaded curve about: the clamps, NaN, every anchor's t and the
// floats on either side of it, and a spread in between.
template <class AnyCurve> std::vector<float> parameters_for(const AnyCurve& curve, int file) {
    std::vector<float> ps = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             1.02f,
                             -1e-7f,
                             0.5f,
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(0.0f, 1.0f),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        float t = point_at(curve.points, i).t;
        ps.push_back(t);
        ps.push_back(std::nextafter(t, -1.0f));
        ps.push_back(std::nextafter(t, 2.0f));
    }
    std::mt19937 rng(99u + static_cast<unsigned>(file));
    for (int i = 0; i < 16; ++i)
        ps.push_back(unit_float(rng));
    return ps;
}

// 32-bit FNV-1a over 32-bit words, taken low byte first whatever the machine's byte order.
class Digest {
  public:
    void add_word(std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            state ^= (word >> shift) & 0xffu;
            state *= 16777619u;
        }
    }
    void add_float(float value) { add_word(bits(value)); }
    std::uint32_t value() const { return state; }

  private:
    std::uint32_t state = 2166136261u;
};

// What loading one generated file gives, in short.
struct FileRecord {
    int file = 0;
    std::size_t points = 0;
    // Over every point's left, middle and right x and y and its t, in the curve's order.
    std::uint32_t point_digest = 0;
    // Over find_segment and the bits of evaluate at each of parameters_for.
    std::uint32_t value_digest = 0;
};

template <class AnyCurve> FileRecord record_file(int file, const AnyCurve& curve) {
    FileRecord record;
    record.file = file;
    record.points = curve.points.size();
    Digest points;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const auto& point = point_at(curve.points, i);
        for (float field : {point.left.x, point.left.y, point.middle.x, point.middle.y,
                            point.right.x, point.right.y, point.t})
            points.add_float(field);
    }
    record.point_digest = points.value();
    Digest values;
    for (float p : parameters_for(curve, file)) {
        values.add_word(static_cast<std::uint32_t>(curve.find_segment(p)));
        values.add_float(curve.evaluate(p));
    }
    record.value_digest = values.value();
    return record;
}

// What differs between the record of a file and what a loading gave; empty when nothing does.
inline std::string file_difference(const FileRecord& recorded, const FileRecord& loaded) {
    if (recorded.points != loaded.points) {
        return std::to_string(loaded.points) + " points instead of " +
               std::to_string(recorded.points);
    }
    if (recorded.point_digest != loaded.point_digest)
        return "the same number of points, but their fields differ";
    if (recorded.value_digest != loaded.value_digest)
        return "the same points, but find_segment or evaluate answers differently";
    return "";
}

// ---- Lines for the number reader ----

constexpr int number_line_count = 100000;
constexpr int number_lines_per_chunk = 100;
constexpr int numbers_per_line = 8;

// Lines of up to eight numbers, every seventh of bad tokens. Eight values are read from each,
// so that every line is read past its end.
inline std::vector<std::string> number_lines() {
    CurveTextGenerator generator(20261218);
    std::vector<std::string> lines;
    lines.reserve(number_line_count);
    for (int n = 0; n < number_line_count; ++n) {
        std::string line;
        for (int i = 0, tokens = n % 9; i < tokens; ++i) {
            if (i > 0)
                line += generator.separator();
            line += n % 7 == 0 ? generator.bad_token() : generator.number();
        }
        lines.push_back(line);
    }
    return lines;
}

// The digest of each chunk of lines, over the bits of the values that
// `read_line(line, values)` reads into values[0..numbers_per_line).
template <class ReadLine>
std::vector<std::uint32_t> number_chunk_digests(const std::vector<std::string>& lines,
                                                ReadLine read_line) {
    std::vector<std::uint32_t> digests;
    for (std::size_t first = 0; first < lines.size(); first += number_lines_per_chunk) {
        Digest digest;
        for (std::size_t n = first; n < first + number_lines_per_chunk && n < lines.size(); ++n) {
            float values[numbers_per_line];
            read_line(lines[n], values);
            for (float value : values)
                digest.add_float(value);
        }
        digests.push_back(digest.value());
    }
    return digests;
}

// ---- The recorded files ----
//
// Plain text, lines starting with '#' are comments. generated_files.txt has a line per file,
// "FILE POINTS POINT-DIGEST VALUE-DIGEST" (decimal, decimal, 8 hex digits, 8 hex digits);
// number_lines.txt a line per chunk of number lines, "CHUNK DIGEST".

const char generated_files_name[] = "generated_files.txt";
const char control_byte_files_name[] = "control_byte_files.txt";
const char number_lines_name[] = "number_lines.txt";

inline std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// The records of a set of generated files, after a header naming what made them: `files`, as
// "CurveTextGenerator(7031 + FILE).file()".
inline std::string format_file_records(const std::string& files,
                                       const std::vector<FileRecord>& records) {
    std::string text =
        "# The curve files of " + files +
        " as the step-by-step\n"
        "# reference (reference_curve.h, reading with libstdc++'s string streams) loads them.\n"
        "# Checked by curve_tests; written by record_curve_expectations --write tests/curve/data.\n"
        "# FILE POINTS POINT-DIGEST VALUE-DIGEST, see FileRecord in recorded_expectations.h.\n";
    for (const FileRecord& record : records) {
        text += std::to_string(record.file) + " " + std::to_string(record.points) + " " +
                hex8(record.point_digest) + " " + hex8(record.value_digest) + "\n";
    }
    return text;
}

inline std::string format_file_records(const std::vector<FileRecord>& records) {
    return format_file_records("CurveTextGenerator(7031 + FILE).file()", records);
}

inline std::string format_control_byte_file_records(const std::vector<FileRecord>& records) {
    return format_file_records("CurveTextGenerator(52013 + FILE).file_with_control_bytes()",
                               records);
}

inline std::string format_chunk_digests(const std::vector<std::uint32_t>& digests) {
    std::string text =
        "# The values libstdc++'s string streams read from number_lines() of\n"
        "# recorded_expectations.h, eight a line, digested per chunk of 100 lines.\n"
        "# Checked by curve_tests; written by record_curve_expectations --write tests/curve/data.\n"
        "# CHUNK DIGEST\n";
    for (std::size_t chunk = 0; chunk < digests.size(); ++chunk)
        text += std::to_string(chunk) + " " + hex8(digests[chunk]) + "\n";
    return text;
}

// The rows of a recorded file, each field read as an unsigned number in the base given for its
// column. Comment and blank lines are skipped, and a carriage return before a line end is
// ignored, in case a checkout turned the line ends into CRLF. The first column must count the
// rows from 0.
inline bool parse_rows(const std::string& text, const std::vector<int>& bases,
                       std::vector<std::vector<std::uint64_t>>& rows, std::string& error) {
    rows.clear();
    std::size_t start = 0;
    for (int line_number = 1; start < text.size(); ++line_number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::uint64_t> row;
        const char* cursor = line.c_str();
        for (int base : bases) {
            char* stop = nullptr;
            unsigned long long value = std::strtoull(cursor, &stop, base);
            if (stop == cursor || (*stop != ' ' && *stop != '\0')) {
                error = "line " + std::to_string(line_number) + " is not " +
                        std::to_string(bases.size()) + " numbers: " + line;
                return false;
            }
            row.push_back(value);
            cursor = stop;
        }
        if (*cursor != '\0' || row[0] != rows.size()) {
            error = "line " + std::to_string(line_number) + " is not row " +
                    std::to_string(rows.size()) + ": " + line;
            return false;
        }
        rows.push_back(row);
    }
    return true;
}

inline bool read_whole_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Reads the records of the generated files, or with `name` those of another set.
inline bool read_file_records(const std::string& dir, std::vector<FileRecord>& records,
                              std::string& error, const char* name = generated_files_name) {
    std::string text;
    std::string path = dir + "/" + name;
    if (!read_whole_file(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::vector<std::uint64_t>> rows;
    if (!parse_rows(text, {10, 10, 16, 16}, rows, error)) {
        error = path + ": " + error;
        return false;
    }
    records.clear();
    for (const std::vector<std::uint64_t>& row : rows) {
        FileRecord record;
        record.file = static_cast<int>(row[0]);
        record.points = static_cast<std::size_t>(row[1]);
        record.point_digest = static_cast<std::uint32_t>(row[2]);
        record.value_digest = static_cast<std::uint32_t>(row[3]);
        records.push_back(record);
    }
    return true;
}

inline bool read_chunk_digests(const std::string& dir, std::vector<std::uint32_t>& digests,
                               std::string& error) {
    std::string text;
    std::string path = dir + "/" + number_lines_name;
    if (!read_whole_file(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::vector<std::uint64_t>> rows;
    if (!parse_rows(text, {10, 16}, rows, error)) {
        error = path + ": " + error;
        return false;
    }
    digests.clear();
    for (const std::vector<std::uint64_t>& row : rows)
        digests.push_back(static_cast<std::uint32_t>(row[1]));
    return true;
}

} // namespace expectations
