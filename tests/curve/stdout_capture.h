#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Collects what std::cout receives while it lives, and records how much of it had been
// written at each flush.
class StdoutCapture {
  public:
    StdoutCapture() : saved(std::cout.rdbuf(&buffer)) {}
    ~StdoutCapture() { std::cout.rdbuf(saved); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const { return buffer.str(); }
    // The text as it stood at every flush, oldest first.
    const std::vector<std::string>& flushes() const { return buffer.flushed; }

  private:
    class RecordingBuffer : public std::stringbuf {
      public:
        std::vector<std::string> flushed;

      protected:
        int sync() override {
            flushed.push_back(str());
            return 0;
        }
    };

    RecordingBuffer buffer;
    std::streambuf* saved;
};

// What `run()` writes to std::cout, for a call whose output is all a test wants of it.
template <typename Run> std::string stdout_of(Run run) {
    StdoutCapture capture;
    run();
    return capture.text();
}
