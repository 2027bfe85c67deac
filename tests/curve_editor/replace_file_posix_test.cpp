// Saving over a file where the system has permissions: the new file keeps the old one's, and a
// folder its user cannot write is left as it was, with the reason.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "replace_file.h"
#include "save_folder.h"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFilePosix, TheNewFileKeepsTheOldOnesPermissions) {
    SaveFolder folder;
    std::string file = folder.path + "/Grow.curve";
    write_bytes(file, "old\n");
    chmod(file.c_str(), 0640);
    EXPECT_EQ(replace_file(file, "new\n"), "");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(mode_of(file + "~"), 0640u);
}

// In a folder its user cannot write, the save fails, says why and leaves the old file and the
// folder as they were. Root writes anywhere, so as root the save runs in a child that has
// become the unprivileged user "nobody" first.
TEST(ReplaceFilePosix, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    SaveFolder folder;
    std::string file = folder.path + "/Grow.curve";
    write_bytes(file, "old\n");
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
    EXPECT_EQ(read_bytes(file), "old\n");
    EXPECT_EQ(folder.entries(), std::set<std::string>{"Grow.curve"});
}

} // namespace
