#pragma once

#include <string>

// Reads the whole file at path into text. On failure returns false and says why in error
// ("no such file", "is a directory", ...).
bool read_file_text(const std::string& path, std::string& text, std::string& error);
