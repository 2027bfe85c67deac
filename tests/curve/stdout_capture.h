#pragma once

#include <string>

#include "temp_dir.h"

// Collects what reaches the process's standard output while it lives, written through C's stdio
// or std::cout alike: the output descriptor points at a file of its own meanwhile.
//
// Only flushed text reaches it. text() does not flush, so a line the code under test wrote and
// left in stdout's buffer is missing from it: a test of the output also sees that it was flushed.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const;
    // Forgets what was caught so far.
    void clear();

  private:
    TempDir dir;
    std::string path;
    int saved = -1;
};

// What `run()` writes to standard output, for a call whose output is all a test wants of it.
template <typename Run> std::string stdout_of(Run run) {
    StdoutCapture capture;
    run();
    return capture.text();
}

// Points standard output (descriptor 1) at the end of the file `path`, and back: the part that
// differs between the platforms (stdout_redirect_posix.cpp, stdout_redirect_web.cpp).
// redirect_stdout answers what undo_stdout_redirect needs, or -1 if it could not.
int redirect_stdout(const char* path);
void undo_stdout_redirect(int saved);
