#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// A fresh directory under the system's temporary folder, removed with everything in it.
//
// Its name comes from the clock and a count; creating a directory that already exists fails,
// so a name another test process took at the same moment is passed over for the next one.
class TempDir {
  public:
    std::string path;

    TempDir() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error)
            return;
        static std::uint64_t made = 0;
        std::uint64_t stamp =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int attempt = 0; attempt < 1000; ++attempt) {
            fs::path candidate =
                base / ("vorrindel-" + std::to_string(stamp) + "-" + std::to_string(++made));
            if (fs::create_directory(candidate, error)) {
                path = candidate.generic_string();
                return;
            }
        }
    }
    ~TempDir() {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes `content` byte for byte to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        std::string file = path + "/" + name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }
};
