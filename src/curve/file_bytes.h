#pragma once

#include <string>

// Reads the whole file at `path` into `bytes`, exactly as it is stored: no line ends are
// translated and no byte ends the file early. Fails when the path does not open or is not a
// regular file (a directory, a named pipe, a device); a read error ends the bytes read so far.
// Each platform has its own file: file_bytes_posix.cpp (Linux, the browser's file system) and
// file_bytes_windows.cpp.
bool read_file_bytes(const std::string& path, std::string& bytes);
