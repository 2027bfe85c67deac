// Saving over a file: the new bytes or the old ones, never half a file; the old file kept as
// FILE~; a folder that cannot be written left as it was, with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "replace_file.h"

namespace {

// A fresh folder under the temporary one, removed with everything in it at the end.
class Folder {
  public:
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base != nullptr && *base ? base : "/tmp") +
                           "/curve-editor-save-XXXXXX";
        path = mkdtemp(&name[0]);
    }
    ~Folder() {
        chmod(path.c_str(), 0700);
        for (const std::string& entry : entries()) {
            std::remove((path + "/" + entry).c_str());
        }
        rmdir(path.c_str());
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        DIR* dir = opendir(path.c_str());
        while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        if (dir != nullptr) {
            closedir(dir);
        }
        return names;
    }
    std::string path;
};

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFile, ReplacesTheFileAndKeepsTheOldOneBesideIt) {
    Folder folder;
    std::string file = folder.path + "/Grow.curve";
    write(file, "old\n");
    chmod(file.c_str(), 0640);
    write(file + "~", "older\n");
    EXPECT_EQ(replace_file(file, "new\n"), "");
    EXPECT_EQ(read(file), "new\n");
    EXPECT_EQ(read(file + "~"), "old\n");
    EXPECT_EQ(mode_of(file), 0640u);
    // Nothing else is left in the folder: the new file took the old one's name.
    EXPECT_EQ(folder.entries(), (std::set<std::string>{"Grow.curve", "Grow.curve~"}));
    // A second save keeps the first save's bytes as the backup.
    EXPECT_EQ(replace_file(file, "newer\n"), "");
    EXPECT_EQ(read(file), "newer\n");
    EXPECT_EQ(read(file + "~"), "new\n");
}

TEST(ReplaceFile, CreatesAMissingFileWithNoBackup) {
    Folder folder;
    std::string file = folder.path + "/new.curve";
    EXPECT_EQ(replace_file(file, "0 0 0 0\n"), "");
    EXPECT_EQ(read(file), "0 0 0 0\n");
    EXPECT_EQ(folder.entries(), std::set<std::string>{"new.curve"});
}

TEST(ReplaceFile, RefusesADirectoryAndAMissingFolder) {
    Folder folder;
    EXPECT_NE(replace_file(folder.path, "x"), "");
    EXPECT_NE(replace_file(folder.path + "/no-such-folder/Grow.curve", "x"), "");
    EXPECT_TRUE(folder.entries().empty());
}

// In a folder its user cannot write, the save fails, says why and leaves the old file and the
// folder as they were. Root writes anywhere, so as root the save runs in a child that has
// become the unprivileged user "nobody" first.
TEST(ReplaceFile, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    Folder folder;
    std::string file = folder.path + "/Grow.curve";
    write(file, "old\n");
    chmod(file.c_str(), 0644);
    chmod(folder.path.c_str(), 0555);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        std::string why = replace_file(file, "new\n");
        ssize_t written = ::write(pipe_ends[1], why.data(), why.size());
        _exit(written == static_cast<ssize_t>(why.size()) ? 0 : 4);
    }
    close(pipe_ends[1]);
    std::string why;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        why.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    EXPECT_EQ(read(file), "old\n");
    EXPECT_EQ(folder.entries(), std::set<std::string>{"Grow.curve"});
}

} // namespace
