// Sound made by the compressor (a tone from a WAV file beside a picture series): the dump's
// WAV is the decoded sound of one play, and a play hands the audio device that sound in
// order, loop after loop, with the pictures following the sound heard.
#include <gtest/gtest.h>

#include <memory>

#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/sound_decoder.h"
#include "compressor/tests/work_with_sound.h"
#include "compressor/velutil/tests/av_clip_writer.h"
#include "player/dump.h"
#include "player/frame_chunks.h"
#include "player/frame_timing.h"
#include "player/modes.h"
#include "player/playback.h"
#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;
using quaver_test::SoundFileForWork;
using quaver_test::WorkWithSound;

// 30 frames at 15 a second (2 s) with `seconds` of a tone at 22050 Hz.
std::vector<std::uint8_t> CompressWithSound(const ScratchDir& dir, const std::string& switches, int channels,
                                            int bits, double seconds) {
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        quaver_test::WriteBmp8(dir / name, 16, 16, i);
    }
    av_test::ClipSpec clip;
    clip.channels = channels;
    clip.bits = bits;
    clip.pcm = av_test::MakeTone(std::uint32_t(seconds * 22050), bits, channels, 22050);
    SoundFileForWork() = dir / "sound.wav";
    EXPECT_TRUE(av_test::WriteClip(SoundFileForWork(), clip));
    ResetWorkState();
    const std::string line =
        "\"" + (dir / "f???.bmp*1-30") + "\" \"" + (dir / "out.qvr") + "\" /O " + switches;
    EXPECT_EQ(VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, WorkWithSound, ButtonPressed),
              0);
    ResetWorkState();
    return ReadBytes(dir / "out.qvr");
}

// Every chunk decoded in file order, then cut at the end of the last picture.
std::vector<std::uint8_t> DecodedSound(const std::vector<std::uint8_t>& bytes, quaver::SoundFormat& format) {
    quaver::QuaverDecoder d = Open(bytes);
    EXPECT_TRUE(quaver::SoundFormatFromWord(d.header.sound_word, format));
    std::vector<std::uint8_t> pcm;
    std::string error;
    while (d.next_frame < d.frames.size()) {
        EXPECT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        if (!d.sound.empty()) {
            EXPECT_TRUE(quaver::DecodeSoundChunk(format, d.sound.data(), d.sound.size(), pcm, error))
                << error;
        }
    }
    const std::int64_t play_us =
        std::int64_t(d.header.frame_count) * TimingFromRate(d.header.frame_rate).frame_us;
    const std::size_t frame_bytes = std::size_t(format.bits / 8 * format.channels);
    pcm.resize(std::min(pcm.size(), std::size_t(MulDiv(play_us, format.rate, 1000000)) * frame_bytes));
    return pcm;
}

struct SoundSink : DumpSink {
    std::vector<std::uint8_t> pcm;
    int begun = 0, ended = 0;
    bool Picture(const std::string&, const std::vector<std::uint8_t>&, std::string&) override { return true; }
    bool SoundBegin(const quaver::SoundFormat&, std::string&) override { return ++begun, true; }
    bool Sound(const std::vector<std::uint8_t>& p, std::string&) override {
        pcm.insert(pcm.end(), p.begin(), p.end());
        return true;
    }
    bool SoundEnd(std::string&) override { return ++ended, true; }
};

TEST(Sound, DumpIsTheDecodedSoundOfOnePlay) {
    struct Case {
        const char* name;
        const char* switches;
        int channels, bits;
        double seconds;
    } const cases[] = {
        {"16-bit mono, lossless", "/N30000 /L0", 1, 16, 2.0},
        {"8-bit stereo, lossy, ring frame", "/N30000 /L5 /G", 2, 8, 2.0},
        {"sound shorter than the pictures", "/N30000 /L0", 1, 16, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::vector<std::uint8_t> bytes =
            CompressWithSound(dir, c.switches, c.channels, c.bits, c.seconds);
        quaver::SoundFormat format;
        const std::vector<std::uint8_t> expected = DecodedSound(bytes, format);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.bits, c.bits);
        quaver::QuaverDecoder d = Open(bytes);
        SoundSink sink;
        DumpReport report;
        std::string error;
        ASSERT_TRUE(DumpQuaver(d, sink, nullptr, report, error)) << error;
        EXPECT_TRUE(report.sound_written);
        EXPECT_EQ(report.sound_problem, "");
        EXPECT_EQ(sink.begun, 1);
        EXPECT_EQ(sink.ended, 1);
        EXPECT_EQ(sink.pcm, expected);

        // Through the folder: a WAV header and the same samples.
        FolderSink folder(dir.path.string());
        d = Open(bytes);
        ASSERT_TRUE(DumpQuaver(d, folder, nullptr, report, error)) << error;
        const std::vector<std::uint8_t> wav = ReadBytes(dir / "sound.wav");
        ASSERT_EQ(wav.size(), 44 + expected.size());
        EXPECT_EQ(std::vector<std::uint8_t>(wav.begin() + 44, wav.end()), expected);
    }
}

