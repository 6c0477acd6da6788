// Damage the compressor never writes, seen by the built program: a header width that is no
// whole number of blocks, bytes left over after a frame's block stream, a sound word that
// breaks its rules, and sound chunks in a file whose sound word says it has none. Each is
// damage (exit 3) in --dump and --info; the pictures before it are still written.
#include <gtest/gtest.h>

#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;

void Put32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::vector<std::uint8_t> WithSoundWord(std::uint32_t word, bool chunk) {
    TestFile file = PaletteClip(3, false);
    file.sound_word = word;
    if (chunk) file.frames[1].sound = quaver_test::SoundChunk(8, 1);
    return quaver_test::WriteTestFile(file);
}

// Four more bytes at the end of frame 1, counted in its size.
std::vector<std::uint8_t> WithBytesLeftOver() {
    std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(3, false));
    const quaver::QuaverDecoder d = Open(bytes);
    const quaver::QuaverFrameEntry& f = d.frames[1];
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + f.size), 4, 0);
    Put32At(bytes, quaver::kHeaderSize + 4, (f.size + 4) | (f.key ? 1u : 0u));
    return bytes;
}

std::vector<std::uint8_t> WithWidth(std::uint32_t width) {
    std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(3, false));
    Put32At(bytes, quaver::kHdrWidth, width);
    return bytes;
}

TEST(DamageVerdict, DumpAndInfoSayDamage) {
    if (!HasProgram("quaverplw")) GTEST_SKIP() << "quaverplw not built";
    constexpr std::uint32_t kRate = 22050, kPresent = quaver::kSoundPresent, kStd = quaver::kSoundStandard;
    const struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int exit_code;
        std::size_t pictures; // written by --dump
        std::string said;     // by --dump and --info
    } cases[] = {
        {"whole file", quaver_test::WriteTestFile(PaletteClip(3, false)), 0, 3, ""},
        {"width 2", WithWidth(2), 3, 0, "bad picture size 2 x 8"},
        {"width 6", WithWidth(6), 3, 0, "bad picture size 6 x 8"},
        {"bytes after the block stream", WithBytesLeftOver(), 3, 1,
         "frame 1: 4 bytes are left over after the block stream"},
        {"sample rate 0", WithSoundWord(kPresent | kStd, false), 3, 3,
         "the sound word 0xc0000000 is damaged: its sample rate is 0"},
        {"bit 24 set", WithSoundWord(kPresent | kStd | 1u << 24 | kRate, false), 3, 3,
         "the sound word 0xc1005622 is damaged: its bits 24 and 25 are not 0"},
        {"no coding", WithSoundWord(kPresent | kRate, false), 3, 3,
         "the sound word 0x80005622 is damaged: it names no coding or more than one"},
        {"two codings", WithSoundWord(kPresent | kStd | quaver::kSoundAltLow | kRate, false), 3, 3,
         "the sound word 0xc4005622 is damaged: it names no coding or more than one"},
        {"sound chunk without sound", WithSoundWord(0, true), 3, 3,
         "frame 1 carries a sound chunk but the sound word 0x00000000 says the file has no sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteBytes(dir / "clip.qvr", c.bytes);
        const ProgramRun dump = RunPlayer({"--dump", dir / "frames", dir / "clip.qvr"});
        EXPECT_EQ(dump.exit_code, c.exit_code) << dump.err;
        std::size_t pictures = 0;
        if (quaver_test::fs::exists(dir.path / "frames"))
            for (const auto& e : quaver_test::fs::directory_iterator(dir.path / "frames"))
                pictures += e.path().extension() == ".png" ? 1 : 0;
        EXPECT_EQ(pictures, c.pictures);
        const ProgramRun info = RunPlayer({"--info", dir / "clip.qvr"});
        // --info reads no block stream: bytes left over there show only when decoding.
        const bool in_blocks = std::string(c.name) == "bytes after the block stream";
        EXPECT_EQ(info.exit_code, in_blocks ? 0 : c.exit_code) << info.err;
        if (c.said.empty()) {
            EXPECT_EQ(dump.err.find("damaged"), std::string::npos) << dump.err;
            continue;
        }
        EXPECT_NE(dump.err.find(c.said), std::string::npos) << dump.err;
        if (!in_blocks) {
            EXPECT_NE(info.err.find(c.said), std::string::npos) << info.err;
        }
        EXPECT_EQ(dump.err.find("sound chunk: sound chunk"), std::string::npos) << dump.err;
    }
}

} // namespace
