/*
 * Checks that module_file_name names the running test program as an existing file, and that
 * program_directory is its folder ending in '/'.
 */
#include "common/module_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ModulePath, DirectoryOfTheRunningProgram) {
    std::string exe = module_file_name();
    ASSERT_FALSE(exe.empty());
    std::string dir = program_directory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(exe.compare(0, dir.size(), dir), 0);
    EXPECT_EQ(exe.find('/', dir.size()), std::string::npos);
    struct stat st;
    EXPECT_EQ(stat(exe.c_str(), &st), 0);
}
