/*
 * Classifies a path by its file type first and opens it only if it is a regular file, so a missing
 * file is told apart from one that is there but can't be read.
 */
#include "curve_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "curve/file_bytes.h"

CurveFile read_curve_file(const std::string& path) {
    CurveFile file{CurveFile::Read, "", ""};
    // A missing path can set the error too, so not_found is tested before it.
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        file.state = CurveFile::Missing;
        return file;
    }
    // Holds for each early return below; only a completed read sets it back.
    file.state = CurveFile::Unreadable;
    if (status.type() == std::filesystem::file_type::directory) {
        file.reason = "is a directory";
        return file;
    }
    if (error) {
        file.reason = error.message();
        return file;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        // The game reads only regular files.
        file.reason = "is not a regular file";
        return file;
    }
    // Read by the game's own reader; when it fails, the system says why.
    if (!read_file_bytes(path, file.bytes)) {
        // Opened again just to get errno; if this open succeeds, the fixed text is used.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        file.reason = probe == nullptr ? std::strerror(errno) : "the game's reader could not read it";
        if (probe != nullptr) {
            std::fclose(probe);
        }
        return file;
    }
    file.state = CurveFile::Read;
    return file;
}
