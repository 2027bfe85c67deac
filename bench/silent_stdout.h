#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Keeps the loader's "Loading Curve" lines out of a benchmark's own output while it lives:
// standard output's descriptor points at /dev/null meanwhile.
class SilentStdout {
  public:
    SilentStdout() {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        saved = null >= 0 ? dup(1) : -1;
        if (saved >= 0)
            dup2(null, 1);
        if (null >= 0)
            close(null);
    }
    ~SilentStdout() {
        std::fflush(stdout);
        if (saved < 0)
            return;
        dup2(saved, 1);
        close(saved);
    }
    SilentStdout(const SilentStdout&) = delete;
    SilentStdout& operator=(const SilentStdout&) = delete;

  private:
    int saved = -1;
};
