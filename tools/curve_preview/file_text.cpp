#include "file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

bool read_file_text(const std::string& path, std::string& text, std::string& error) {
    // The game reads only regular files; a directory would even open as a stream here and then
    // read as nothing.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    bool failed = std::ferror(file) != 0;
    if (failed) {
        error = std::strerror(errno);
    }
    std::fclose(file);
    return !failed;
}
