// The command line: every switch the compressor reads, its limits, the bad-line rules and
// the names left behind.
#include <gtest/gtest.h>

#include "compressor/command_line.h"

namespace {

struct Expect {
    uint32_t k = kNoKeyInterval, p = 0, j = 95, v = 8;
    int32_t n = 250000, m = 300;
    bool g = false, o = false;
    std::string hint = "";
    bool delete_hint = false;
    std::string input = "in.bmp", output = "out";
};

struct Case {
    const char* line;
    bool ok;
    Expect e;
};

const Case kCases[] = {
    {"in.bmp out", true, {}},
    // Incomplete lines.
    {"", false, {}},
    {"in.bmp", false, {}},
    {"/N250000", false, {}},
    {"in.bmp /O", false, {}},
    // /N: percentages to 200, byte rates from 1000, nothing between, nothing negative.
    {"in.bmp out /N0", true, {.n = 0}},
    {"in.bmp out /N200", true, {.n = 200}},
    {"in.bmp out /N201", false, {}},
    {"in.bmp out /N999", false, {}},
    {"in.bmp out /N1000", true, {.n = 1000}},
    {"in.bmp out /N-1", false, {}},
    // /M: multiples in hundredths up to 10.0, byte rates above, never below /N.
    {"in.bmp out /M0", false, {}},
    {"in.bmp out /M0.5", false, {}},
    {"in.bmp out /M2.5", true, {.m = 250}},
    {"in.bmp out /M10", true, {.m = 1000}},
    {"in.bmp out /M50000", false, {}},
    {"in.bmp out /M50000 /N40000", true, {.n = 40000, .m = 50000}},
    {"in.bmp out /M300000", true, {.m = 300000}},
    {"in.bmp out /M42949673", true, {.m = 42949673}}, // would wrap in 32 bits
    // Limits that adjust rather than reject.
    {"in.bmp out /K0", true, {}},
    {"in.bmp out /K10", true, {.k = 10}},
    {"in.bmp out /P2", true, {.p = 2}},
    {"in.bmp out /P3", true, {}},
    {"in.bmp out /P-1", true, {}},
    {"in.bmp out /J101", true, {.j = 100}},
    {"in.bmp out /J-5", true, {.j = 100}},
    {"in.bmp out /V65", true, {.v = 64}},
    {"in.bmp out /V-1", true, {.v = 64}},
    {"in.bmp out /V0", true, {.v = 1}},
    {"in.bmp out /G /O", true, {.g = true, .o = true}},
    // Hint files; "*" marks the file for erasing.
    {"in.bmp out /@hints.txt", true, {.hint = "hints.txt"}},
    {"in.bmp out /@*hints.txt", true, {.hint = "hints.txt", .delete_hint = true}},
    {"in.bmp out /@*", true, {}},
    {"in.bmp out \"/@my hints.txt\"", true, {.hint = "my hints.txt"}},
    {"in.bmp out /@/tmp/h.txt", true, {.hint = "/tmp/h.txt"}},
    // Switches no one reads, and repeated ones, are left over.
    {"in.bmp out /%5", false, {}},
    {"in.bmp out /G /G", false, {}},
    {"in.bmp out -!", false, {}},
    // Library switches are taken; their bad values make a bad line.
    {"in.bmp out /S2 /E5 /Z2 /L-1 /C1", true, {}},
    {"in.bmp out /S5 /E2", false, {}},
    // Minus form, paths, quoted names, switches anywhere.
    {"-n1000 -K5 in.bmp out", true, {.k = 5, .n = 1000}},
    {"/tmp/in.bmp /tmp/out.qvr", true, {.input = "/tmp/in.bmp", .output = "/tmp/out.qvr"}},
    {"\"my in.bmp\" /G \"my out\"", true, {.g = true, .input = "my in.bmp", .output = "my out"}},
    {"  in.bmp   out  ", true, {}},
};

TEST(CommandLine, SwitchesLimitsAndBadLines) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        Switches sw;
        std::string input, output;
        bool ok = ReadCommandLine(c.line, &sw, &input, &output);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(sw.key_interval, c.e.k);
        EXPECT_EQ(sw.height_mode, c.e.p);
        EXPECT_EQ(sw.auto_key_percent, c.e.j);
        EXPECT_EQ(sw.lookahead, c.e.v);
        EXPECT_EQ(sw.data_rate, c.e.n);
        EXPECT_EQ(sw.peak_rate, c.e.m);
        EXPECT_EQ(sw.ring_frame, c.e.g);
        EXPECT_EQ(sw.overwrite, c.e.o);
        EXPECT_EQ(sw.hint_name, c.e.hint);
        EXPECT_EQ(sw.delete_hint, c.e.delete_hint);
        EXPECT_EQ(input, c.e.input);
        EXPECT_EQ(output, c.e.output);
    }
}

TEST(CommandLine, PictureAndSoundOptionsHandedOn) {
    Switches sw;
    std::string input, output;
    ASSERT_TRUE(ReadCommandLine("in.bmp out /T1 /L-1", &sw, &input, &output));
    EXPECT_EQ(sw.picture.mode, 1u); // graphics mode 0 is the default mode 1
    EXPECT_EQ(sw.picture.get_word, 0x01000100u);
    EXPECT_EQ(sw.sound.level, -1);

    ASSERT_TRUE(ReadCommandLine("in.bmp out /Z2", &sw, &input, &output));
    EXPECT_EQ(sw.picture.mode, 2u);
}

TEST(CommandLine, ArgumentsWithBlanksStayOneWord) {
    const char* argv[] = {"quaver", "my clip.bmp", "out.qvr", "/@my hints.txt", "/N200", ""};
    std::string line = JoinArguments(6, const_cast<char**>(argv));
    EXPECT_EQ(line, "\"my clip.bmp\" out.qvr \"/@my hints.txt\" /N200 \"\"");

    Switches sw;
    std::string input, output;
    ASSERT_TRUE(ReadCommandLine(line, &sw, &input, &output));
    EXPECT_EQ(input, "my clip.bmp");
    EXPECT_EQ(output, "out.qvr");
    EXPECT_EQ(sw.hint_name, "my hints.txt");
    EXPECT_EQ(sw.data_rate, 200);
}

} // namespace
