#pragma once

#include <iostream>
#include <sstream>

// Keeps the loader's "Loading Curve" lines out of a benchmark's own output while it lives.
class SilentStdout {
  public:
    SilentStdout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~SilentStdout() { std::cout.rdbuf(saved); }
    SilentStdout(const SilentStdout&) = delete;
    SilentStdout& operator=(const SilentStdout&) = delete;

  private:
    std::ostringstream sink;
    std::streambuf* saved;
};
