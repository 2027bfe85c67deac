#include "file_bytes.h"

#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "read_to_end.h"

bool read_file_bytes(const std::string& path, std::string& bytes) {
    // Binary, or the C runtime would read the file as text: it would stop at a Ctrl-Z byte and
    // turn CRLF into LF. Not inherited by child processes, like O_CLOEXEC elsewhere. A directory
    // does not open here at all; a device (NUL, CON) opens and is refused below.
    int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return false;
    struct _stat64 info;
    if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return false;
    }
    std::size_t size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    read_to_end(size, bytes, [fd](char* buffer, std::size_t room) -> long long {
        // _read takes at most INT_MAX bytes at a time.
        unsigned int chunk = room > INT_MAX ? INT_MAX : static_cast<unsigned int>(room);
        return ::_read(fd, buffer, chunk);
    });
    ::_close(fd);
    return true;
}
