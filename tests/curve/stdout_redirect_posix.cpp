// Linux, and Windows through MinGW-w64's C library, which has the same calls: descriptor 1 is
// pointed at the file with dup2. The file is opened in binary mode, so Windows writes the line
// ends as they are, as a test compares them.
#include <cstdio>
#include <unistd.h>

#include "stdout_capture.h"

int redirect_stdout(const char* path) {
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr)
        return -1;
    int saved = dup(1);
    if (saved >= 0 && dup2(fileno(file), 1) < 0) {
        close(saved);
        saved = -1;
    }
    std::fclose(file);
    return saved;
}

void undo_stdout_redirect(int saved) {
    if (saved < 0)
        return;
    dup2(saved, 1);
    close(saved);
}
