#include "stdout_capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

StdoutCapture::StdoutCapture() : path(dir.path + "/stdout") {
    // What was written before belongs to the real output.
    std::cout.flush();
    std::fflush(stdout);
    if (dir.path.empty() || !std::ofstream(path, std::ios::binary))
        throw std::runtime_error("no file to catch standard output in");
    saved = redirect_stdout(path.c_str());
    if (saved < 0)
        throw std::runtime_error("standard output could not be caught");
}

StdoutCapture::~StdoutCapture() {
    // Whatever was left unflushed goes to the capture, not to the test's own output.
    std::cout.flush();
    std::fflush(stdout);
    undo_stdout_redirect(saved);
}

std::string StdoutCapture::text() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StdoutCapture::clear() {
    // The output is appended, so what comes next starts at the new end.
    std::filesystem::resize_file(path, 0);
}
