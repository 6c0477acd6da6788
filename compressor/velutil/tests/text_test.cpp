/*
 * Tests the switch, word, file-name, temp-name, number, time and memory helpers of the utility
 * library against fixed cases. The switch helpers edit their text in place: they remove the switch
 * they find and the blanks after it. Each case therefore copies its literal into a writable
 * buffer, then checks both the returned value and the text left behind. Repeated calls on one
 * buffer show that a found switch is gone afterwards. Temp names are checked in a directory under
 * the system temp path, which the test creates and removes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "compressor/velutil/velutil.h"

namespace {

// One GetSwitchNum case; found is 1 whenever the switch word is present, even with no digits, and
// the default 7 is returned then.
struct NumCase {
    const char* line;
    char letter;
    int value; // expected value (default 7)
    int found;
    const char* rest; // text left behind
};

TEST(Switches, NumbersAreFoundByLetterAndRemoved) {
    // "/home/me/K10.bmp" has a plain letter key followed by a second slash, so it reads as a path.
    // "/K99999999999" accumulates past 32 bits and is clamped to 2147483647.
    const NumCase cases[] = {
        {"in.bmp out /K10 /P1", 'K', 10, 1, "in.bmp out /P1"},
        {"in.bmp out /k10", 'K', 10, 1, "in.bmp out "},
        {"/N-5 a b", 'N', -5, 1, "a b"},
        {"a b /K", 'K', 7, 1, "a b "},                               // present without digits
        {"a b", 'K', 7, 0, "a b"},                                   // absent
        {"/home/me/K10.bmp out", 'H', 7, 0, "/home/me/K10.bmp out"}, // absolute path
        {"\"my /K5 file\" /K3", 'K', 3, 1, "\"my /K5 file\" "},      // a quoted name is not a switch
        {"\"/K5\" x", 'K', 5, 1, "x"},                               // a fully quoted switch is
        {"/#1 in out", '#', 1, 1, "in out"},
        {"a /$12 b", '$', 12, 1, "a b"},
        {"a /K99999999999", 'K', 2147483647, 1, "a "}, // clamps, never overflows
    };
    for (const auto& c : cases) {
        char text[256];
        // The helpers write into the text, so a string literal cannot be passed directly.
        std::snprintf(text, sizeof text, "%s", c.line);
        // Starts at -1 so a call that never writes the flag fails the check.
        int found = -1;
        EXPECT_EQ(GetSwitchNum(text, c.letter, 7, &found), c.value) << c.line;
        EXPECT_EQ(found, c.found) << c.line;
        EXPECT_STREQ(text, c.rest) << c.line;
    }
}

TEST(Switches, MinusFormsBecomeSlashes) {
    char text[256] = "-k10 in-put.bmp -@hints.txt \"-Z2\" - out";
    // Only switch words change. "in-put.bmp" does not start with a minus, a lone "-" has no key,
    // and in "\"-Z2\"" the minus after the opening quote is turned into a slash.
    RemoveMinusSwitches(text);
    EXPECT_STREQ(text, "/k10 in-put.bmp /@hints.txt \"/Z2\" - out");
}

TEST(Switches, StringsPathsAndQuotedSwitches) {
    struct Case {
        const char* line;
        const char* value;
        int found;
        const char* rest;
    } cases[] = {
        {"in out /@hints.txt", "hints.txt", 1, "in out "},
        {"in \"/@my hints.txt\" out", "my hints.txt", 1, "in out"},
        {"in /@\"my hints.txt\" out", "my hints.txt", 1, "in out"},
        {"in /@dir/hints.txt out", "dir/hints.txt", 1, "in out"}, // signs keep paths in their value
        {"/tmp/a/in.bmp out", "none", 0, "/tmp/a/in.bmp out"},
    };
    for (const auto& c : cases) {
        char text[256];
        std::snprintf(text, sizeof text, "%s", c.line);
        char value[64];
        EXPECT_EQ(GetSwitchStr(text, '@', value, sizeof value, "none"), c.found) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
        EXPECT_STREQ(text, c.rest) << c.line;
    }
    // A 4-byte buffer holds three characters plus the terminator.
    char small[] = "/@abcdefgh";
    char out[4];
    GetSwitchStr(small, '@', out, sizeof out, "");
    EXPECT_STREQ(out, "abc"); // cut to the buffer, terminated
}

TEST(Switches, FractionsAndPresence) {
    struct Case {
        const char* line;
        int num, den, found;
    } cases[] = {
        {"/M2.5", 25, 10, 1},
        {"/M3", 3, 1, 1},
        {"/M0.25", 25, 100, 1},
        {"/M300000", 300000, 1, 1},
        {"x", 3, 1, 0},
        {"/M", 3, 1, 1},
        {"/M1234567890", 1234567890, 1, 1},
        {"/M98765432109.5", 2147483647, 1, 1}, // saturates, no lost digits
    };
    // "2.5" gives 25/10 unreduced. "/M" alone is found but keeps the defaults 3/1. For
    // 98765432109.5 the whole part already exceeds the fraction limit, so the ".5" is dropped and
    // the result clamps to 2147483647/1.
    for (const auto& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.line);
        int num = 0, den = 0;
        EXPECT_EQ(GetSwitchFractional(text, 'M', &num, &den, 3, 1), c.found) << c.line;
        EXPECT_EQ(num, c.num) << c.line;
        EXPECT_EQ(den, c.den) << c.line;
    }
    char text[] = "a /g b /O";
    // Keys match case-insensitively, so 'G' finds "/g". The second call fails because the first
    // one removed it.
    EXPECT_EQ(GetSwitch(text, 'G'), 1);
    EXPECT_EQ(GetSwitch(text, 'G'), 0);
    EXPECT_STREQ(FindSwitch(text), "/O");
    EXPECT_EQ(GetSwitch(text, 'O'), 1);
    EXPECT_EQ(FindSwitch(text), nullptr);
    // Both words have a second slash after a letter key, so neither counts as a switch.
    char path_only[] = "/home/me/in.bmp /var/out.qvr";
    EXPECT_EQ(FindSwitch(path_only), nullptr);
}

TEST(Words, FirstWordQuotesTrimAndFindchar) {
    char text[256] = "  \"my file.bmp\"  \"out dir/x.qvr\" ";
    char word[64];
    EXPECT_EQ(GetAndRemoveFirstQuoted(text, word, sizeof word), 1);
    EXPECT_STREQ(word, "my file.bmp");
    // The rest keeps its quotes and its trailing blank, which RemoveQuotes and Trim then strip.
    EXPECT_STREQ(Trim(RemoveQuotes(text)), "out dir/x.qvr");

    char plain[64] = " a.bmp b.qvr";
    EXPECT_EQ(GetAndRemoveFirst(plain, word, sizeof word), 1);
    EXPECT_STREQ(word, "a.bmp");
    EXPECT_STREQ(plain, "b.qvr");
    char empty[8] = "   ";
    EXPECT_EQ(GetAndRemoveFirstQuoted(empty, word, sizeof word), 0);
    EXPECT_STREQ(word, "");

    char q[] = "\"a/b\" c/d";
    // The slash inside quotes is skipped; index 7 is the slash in "c/d".
    EXPECT_EQ(findchar(q, '/'), q + 7);
    EXPECT_EQ(findchar(q, 'x'), nullptr);
}

TEST(FileNames, PiecesExtensionsAndSeparators) {
    struct Case {
        const char* path;
        int drive, dir, name, ext;
        // The four flags pick which pieces are joined into the result. A dot counts as an
        // extension only after at least one name character, so ".hidden" is all name, and
        // "y.tar.gz" splits at its last dot.
        const char* result;
    } cases[] = {
        {"/a/b/c.qvr", 1, 1, 0, 0, "/a/b/"},        {"/a/b/c.qvr", 0, 0, 1, 1, "c.qvr"},
        {"C:\\x\\y.tar.gz", 1, 1, 0, 0, "C:\\x\\"}, {"C:\\x\\y.tar.gz", 0, 0, 0, 1, ".gz"},
        {"dir.d/name", 0, 0, 1, 0, "name"},         {"plain", 1, 1, 0, 0, ""},
        {".hidden", 0, 0, 1, 0, ".hidden"},
    };
    for (const auto& c : cases) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s", c.path);
        EXPECT_STREQ(GetFilePieces(buf, c.drive, c.dir, c.name, c.ext), c.result) << c.path;
    }
    EXPECT_TRUE(HasExtension("out.qvr"));
    EXPECT_TRUE(HasExtension("dir/out.x"));
    EXPECT_FALSE(HasExtension("out"));
    EXPECT_FALSE(HasExtension("dir.d/out"));
    EXPECT_FALSE(HasExtension(".profile"));

    char dir[16] = "/tmp";
    // The second call leaves the path unchanged, since it already ends in a separator. "abc" would
    // need 5 bytes for the added slash and terminator but has only 4.
    EXPECT_STREQ(AddBackslash(dir, sizeof dir), "/tmp/");
    EXPECT_STREQ(AddBackslash(dir, sizeof dir), "/tmp/");
    char none[4] = "";
    EXPECT_STREQ(AddBackslash(none, sizeof none), ""); // the current directory stays relative
    char full[4] = "abc";
    EXPECT_STREQ(AddBackslash(full, sizeof full), "abc"); // no room: unchanged, not overrun
}

TEST(FileNames, TempNamesAreNewAndInTheDirectory) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "velutil_tmpname";
    fs::create_directories(dir);
    std::string base = dir.string() + "/";
    char first[512];
    // GetTempName returns the first base + 8 hex digits + extension that lstat cannot find.
    // Creating that file makes the same seed move on to another name.
    ASSERT_TRUE(GetTempName(first, sizeof first, base.c_str(), "qvr", 42));
    EXPECT_EQ(std::string(first).rfind(base, 0), 0u);
    EXPECT_EQ(std::string(first).substr(std::strlen(first) - 4), ".qvr");
    std::FILE* f = std::fopen(first, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    char second[512];
    std::snprintf(second, sizeof second, "%s", base.c_str()); // out may be the directory buffer
    ASSERT_TRUE(GetTempName(second, sizeof second, second, "qvr", 42));
    EXPECT_STRNE(first, second);
    EXPECT_FALSE(fs::exists(second));
    char tiny[8];
    // The name is longer than 8 bytes, so the call returns 0.
    EXPECT_FALSE(GetTempName(tiny, sizeof tiny, base.c_str(), "qvr", 1));
    fs::remove_all(dir);
}

TEST(Numbers, CommasTimesAndCLocaleParsing) {
    char buf[32];
    struct {
        uint64_t n;
        const char* text;
    } commas[] = {{0, "0"},
                  {999, "999"},
                  {1000, "1,000"},
                  {1234567, "1,234,567"},
                  {18446744073709551615ull, "18,446,744,073,709,551,615"}};
    for (const auto& c : commas)
        EXPECT_STREQ(CommaNum(buf, c.n), c.text);
    EXPECT_STREQ(GetElapsedTime(buf, 0), "0:00:00");
    EXPECT_STREQ(GetElapsedTime(buf, 59999), "0:00:59");
    EXPECT_STREQ(GetElapsedTime(buf, 3723000), "1:02:03");
    // 4294967295 ms is 4294967 s, which is 1193 hours (4294800 s) plus 167 s, or 2:47.
    EXPECT_STREQ(GetElapsedTime(buf, 4294967295u), "1193:02:47");
    EXPECT_DOUBLE_EQ(atofr("2.5"), 2.5);
    // Leading blanks and a '+' are skipped, and parsing stops at 'x'. "junk" parses nothing and
    // leaves 0.
    EXPECT_DOUBLE_EQ(atofr(" +14.99x"), 14.99);
    EXPECT_DOUBLE_EQ(atofr("-0.125"), -0.125);
    EXPECT_DOUBLE_EQ(atofr("junk"), 0.0);
    uint32_t a = VELTimerRead();
    // The difference is taken in uint32_t, so a wrap of the millisecond counter still gives a
    // small value.
    EXPECT_LE(VELTimerRead() - a, 1000u);
    void* p = utilmalloc(64);
    ASSERT_NE(p, nullptr);
    // The block is zeroed, so its last byte reads 0.
    EXPECT_EQ(static_cast<unsigned char*>(p)[63], 0);
    utilfree(p);
    utilfree(nullptr);
}

} // namespace
