/*
 * Tests the helpers of file_search.h. They match * and ? patterns without regard to case, find the
 * first file in a folder that fits a pattern, and resolve or open a path whose letters differ in
 * case from the names on disk. Backslashes are accepted as separators. Each test works in a fresh
 * mkdtemp folder that TempDir removes with rm -rf when it goes out of scope.
 */
#include "common/file_search.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/file_search_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Writes text so that every touched file is a non-empty regular file.
    void touch(const std::string& name, const char* text = "x") const {
        std::ofstream(path + "/" + name) << text;
    }
};

} // namespace

// * matches any run, the empty one included, so "*" fits "". ? takes exactly one character, so
// "T?NK.bmp" does not fit "tnk.bmp". Letters match in either case.
TEST(FileSearch, PatternMatching) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"TANK*.bmp", "tankbody.BMP", true}, {"*.tga", "a.tga", true},       {"*.tga", "a.tgab", false},
        {"T?NK.bmp", "tank.bmp", true},      {"T?NK.bmp", "tnk.bmp", false}, {"*", "", true},
        {"a*b*c", "aXXbYYc", true},          {"a*b*c", "aXXbYY", false},     {"abc", "abd", false},
        {"*.*.bmp", "x.y.bmp", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileSearch, FindFirstFileIsStableAndSkipsDirectories) {
    TempDir dir;
    dir.touch("tankz.bmp");
    dir.touch("tanka.bmp");
    mkdir((dir.path + "/tank0.bmp").c_str(), 0755); // a directory never counts
    dir.touch("tank.tga");
    std::string found;
    ASSERT_TRUE(find_first_file((dir.path + "/TANK*.bmp").c_str(), &found));
    // tanka.bmp wins over tankz.bmp, which was made first, so the result does not follow creation
    // order. The folder tank0.bmp fits the pattern but is skipped.
    EXPECT_EQ(found, "tanka.bmp");
    EXPECT_FALSE(find_first_file((dir.path + "/TRUCK*.bmp").c_str(), &found));
    // A folder that does not exist gives false rather than an error.
    EXPECT_FALSE(find_first_file((dir.path + "/missing_dir/*.bmp").c_str(), &found));
}

TEST(FileSearch, OpensAnyCase) {
    TempDir dir;
    mkdir((dir.path + "/Maps").c_str(), 0755);
    std::ofstream(dir.path + "/Maps/tank.bmp") << "picture";
    std::string found;
    ASSERT_TRUE(find_first_file((dir.path + "/MAPS/T*.BMP").c_str(), &found));
    EXPECT_EQ(found, "tank.bmp");

    // Each part of the path takes the case found on disk. A path with a part that exists under no
    // case comes back unchanged.
    EXPECT_EQ(resolve_path_case(dir.path + "/maps/TANK.BMP"), dir.path + "/Maps/tank.bmp");
    EXPECT_EQ(resolve_path_case(dir.path + "/maps/none.bmp"), dir.path + "/maps/none.bmp");
    // Map names written on Windows may hold backslashes.
    EXPECT_EQ(resolve_path_case(dir.path + "/Maps\\TANK.BMP"), dir.path + "/Maps/tank.bmp");
    ASSERT_TRUE(find_first_file((dir.path + "\\maps\\T*.bmp").c_str(), &found));
    FILE* f = open_file_any_case((dir.path + "/MAPS/Tank.Bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, 7, f), 7u);
    EXPECT_STREQ(text, "picture");
    fclose(f);
    // nullptr when no name fits in any case: tank.tga does not exist, only tank.bmp.
    EXPECT_EQ(open_file_any_case((dir.path + "/Maps/tank.tga").c_str(), "rb"), nullptr);
}
