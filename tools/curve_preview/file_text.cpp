#include "file_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

bool read_file_text(const std::string& path, std::string& text, std::string& error) {
    // A directory opens as a stream on some systems and then reads as nothing: refuse it first.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "is a directory";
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
