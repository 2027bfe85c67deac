#pragma once

#include <string>

// Why the game's file reader turns down the file at path, as the tool says it: "is a
// directory", "is not a regular file" (the game reads only regular files), or the system's
// reason for not opening it ("No such file or directory", ...). Empty when it can be read now.
std::string unreadable_reason(const std::string& path);
