// The built program: the window loop under SDL's dummy video and audio drivers ending by
// itself with /!, as the compressor's View button starts it; its messages and exit codes;
// --dump and --info into files and onto the terminal.
#include <gtest/gtest.h>

#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;
using std::chrono::milliseconds;

// Keeps only the last 400 characters of a run's standard error, so a failed assertion shows the
// end of a long log; text of 400 characters or fewer is returned whole.
std::string LastLines(const std::string& s) {
    return s.size() > 400 ? s.substr(s.size() - 400) : s;
}

TEST(PlayerProgram, WindowLoopEndsByItselfWithSlashBang) {
    if (!HasProgram("quaverplw")) GTEST_SKIP() << "quaverplw not built";
    ScratchDir dir;
    // Made by the compressor itself, started as its View button starts the player.
    quaver_test::WriteBmp8(dir / "f001.bmp", 40, 24, 0);
    quaver_test::WriteBmp8(dir / "f002.bmp", 40, 24, 9);
    quaver_test::WriteBmp8(dir / "f003.bmp", 40, 24, 20);
    const ProgramRun made = RunPlayer({dir / "f???.bmp*1-3", dir / "made.qvr", "/#1", "/F100", "/G"},
                                      milliseconds(60000), "quaver");
    ASSERT_EQ(made.exit_code, 0) << LastLines(made.err);

    quaver_test::TestFile sound = PaletteClip(5, false);
    // Only the present flag is set, so the player must find a sample rate of 0 and report the word
    // as 0x80000000.
    sound.sound_word = quaver::kSoundPresent; // damaged: no sample rate, no coding
    sound.frames[0].sound = quaver_test::SoundChunk(8, 1);
    WriteBytes(dir / "sound.qvr", quaver_test::WriteTestFile(sound));
    std::vector<std::uint8_t> damaged = quaver_test::WriteTestFile(PaletteClip(6, false));
    // Zeroing the first byte at frame 4's offset is what the player reports as a palette chunk of
    // length 0.
    damaged[Open(damaged).frames[4].offset] = 0;
    WriteBytes(dir / "damaged.qvr", damaged);
    std::vector<std::uint8_t> cut = quaver_test::WriteTestFile(PaletteClip(6, true));
    // Two bytes past frame 5's start leave frames 0 to 4 whole, the 5 the cut case expects to be
    // kept.
    cut.resize(Open(cut).frames[5].offset + 2);
    WriteBytes(dir / "cut.qvr", cut);
    WriteBytes(dir / "ring.qvr", quaver_test::WriteTestFile(PaletteClip(8, true)));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> said; // each said exactly once on standard error
    } const cases[] = {
        {"compressor's file with a ring frame", {dir / "made.qvr", "/!"}, 0, {}},
        {"ring frame, no loop with /!", {dir / "ring.qvr", "/!"}, 0, {}},
        {"damaged sound word: pictures without sound",
         {dir / "sound.qvr", "/!"},
         3,
         {"the file's sound is not played: the sound word 0x80000000 is damaged: its sample rate is 0"}},
        {"damaged frame", {dir / "damaged.qvr", "/!"}, 3, {"frame 4: palette chunk has length 0"}},
        {"cut file", {"/!", dir / "cut.qvr"}, 3, {"5 whole frames before the cut are kept"}},
        {"missing file", {dir / "none.qvr", "/!"}, 2, {"none.qvr: No such file or directory"}},
        {"not a Quaver file", {dir / "f001.bmp", "/!"}, 2, {"not a Quaver file"}},
        {"no file", {"/!"}, 1, {"no file named", "usage: quaverplw"}},
    };
    // Exit codes follow the cases: 0 for a clean play, 3 when the file plays despite damage, 2
    // when it cannot be read as a Quaver file, 1 for a missing file argument; the cut case puts /!
    // first, so switch order must not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = RunPlayer(c.args, milliseconds(30000));
        EXPECT_EQ(r.exit_code, c.exit_code) << LastLines(r.err);
        // Each expected message must appear exactly once, so a message repeated on every loop or
        // frame fails.
        for (const std::string& s : c.said)
            EXPECT_EQ(Count(r.err, s), 1u) << s << " in\n" << r.err;
        // A case with no messages demands an entirely empty standard error, not just the absence
        // of some text.
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(PlayerProgram, DumpAndInfo) {
    if (!HasProgram("quaverplw")) GTEST_SKIP() << "quaverplw not built";
    ScratchDir dir;
    const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(3, true));
    WriteBytes(dir / "clip.qvr", bytes);

    // The target folder is two levels deep and does not exist yet, so the dump must create it.
    const ProgramRun dump = RunPlayer({"--dump", dir / "frames/new", dir / "clip.qvr"});
    EXPECT_EQ(dump.exit_code, 0) << dump.err;
    std::set<std::string> names;
    for (const auto& e : quaver_test::fs::directory_iterator(dir.path / "frames/new"))
        names.insert(e.path().filename().string());
    // Three frames plus the ring frame give four pictures, matching the count the dump reports.
    EXPECT_EQ(names,
              (std::set<std::string>{"frame00000.png", "frame00001.png", "frame00002.png", "ring.png"}));
    IndexedPng png;
    ASSERT_TRUE(ReadIndexedPng(ReadBytes(dir / "frames/new/frame00002.png"), png));
    // The PNG's palette indices must equal the third decoded picture exactly.
    EXPECT_EQ(png.indices, DecodeAll(bytes)[2].picture);
    EXPECT_NE(dump.err.find("4 pictures written into"), std::string::npos) << dump.err;

    const ProgramRun info = RunPlayer({"--info", "--json", dir / "clip.qvr"});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    // rfind with position 0 only matches at the start, so the JSON must open the output.
    EXPECT_EQ(info.out.rfind("{\"file\": ", 0), 0u) << info.out;
    EXPECT_EQ(Count(info.out, "{\"index\""), 4u);

    // clip.qvr is a file, so no folder can be made inside it, and the dump must fail with exit
    // code 2.
    const ProgramRun bad = RunPlayer({"--dump", dir / "clip.qvr/inside", dir / "clip.qvr"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("cannot make the folder"), std::string::npos) << bad.err;
}

} // namespace
