// Writes the recorded expectations of curve_tests from the step-by-step reference:
//
//     record_curve_expectations --write tests/curve/data
//
// Run it from a native Linux build (libstdc++), after a change to the generated cases or to the
// reference, and commit the three files with the change.
#include <cstdio>
#include <fstream>
#include <string>

#include "reference_records.h"

namespace {

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--write") {
        std::fprintf(stderr, "usage: %s --write DIR\n", argv[0]);
        return 2;
    }
    using namespace expectations;
    const std::string dir = argv[2];
    bool written =
        write_file(dir + "/" + generated_files_name,
                   format_file_records(reference_file_records())) &&
        write_file(dir + "/" + control_byte_files_name,
                   format_control_byte_file_records(reference_control_byte_file_records())) &&
        write_file(dir + "/" + number_lines_name, format_chunk_digests(reference_chunk_digests()));
    return written ? 0 : 1;
}
