#pragma once

#include <cstddef>
#include <string>

// Fills `bytes` with what `read_some(buffer, room)` gives until it gives 0 (the end) or less
// (an error, which ends the bytes read so far). It starts with room for `size` bytes, the size
// the file had when it was opened, and one more, so that a file that grew since is read to its
// end. Both platforms' file readers share it; they differ only in how they open and read.
template <typename ReadSome>
void read_to_end(std::size_t size, std::string& bytes, ReadSome read_some) {
    bytes.resize(size + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        long long got = read_some(&bytes[used], bytes.size() - used);
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
}
