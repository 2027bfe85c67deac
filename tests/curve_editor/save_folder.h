#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

// A fresh folder under the system's temporary one for a save test, removed with everything in
// it at the end (its permissions given back first, should a test have taken them).
class SaveFolder {
  public:
    SaveFolder() {
        std::random_device random;
        for (;;) {
            std::filesystem::path tried = std::filesystem::temp_directory_path() /
                                          ("curve-editor-save-" + std::to_string(random()));
            if (std::filesystem::create_directory(tried)) {
                path = tried.generic_string();
                return;
            }
        }
    }
    ~SaveFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.insert(entry.path().filename().generic_string());
        }
        return names;
    }

    std::string path;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