// A device that takes 20 ms of sound every 20 ms of the timer hears the decoded sound in
// order, the loop's sound again from its start, and the pictures keep up with it.
TEST(Sound, PlayFeedsTheDeviceInOrderAndThePicturesFollow) {
    ScratchDir dir;
    const std::vector<std::uint8_t> bytes = CompressWithSound(dir, "/N30000 /L0 /G", 1, 16, 2.0);
    quaver::SoundFormat format;
    const std::vector<std::uint8_t> track = DecodedSound(bytes, format);
    auto pb = std::make_unique<Playback>();
    pb->decoder = Open(bytes);
    PlaybackInit(*pb, PlayOptions{});
    ASSERT_TRUE(pb->sound.playable);
    ASSERT_TRUE(pb->order.loop);
    PlaybackStart(*pb, 0);
    std::vector<std::uint8_t> heard, device(441 * 2);
    for (std::int64_t t = 0; t < 5000000; t += 20000) {
        SoundQueuePull(pb->queue, device.data(), device.size(), t);
        heard.insert(heard.end(), device.begin(), device.end());
        PlaybackUpdate(*pb, t);
        // The picture on show is the one due at the sound heard.
        EXPECT_EQ(pb->seq, FrameAtUs(pb->timing, t)) << t;
    }
    ASSERT_GT(heard.size(), 2 * track.size());
    for (std::size_t at = 0; at + track.size() <= heard.size(); at += track.size())
        ASSERT_EQ(std::vector<std::uint8_t>(heard.begin() + std::ptrdiff_t(at),
                                            heard.begin() + std::ptrdiff_t(at + track.size())),
                  track)
            << "loop " << at / track.size();
}

// A damaged sound chunk ends the sound there, once said; the pictures go on to the end.
TEST(Sound, DamagedChunkEndsTheSoundNotThePictures) {
    ScratchDir dir;
    std::vector<std::uint8_t> bytes = CompressWithSound(dir, "/N30000 /L0", 1, 16, 2.0);
    quaver::SoundFormat format;
    const std::vector<std::uint8_t> track = DecodedSound(bytes, format);
    std::size_t before = 0; // PCM bytes of the chunks before frame 5's
    {
        const quaver::QuaverDecoder d = Open(bytes);
        for (std::size_t i = 0; i <= 5; ++i) {
            FrameChunks chunks;
            std::string error;
            ASSERT_TRUE(ReadFrameChunks(d, i, chunks, error)) << error;
            ASSERT_NE(chunks.sound, nullptr) << i;
            std::vector<std::uint8_t> pcm;
            ASSERT_TRUE(quaver::DecodeSoundChunk(format, chunks.sound, chunks.sound_bytes, pcm, error))
                << error;
            if (i < 5)
                before += pcm.size();
            else
                for (std::size_t at = 5; at < 8; ++at) // a frame count that does not end
                    bytes[std::size_t(chunks.sound - d.file.data()) + at] = 0x80;
        }
    }

    quaver::QuaverDecoder d = Open(bytes);
    SoundSink sink;
    DumpReport report;
    std::string error;
    ASSERT_TRUE(DumpQuaver(d, sink, nullptr, report, error)) << error;
    EXPECT_EQ(report.pictures, 30u);
    EXPECT_TRUE(report.sound_damaged);
    EXPECT_EQ(report.sound_problem, "frame 5: sound chunk: its frame count is damaged");
    EXPECT_EQ(sink.pcm, std::vector<std::uint8_t>(track.begin(), track.begin() + std::ptrdiff_t(before)));

    // The dump says the sound stops there and that what came before it is written.
    WriteBytes(dir / "damaged.qvr", bytes);
    PlayerCommand command;
    command.mode = PlayerMode::dump;
    command.file = dir / "damaged.qvr";
    command.folder = dir / "dump";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(RunDump(command, err), kExitDamaged);
    std::rewind(err);
    std::string said(4096, '\0');
    said.resize(std::fread(said.data(), 1, said.size(), err));
    std::fclose(err);
    EXPECT_NE(
        said.find("damaged.qvr: the file's sound stops at frame 5: sound chunk: its frame count is damaged; "
                  "sound.wav holds the sound before it\n"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("30 pictures and sound.wav written"), std::string::npos) << said;

    auto pb = std::make_unique<Playback>();
    pb->decoder = Open(bytes);
    PlaybackInit(*pb, PlayOptions{true, false});
    PlaybackStart(*pb, 0);
    std::vector<std::uint8_t> device(441 * 2);
    for (std::int64_t t = 0; !pb->finished && t < 10000000; t += 20000) {
        SoundQueuePull(pb->queue, device.data(), device.size(), t);
        PlaybackUpdate(*pb, t);
    }
    EXPECT_TRUE(pb->finished);
    EXPECT_EQ(pb->seq, 29);
    EXPECT_TRUE(pb->damage.empty());
    EXPECT_TRUE(pb->sound_damaged);
    ASSERT_EQ(pb->messages.size(), 1u);
    EXPECT_EQ(pb->messages[0],
              "the file's sound stops here: frame 5: sound chunk: its frame count is damaged");
}

// The built player, as the compressor's View button starts it, plays a file with sound to
// its end under SDL's dummy audio driver and says nothing.
TEST(Sound, ProgramPlaysAFileWithSound) {
    if (!HasProgram("quaverplw")) GTEST_SKIP() << "quaverplw not built";
    ScratchDir dir;
    WriteBytes(dir / "sound.qvr", CompressWithSound(dir, "/N30000 /L3 /G", 2, 16, 2.0));
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun r = RunPlayer({dir / "sound.qvr", "/!"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 30 frames of 66.67 ms: the play takes its time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
}

} // namespace
