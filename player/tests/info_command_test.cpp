// The command line, and --info's listing of a small file with palette and sound chunks and a
// ring frame.
#include <gtest/gtest.h>

#include "player/command_line.h"
#include "player/file_info.h"
#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;

// The first table covers each mode and switch: "/!" and "-!" both set close_at_end, --dump takes
// the word after it as the folder, --info and --json may follow the file name, and a file name
// after "--" may begin with "-".
TEST(CommandLine, ModesAndErrors) {
    using A = std::vector<std::string>;
    struct Case {
        A args;
        PlayerMode mode;
        std::string file, folder;
        bool close_at_end, loop, json;
    } const cases[] = {
        {A{"a.qvr"}, PlayerMode::play, "a.qvr", "", false, false, false},
        {A{"/tmp/a.qvr", "/!"}, PlayerMode::play, "/tmp/a.qvr", "", true, false, false}, // the View button's
        {A{"-!", "--loop", "a.qvr"}, PlayerMode::play, "a.qvr", "", true, true, false},
        {A{"--dump", "out", "a.qvr"}, PlayerMode::dump, "a.qvr", "out", false, false, false},
        {A{"a.qvr", "--info", "--json"}, PlayerMode::info, "a.qvr", "", false, false, true},
        {A{"--", "-odd name.qvr"}, PlayerMode::play, "-odd name.qvr", "", false, false, false},
    };
    for (const Case& c : cases) {
        PlayerCommand command;
        std::string error;
        // The last argument tells the cases apart in a failure's trace.
        SCOPED_TRACE(c.args.back());
        ASSERT_TRUE(ParsePlayerCommandLine(c.args, command, error)) << error;
        EXPECT_EQ(command.mode, c.mode);
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(command.folder, c.folder);
        EXPECT_EQ(command.close_at_end, c.close_at_end);
        EXPECT_EQ(command.loop, c.loop);
        EXPECT_EQ(command.json, c.json);
    }
    PlayerCommand command;
    std::string error;
    // --help is accepted even with a further word after it, and the mode alone is checked.
    ASSERT_TRUE(ParsePlayerCommandLine({"--help", "whatever"}, command, error));
    EXPECT_EQ(command.mode, PlayerMode::help);

    // Each of these must be refused: no file, two files, --dump without both folder and file, two
    // modes at once, --json without --info, "/!" together with --info, and --speed.
    const A bad[] = {A{},
                     A{"a.qvr", "b.qvr"},
                     A{"--dump"},
                     A{"--dump", "out", "--info", "a.qvr"},
                     A{"--json", "a.qvr"},
                     A{"--info", "/!", "a.qvr"},
                     A{"--speed", "a.qvr"}};
    for (const A& args : bad) {
        // Cleared so that a message left by the previous case cannot pass the check below.
        error.clear();
        EXPECT_FALSE(ParsePlayerCommandLine(args, command, error)) << args.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(Info, HeaderTablesAndFrames) {
    quaver_test::TestFile file = PaletteClip(5, true);
    // A negative rate is read as hundredths of a millisecond: -6667 gives 66.67 ms a frame and
    // 1000 / 66.67 = 14.99 frames per second, just as PaletteClip's -1000 gives 10 ms.
    file.frame_rate = -6667;
    file.flags |= quaver::kFlagDoubled;
    // 22050 is 0x5622 in the low bits; the three flags fill the top bits, giving the word
    // 0xe0005622 that the listing must print.
    file.sound_word = quaver::kSoundPresent | quaver::kSoundStandard | quaver::kSound16Bit | 22050;
    file.frames[2].sound = quaver_test::SoundChunk(13, 9); // 17 bytes with the length word
    const quaver::QuaverDecoder d = Open(quaver_test::WriteTestFile(file));

    // With an empty damage text the listing must have no damage line at all.
    const std::string text = InfoText("clip.qvr", d, "");
    for (const char* line :
         {"picture      16 x 16 shown, coded 16 x 8, height mode doubled\n",
          "frames       5 and a ring frame\n",
          "frame rate   -6667: 66.67 ms a frame, 14.99 frames per second\n",
          "sound        22050 Hz, 16-bit, mono, standard coding (word 0xe0005622, largest chunk 17 bytes)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    // Frame 0: a key frame with a 392-byte palette chunk; frame 2: a delta frame with sound;
    // the last entry: the ring frame with 772 bytes of literals.
    EXPECT_NE(text.find("key        392        0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("delta        0       17\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ring       772        0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("damage"), std::string::npos);

    // The quotes in the name must come out escaped, and the damage text given here must appear as
    // its own field.
    const std::string json = InfoJson("a \"b\".qvr", d, "frame 9: is cut off");
    for (const char* part :
         {"{\"file\": \"a \\\"b\\\".qvr\"", "\"shown_height\": 16", "\"ring_frame\": true",
          "\"frame_us\": 66670", "\"damage\": \"frame 9: is cut off\"",
          "{\"index\": 2, \"offset\": ", "\"kind\": \"delta\", \"palette_bytes\": 0, \"sound_bytes\": 17",
          "\"kind\": \"ring\", \"palette_bytes\": 772"})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in\n" << json;
    // Six entries in the frame list: the five frames and the ring frame.
    EXPECT_EQ(Count(json, "{\"index\""), 6u);
    // The JSON ends by closing the frame list and the object, then a newline.
    EXPECT_EQ(json.substr(json.size() - 3), "]}\n");
}

} // namespace
