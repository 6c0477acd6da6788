// Sound through the whole work routine: the sound source is paced frame by frame into the
// work file, the encoding pass copies the chunks into the frames and writes the header's
// sound words, and our decoder gives back the converted sound. Pictures come from a BMP
// series; the sound comes from a clip FFmpeg writes, opened as the work routine opens an
// input's own track. The built program on an AVI with sound is tested at the end.
#include <gtest/gtest.h>

#include <cstring>

#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/encode_pass.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/format/sound_decoder.h"
#include "compressor/tests/work_with_sound.h"
#include "compressor/tests/quaver_fixture.h"
#include "compressor/velutil/sound_coder.h"
#include "compressor/velutil/sound_reader.h"
#include "compressor/velutil/tests/av_clip_writer.h"

namespace {

using quaver_test::ScratchDir;
using quaver_test::SoundFileForWork;
using quaver_test::WorkWithSound;

struct Compressed {
    quaver::QuaverDecoder d;
    quaver::SoundFormat format;
    std::vector<std::vector<uint8_t>> chunks; // per frame, empty without sound
};

Compressed Decode(const std::string& name) {
    Compressed c;
    std::string error;
    std::string bytes = quaver_test::ReadFile(name);
    EXPECT_TRUE(quaver::QuaverOpen(c.d, std::vector<uint8_t>(bytes.begin(), bytes.end()), error)) << error;
    EXPECT_TRUE(quaver::SoundFormatFromWord(c.d.header.sound_word, c.format));
    while (c.d.next_frame < c.d.frames.size()) {
        EXPECT_TRUE(quaver::QuaverDecodeNext(c.d, error)) << error;
        c.chunks.push_back(c.d.sound);
    }
    return c;
}

// Runs the compressor on a 40-frame series (15 frames per second: 2.67 s) with 3 s of sound.
Compressed Compress(const ScratchDir& dir, const std::string& switches, int channels, int bits) {
    for (int i = 1; i <= 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        quaver_test::WriteBmp8(dir / name, 16, 16, i);
    }
    av_test::ClipSpec clip;
    clip.frames = 45;
    clip.channels = channels;
    clip.bits = bits;
    clip.pcm = av_test::MakeTone(3 * 22050, bits, channels, 22050);
    SoundFileForWork() = dir / "sound.avi";
    EXPECT_TRUE(av_test::WriteClip(SoundFileForWork(), clip));
    ResetWorkState();
    const std::string line = "\"" + (dir / "f???.bmp*1-40") + "\" \"" + (dir / "out") + "\" " + switches;
    const int result =
        VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, WorkWithSound, ButtonPressed);
    EXPECT_EQ(result, kResultDone);
    ResetWorkState();
    return Decode(dir / "out.qvr");
}

// The converted sound of the clip over [0, end_ms), as the chunks must carry it.
std::vector<uint8_t> Converted(uint32_t end_ms) {
    SoundReaderSpec spec;
    spec.name = SoundFileForWork().c_str();
    spec.end_ms = end_ms;
    std::string error;
    SoundReader* r = SoundReaderOpen(spec, error);
    EXPECT_NE(r, nullptr) << error;
    std::vector<uint8_t> pcm(size_t{1} << 20);
    const uint32_t got = r ? SoundReaderRead(r, pcm.data(), uint32_t(pcm.size() / 4)) : 0;
    pcm.resize(size_t{got} * (r ? SoundReaderGetFormat(r).frame_size : 0));
    SoundReaderClose(r);
    return pcm;
}

TEST(SoundPass, LosslessSoundRunsOneSecondAhead) {
    ScratchDir dir;
    Compressed c = Compress(dir, "", 1, 16);
    const quaver::QuaverHeaderInfo& h = c.d.header;
    EXPECT_EQ(h.sound_word, quaver::kSoundPresent | quaver::kSoundStandard | quaver::kSound16Bit | 22050);

    const uint32_t end_ms = 40 * 1000 / 15;
    const std::vector<uint8_t> expected = Converted(end_ms);
    std::vector<uint8_t> decoded;
    uint32_t largest = 0;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& chunk = c.chunks[i];
        EXPECT_EQ(!chunk.empty(), (c.d.frames[i].type & quaver::kFrameTypeSound) != 0);
        largest = std::max<uint32_t>(largest, uint32_t(chunk.size()));
        std::string error;
        if (!chunk.empty()) {
            ASSERT_TRUE(quaver::DecodeSoundChunk(c.format, chunk.data(), chunk.size(), decoded, error)) << error;
        }
        // After frame i the player holds the sound up to one second past the frame's end
        // (or all of it).
        const uint64_t pictures_end = (i + 1) * 22050 / 15;
        EXPECT_GE(decoded.size() / 2, std::min<uint64_t>(expected.size() / 2, pictures_end + 22050));
    }
    EXPECT_EQ(h.sound_size, largest);
    // The sound ends with the pictures: the last second of frames has none left to carry.
    EXPECT_TRUE(c.chunks.back().empty());
    EXPECT_EQ(decoded, expected);
}

