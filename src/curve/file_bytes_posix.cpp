#include "file_bytes.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_to_end.h"

bool read_file_bytes(const std::string& path, std::string& bytes) {
    // Non-blocking so that a named pipe without a writer cannot stall the open; a directory
    // opens here but holds no bytes to read, so only a regular file is taken.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    read_to_end(size, bytes, [fd](char* buffer, std::size_t room) -> long long {
        ssize_t got;
        do {
            got = ::read(fd, buffer, room);
        } while (got < 0 && errno == EINTR);
        return got;
    });
    ::close(fd);
    return true;
}
