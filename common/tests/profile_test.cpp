/*
 * Tests the INI helpers of profile.h. Reading and rewriting work on whole strings, so most cases
 * need no file. The file tests cover get_profile_string copying into a fixed buffer,
 * write_profile_string replacing a file through a temporary, and writes refused for read-only
 * files. TempDir gives each file test its own folder, removed through the shell.
 */
#include "common/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Binary mode keeps CR LF pairs, so they can be compared byte for byte.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/profile_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

} // namespace

TEST(Profile, ReadsValues) {
    // Section names are trimmed ("[ Main ]"), and so are keys and values ("  Resolution  =  3  "
    // gives "3"). The value runs to the line end, so later "=" signs stay in it. A repeated key
    // and a second [main] are never read.
    const std::string text = "; comment\r\n"
                             "[other]\r\n"
                             "resolution=9\r\n"
                             "[ Main ]\r\n"
                             "voxel_resolution=200\r\n"
                             "  Resolution  =  3  \r\n"
                             "resolution=4\r\n"
                             "skybox=C:\\a=b\\forgebk.tga\r\n"
                             "empty=\r\n"
                             "[main]\r\n"
                             "late=1\r\n"
                             "[next]\n"
                             "tail=x";
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"main", "resolution", "3"},                // exact key, not the voxel_resolution line; first wins
        {"MAIN", "RESOLUTION", "3"},                // names match in any case
        {"main", "skybox", "C:\\a=b\\forgebk.tga"}, // value keeps later "="
        {"main", "empty", ""},
        {"main", "missing", "error"},
        {"main", "late", "error"}, // only the first [main] is read
        {"absent", "resolution", "error"},
        {"other", "resolution", "9"},
        {"next", "tail", "x"}, // LF line ends and no final line end
    };
    // "error" is the default returned for a missing key or section.
    for (const Case& c : cases)
        EXPECT_EQ(profile_value(text, c.section, c.key, "error"), c.expected) << c.section << "/" << c.key;
}

TEST(Profile, GetProfileStringCutsToBuffer) {
    TempDir dir;
    std::string path = dir.path + "/s.ini";
    std::ofstream(path, std::ios::binary) << "[main]\r\nskybox=abcdefgh\r\n";
    char buffer[6] = "?????";
    // A 6-byte buffer holds 5 characters and the NUL, so "abcdefgh" becomes "abcde". The return
    // value is the count copied, without the NUL.
    EXPECT_EQ(get_profile_string("main", "skybox", "error", buffer, sizeof buffer, path.c_str()), 5u);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(get_profile_string("main", "nokey", "error", buffer, sizeof buffer, path.c_str()), 5u);
    EXPECT_STREQ(buffer, "error");
    std::string missing = dir.path + "/none.ini";
    // A missing file gives the default with trailing spaces cut: "dflt  " becomes "dflt", length
    // 4.
    EXPECT_EQ(get_profile_string("main", "skybox", "dflt  ", buffer, sizeof buffer, missing.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
}

TEST(Profile, WritesInPlaceAppendsAndCreates) {
    struct Case {
        const char* name;
        // A rewrite uses the key's case as given (FLIP_X replaces flip_x) and keeps the file's
        // line ends. A new key goes after the section's last filled line, before any blank line. A
        // last line with no line end gets one, and a missing section is appended with CR LF.
        std::string before, section, key, value, after;
    } cases[] = {
        {"rewrite keeps other bytes", "[main]\r\nflip_x=1\r\nflip_y=0\r\n", "main", "FLIP_X", "0",
         "[main]\r\nFLIP_X=0\r\nflip_y=0\r\n"},
        {"rewrite in LF file", "x\n[main]\nsgn=1\njdv=0\n", "main", "sgn", "0", "x\n[main]\nsgn=0\njdv=0\n"},
        {"new key after last filled line", "[main]\r\na=1\r\n\r\n[next]\r\nb=2\r\n", "main", "c", "3",
         "[main]\r\na=1\r\nc=3\r\n\r\n[next]\r\nb=2\r\n"},
        {"new key in empty section", "[main]\r\n[next]\r\n", "main", "c", "3", "[main]\r\nc=3\r\n[next]\r\n"},
        {"last line without line end", "[main]\r\na=1", "main", "b", "2", "[main]\r\na=1\r\nb=2\r\n"},
        {"missing section", "[other]\r\na=1", "main", "b", "2", "[other]\r\na=1\r\n[main]\r\nb=2\r\n"},
        {"empty file", "", "main", "source", "C:\\3ds\\x.3DS", "[main]\r\nsource=C:\\3ds\\x.3DS\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_with_value(c.before, c.section, c.key, c.value), c.after) << c.name;
        // Many keys in one pass give what one key at a time gives.
        const std::vector<std::pair<std::string, std::string>> many = {
            {c.key, c.value}, {"flip_y", "1"}, {"added", "x"}, {"Added2", "y"}, {"ADDED", "z"}};
        std::string one_by_one = c.before;
        for (const auto& [k, v] : many)
            one_by_one = profile_with_value(one_by_one, c.section, k, v);
        EXPECT_EQ(profile_with_values(c.before, c.section, many), one_by_one) << c.name;
    }
}

TEST(Profile, WriteFileRoundTrip) {
    TempDir dir;
    std::string path = dir.path + "/BRICKCAST FE.ini";
    ASSERT_TRUE(write_profile_string("main", "source", "a.3ds", path.c_str()));
    ASSERT_TRUE(write_profile_string("main", "model_scaler", "0.5", path.c_str()));
    // The second write of source replaces the value in place, so model_scaler stays after it.
    ASSERT_TRUE(write_profile_string("main", "source", "b.3ds", path.c_str()));
    EXPECT_EQ(slurp(path), "[main]\r\nsource=b.3ds\r\nmodel_scaler=0.5\r\n");
    // Only the settings file is left: the temporary file was renamed over it.
    std::string listing;
    // ls -A also lists names beginning with a dot, so a leftover temporary would show in the
    // listing.
    FILE* ls = popen(("ls -A '" + dir.path + "'").c_str(), "r");
    char line[256];
    while (fgets(line, sizeof line, ls))
        listing += line;
    pclose(ls);
    EXPECT_EQ(listing, "BRICKCAST FE.ini\n");

    std::string unwritable = dir.path + "/no_dir/x.ini";
    // A path in a missing folder cannot be written, and the call reports false.
    EXPECT_FALSE(write_profile_string("main", "k", "v", unwritable.c_str()));
}

// A file another user owns but this one may write is written over in place,
// so it stays that user's file; a file nobody may write (mode 0444) is left
// alone, for root too.
TEST(Profile, WritingKeepsOwnerAndReadOnlyFiles) {
    TempDir dir;
    std::string path = dir.path + "/s.ini";
    std::ofstream(path, std::ios::binary) << "[main]\r\na=1\r\n";
    chmod(path.c_str(), 0444);
    errno = 0;
    EXPECT_FALSE(write_profile_string("main", "a", "2", path.c_str()));
    // The refused write sets errno to EACCES and leaves the text untouched, even when the test
    // runs as root.
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(slurp(path), "[main]\r\na=1\r\n");

    // Giving the file to uid 65534 needs root. Afterwards the owner and mode 0666 must be
    // unchanged, which shows the file was written over in place.
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    chmod(path.c_str(), 0666);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_profile_string("main", "a", "2", path.c_str()));
    EXPECT_EQ(slurp(path), "[main]\r\na=2\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}