TEST(SoundPass, LossyStereoWithARingFrame) {
    ScratchDir dir;
    Compressed c = Compress(dir, "/L9 /G", 2, 16);
    // Level value 300: the alternative coding, high levels.
    EXPECT_EQ(c.d.header.sound_word,
              quaver::kSoundPresent | quaver::kSoundAltHigh | quaver::kSound16Bit | quaver::kSoundStereo | 22050);
    ASSERT_EQ(c.chunks.size(), 41u);
    std::vector<uint8_t> decoded;
    for (const std::vector<uint8_t>& chunk : c.chunks) {
        std::string error;
        if (!chunk.empty()) {
            ASSERT_TRUE(quaver::DecodeSoundChunk(c.format, chunk.data(), chunk.size(), decoded, error)) << error;
        }
    }
    // With the ring the sound goes on past the last picture from the start again.
    const std::vector<uint8_t> range = Converted(40 * 1000 / 15);
    std::vector<uint8_t> expected = range;
    while (expected.size() < decoded.size())
        expected.insert(expected.end(), range.begin(), range.end());
    ASSERT_GT(decoded.size(), range.size());
    expected.resize(decoded.size());
    const int step = SoundStepForLevel(9, 16);
    for (size_t i = 0; i < decoded.size() / 2; ++i) {
        const int a = int16_t(decoded[2 * i] | decoded[2 * i + 1] << 8);
        const int b = int16_t(expected[2 * i] | expected[2 * i + 1] << 8);
        ASSERT_LE(std::abs(a - b), step / 2) << "sample " << i;
    }
}

// The alternative coding's two bits split the level values at 200 (/L 6).
TEST(SoundPass, SoundWordBits) {
    using namespace quaver;
    struct Case {
        int rate, channels, bits;
        bool alternative;
        int level;
        uint32_t word;
    };
    const Case cases[] = {
        {22050, 1, 8, false, 0, kSoundPresent | kSoundStandard | 22050},
        {44100, 2, 16, false, 0, kSoundPresent | kSoundStandard | kSoundStereo | kSound16Bit | 44100},
        {11025, 1, 16, true, 33, kSoundPresent | kSoundAltLow | kSound16Bit | 11025},
        {11025, 1, 16, true, 199, kSoundPresent | kSoundAltLow | kSound16Bit | 11025},
        {11025, 2, 8, true, 200, kSoundPresent | kSoundAltHigh | kSoundStereo | 11025},
        {11025, 2, 8, true, 300, kSoundPresent | kSoundAltHigh | kSoundStereo | 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(QuaverSoundWord(c.rate, c.channels, c.bits, c.alternative, c.level), c.word);
        SoundFormat f;
        ASSERT_TRUE(SoundFormatFromWord(c.word, f));
        EXPECT_EQ(f.alternative, c.alternative);
    }
}

// The built program on an AVI with a sound track: the file our decoder reads back carries
// the sound. Skipped while the picture source cannot open AVI files.
TEST(SoundPass, ProgramCompressesAnAviWithItsSound) {
    if (!quaver_test::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaver")) GTEST_SKIP() << "quaver not built";
    ScratchDir dir;
    av_test::ClipSpec clip;
    clip.frames = 30; // 2 s
    clip.pcm = av_test::MakeTone(2 * 22050, 16, 1, 22050);
    ASSERT_TRUE(av_test::WriteClip(dir / "clip.avi", clip));
    auto r = quaver_test::RunProgram("quaver", {"/#1", dir / "clip.avi", dir / "out", "/O"});
    if (r.exit_code == (kResultSourceFailed & 0xFF)) GTEST_SKIP() << "the picture source does not read AVI files";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Compressed c = Decode(dir / "out.qvr");
    std::vector<uint8_t> decoded;
    for (const std::vector<uint8_t>& chunk : c.chunks) {
        std::string error;
        if (!chunk.empty()) {
            ASSERT_TRUE(quaver::DecodeSoundChunk(c.format, chunk.data(), chunk.size(), decoded, error)) << error;
        }
    }
    EXPECT_EQ(decoded, clip.pcm);

    // The same clip with its sound in a form nothing decodes: a clear error, and no output.
    std::string bytes = quaver_test::ReadFile(dir / "clip.avi");
    const size_t auds = bytes.find("auds");
    ASSERT_NE(auds, std::string::npos);
    const size_t strf = bytes.find("strf", auds);
    ASSERT_NE(strf, std::string::npos);
    bytes[strf + 8] = char(0xCD); // the WAVEFORMATEX format tag
    bytes[strf + 9] = char(0xAB);
    quaver_test::WriteText(dir / "bad.avi", bytes);
    r = quaver_test::RunProgram("quaver", {"/#1", dir / "bad.avi", dir / "bad"});
    EXPECT_EQ(r.exit_code, kResultStopped & 0xFF);
    EXPECT_NE(r.err.find("Error reading the sound of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/L-1"), std::string::npos) << r.err;
    EXPECT_FALSE(quaver_test::fs::exists(dir / "bad.qvr"));
}

} // namespace
