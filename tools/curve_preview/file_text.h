#pragma once

#include <string>

// Reads the whole file at path into text. On failure returns false and says why in error
// ("No such file or directory", "is a directory", ...). Only regular files are read, as the
// game reads only those.
bool read_file_text(const std::string& path, std::string& text, std::string& error);
