// Saving over a file: the new bytes or the old ones, never half a file; the old file kept as
// FILE~; a missing folder or a directory refused with the reason. Portable: these run on Windows
// (under Wine) too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "replace_file.h"
#include "save_folder.h"

namespace {

TEST(ReplaceFile, ReplacesTheFileAndKeepsTheOldOneBesideIt) {
    SaveFolder folder;
    std::string file = folder.path + "/Grow.curve";
    write_bytes(file, "old\n");
    write_bytes(file + "~", "older\n");
    EXPECT_EQ(replace_file(file, "new\n"), "");
    EXPECT_EQ(read_bytes(file), "new\n");
    EXPECT_EQ(read_bytes(file + "~"), "old\n");
    // Nothing else is left in the folder: the new file took the old one's name.
    EXPECT_EQ(folder.entries(), (std::set<std::string>{"Grow.curve", "Grow.curve~"}));
    // A second save keeps the first save's bytes as the backup.
    EXPECT_EQ(replace_file(file, "newer\n"), "");
    EXPECT_EQ(read_bytes(file), "newer\n");
    EXPECT_EQ(read_bytes(file + "~"), "new\n");
}

TEST(ReplaceFile, CreatesAMissingFileWithNoBackup) {
    SaveFolder folder;
    std::string file = folder.path + "/new.curve";
    EXPECT_EQ(replace_file(file, "0 0 0 0\n"), "");
    EXPECT_EQ(read_bytes(file), "0 0 0 0\n");
    EXPECT_EQ(folder.entries(), std::set<std::string>{"new.curve"});
}

TEST(ReplaceFile, WritesTheBytesAsTheyAre) {
    SaveFolder folder;
    std::string file = folder.path + "/bytes.curve";
    // No line end is translated and no byte ends the file early.
    std::string bytes("0 0\n\r\n\x1a\0 1\n", 10);
    EXPECT_EQ(replace_file(file, bytes), "");
    EXPECT_EQ(read_bytes(file), bytes);
}

TEST(ReplaceFile, RefusesADirectoryAndAMissingFolder) {
    SaveFolder folder;
    std::filesystem::create_directory(folder.path + "/sub");
    EXPECT_NE(replace_file(folder.path + "/sub", "x"), "");
    EXPECT_NE(replace_file(folder.path + "/no-such-folder/Grow.curve", "x"), "");
    EXPECT_EQ(folder.entries(), std::set<std::string>{"sub"});
}

} // namespace
