#pragma once

#include <string>

// Writes `bytes` to `path` so that no reader ever finds half a file there: into a new file
// beside it first, flushed to the disk, which is then renamed over `path`. An old file at
// `path` is kept as `path~` (replacing an older copy), with its bytes and its permissions, and
// the new file gets the old one's permissions. Answers an empty string, or why it failed; on
// failure `path` is as it was and the new file is gone. Each platform has its own file:
// replace_file_posix.cpp and replace_file_windows.cpp.
std::string replace_file(const std::string& path, const std::string& bytes);
