#include "replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A copy of the file at `from` as `to`, written the same way (new file, then renamed), for the
// backup when a hard link cannot be made.
std::string copy_file(const std::string& from, const std::string& to, mode_t mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return failed("cannot read the old file");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::string why = failed("cannot read the old file");
            ::close(in);
            return why;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        return failed("cannot write the backup " + to);
    }
    bool written = write_all(out, bytes);
    std::string why = written ? "" : failed("cannot write the backup " + to);
    if (::close(out) != 0 && written) {
        why = failed("cannot write the backup " + to);
    }
    return why;
}

} // namespace

std::string replace_file(const std::string& path, const std::string& bytes) {
    struct stat old_info;
    bool had_file = ::stat(path.c_str(), &old_info) == 0;
    if (had_file && !S_ISREG(old_info.st_mode)) {
        return S_ISDIR(old_info.st_mode) ? "it is a directory" : "it is not a regular file";
    }

    // The new file, beside the old one so that the rename stays on one file system.
    std::string temporary = path + ".new-XXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        return failed("cannot create a file in its folder");
    }
    std::string why;
    // The old file's permissions, or what a new file gets under the umask.
    mode_t mode = 0666;
    if (had_file) {
        mode = old_info.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (!write_all(fd, bytes)) {
        why = failed("cannot write the new file");
    } else if (::fchmod(fd, mode) != 0) {
        why = failed("cannot set the new file's permissions");
    } else if (::fsync(fd) != 0) {
        why = failed("cannot flush the new file to the disk");
    }
    if (::close(fd) != 0 && why.empty()) {
        why = failed("cannot write the new file");
    }

    // The old file stays as path~: a second name for it, or else a copy.
    if (why.empty() && had_file) {
        std::string backup = path + "~";
        if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
            why = failed("cannot replace the backup " + backup);
        } else if (::link(path.c_str(), backup.c_str()) != 0) {
            why = copy_file(path, backup, old_info.st_mode);
        }
    }
    if (why.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        why = failed("cannot rename the new file over it");
    }
    if (!why.empty()) {
        ::unlink(temporary.c_str());
    }
    return why;
}
