// The playback core on small files: frames at their times, the end of a play, loops with
// and without a ring frame, pause, steps and restart, damage, and which clock drives.
#include <gtest/gtest.h>

#include <memory>

#include "player/playback.h"
#include "player/tests/player_fixture.h"

namespace {

using namespace player_test;

constexpr std::int64_t kFrame = 10000; // PaletteClip's 10 ms a frame
constexpr std::int64_t kStart = 777;   // the timer's reading at the start (any origin)

std::unique_ptr<Playback> Load(const std::vector<std::uint8_t>& bytes, PlayOptions options) {
    auto pb = std::make_unique<Playback>();
    pb->decoder = Open(bytes);
    PlaybackInit(*pb, options);
    return pb;
}

// The shown picture and palette are those of the plain decode of `entry`.
void ExpectShows(const Playback& pb, const std::vector<Shown>& ref, std::size_t entry) {
    ASSERT_EQ(pb.entry, entry);
    EXPECT_EQ(pb.decoder.picture, ref[entry].picture) << "entry " << entry;
    EXPECT_EQ(std::vector<std::uint8_t>(pb.decoder.palette.begin(), pb.decoder.palette.end()),
              ref[entry].palette)
        << "entry " << entry;
}

TEST(Playback, FramesAtTheirTimesThenTheEnd) {
    const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(6, false));
    const std::vector<Shown> ref = DecodeAll(bytes);
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "/!" : "stays");
        auto pb = Load(bytes, {close, false});
        PlaybackStart(*pb, kStart);
        ExpectShows(*pb, ref, 0);
        const struct {
            std::int64_t at;
            std::size_t entry;
        } steps[] = {{kFrame - 1, 0}, {kFrame, 1}, {3 * kFrame + 5, 3}, {6 * kFrame - 1, 5}};
        for (const auto& s : steps) {
            PlaybackUpdate(*pb, kStart + s.at);
            ExpectShows(*pb, ref, s.entry);
            EXPECT_EQ(pb->state, PlayState::playing);
        }
        // The last frame has its whole time before the play ends.
        PlaybackUpdate(*pb, kStart + 6 * kFrame);
        EXPECT_EQ(pb->state, PlayState::ended);
        EXPECT_EQ(pb->finished, close);
        ExpectShows(*pb, ref, 5);
        EXPECT_TRUE(pb->messages.empty());
    }
}

// Three loops, frame by frame: every frame shows what it showed in the first loop. Frame 0
// builds on the decoder's start, so a loop without a ring frame must start over from there.
TEST(Playback, LoopsShowTheFirstPlayAgain) {
    for (bool ring : {true, false}) {
        SCOPED_TRACE(ring ? "ring frame" : "no ring frame, --loop");
        const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(6, ring));
        const std::vector<Shown> ref = DecodeAll(bytes);
        auto pb = Load(bytes, {false, !ring});
        ASSERT_TRUE(pb->order.loop);
        PlaybackStart(*pb, kStart);
        for (std::int64_t seq = 1; seq < 18; ++seq) {
            PlaybackUpdate(*pb, kStart + seq * kFrame);
            ASSERT_EQ(pb->seq, seq);
            const std::size_t frame = std::size_t(seq % 6);
            if (ring && frame == 0) {
                EXPECT_EQ(pb->entry, 6u) << "the ring frame stands in for frame 0";
                ExpectShows(*pb, ref, 6);
                EXPECT_EQ(ref[6].picture, ref[0].picture);
                EXPECT_EQ(ref[6].palette, ref[0].palette);
            } else {
                ExpectShows(*pb, ref, frame);
            }
        }
    }
}

TEST(Playback, PauseStepsAndRestart) {
    const std::vector<std::uint8_t> bytes =
        quaver_test::WriteTestFile(PaletteClip(10, false)); // keys 0, 4, 8
    const std::vector<Shown> ref = DecodeAll(bytes);
    auto pb = Load(bytes, {false, false});
    PlaybackStart(*pb, kStart);
    PlaybackStep(*pb, +1); // playing: steps are for a paused play
    EXPECT_EQ(pb->seq, 0);

    // Paused half way through frame 6, the play stands still however long the pause.
    PlaybackTogglePause(*pb, kStart + 6 * kFrame + kFrame / 2);
    ASSERT_EQ(pb->state, PlayState::paused);
    PlaybackUpdate(*pb, kStart + 100 * kFrame);
    ExpectShows(*pb, ref, 6);

    // Right decodes on; Left goes back through the key frames 4 and then 0.
    const struct {
        int direction;
        std::size_t entry;
    } steps[] = {{+1, 7}, {-1, 6}, {-1, 5}, {-1, 4}, {-1, 3}, {-1, 2}, {-1, 1}, {-1, 0}, {-1, 0}, {+1, 1}};
    for (const auto& s : steps) {
        PlaybackStep(*pb, s.direction);
        ExpectShows(*pb, ref, s.entry);
        EXPECT_EQ(pb->seq, std::int64_t(s.entry));
    }

    // Going on shows the rest of the stepped-to frame's time, then the next frame.
    const std::int64_t resume = kStart + 200 * kFrame;
    PlaybackTogglePause(*pb, resume);
    PlaybackUpdate(*pb, resume + kFrame - 1);
    ExpectShows(*pb, ref, 1);
    PlaybackUpdate(*pb, resume + kFrame);
    ExpectShows(*pb, ref, 2);

    // A pause half way through a frame leaves the other half for after it.
    PlaybackTogglePause(*pb, resume + kFrame + kFrame / 2);
    PlaybackTogglePause(*pb, resume + 50 * kFrame);
    PlaybackUpdate(*pb, resume + 50 * kFrame + kFrame / 2 - 1);
    ExpectShows(*pb, ref, 2);
    PlaybackUpdate(*pb, resume + 50 * kFrame + kFrame / 2);
    ExpectShows(*pb, ref, 3);

    // Home while paused shows frame 0 and stays paused; at the end Right has nowhere to go,
    // and Space starts over.
    PlaybackTogglePause(*pb, resume + 51 * kFrame);
    PlaybackRestart(*pb, resume + 52 * kFrame);
    EXPECT_EQ(pb->state, PlayState::paused);
    ExpectShows(*pb, ref, 0);
    PlaybackTogglePause(*pb, resume + 60 * kFrame);
    PlaybackUpdate(*pb, resume + 70 * kFrame);
    ASSERT_EQ(pb->state, PlayState::ended);
    ExpectShows(*pb, ref, 9);
    PlaybackStep(*pb, +1);
    ExpectShows(*pb, ref, 9);
    PlaybackStep(*pb, -1);
    ExpectShows(*pb, ref, 8);
    EXPECT_EQ(pb->state, PlayState::paused);
    PlaybackTogglePause(*pb, resume + 80 * kFrame); // going on from frame 8
    PlaybackUpdate(*pb, resume + 82 * kFrame);
    EXPECT_EQ(pb->state, PlayState::ended);
    PlaybackTogglePause(*pb, resume + 90 * kFrame);
    EXPECT_EQ(pb->state, PlayState::playing);
    ExpectShows(*pb, ref, 0);
}

TEST(Playback, LeftAfterALoopGoesBackOverTheLoopPoint) {
    const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(6, true));
    const std::vector<Shown> ref = DecodeAll(bytes);
    auto pb = Load(bytes, {false, false});
    PlaybackStart(*pb, kStart);
    PlaybackUpdate(*pb, kStart + 7 * kFrame); // the second loop's frame 1
    PlaybackTogglePause(*pb, kStart + 7 * kFrame);
    PlaybackStep(*pb, -1);
    EXPECT_EQ(pb->seq, 6);
    ExpectShows(*pb, ref, 0);
    PlaybackStep(*pb, -1);
    EXPECT_EQ(pb->seq, 5);
    ExpectShows(*pb, ref, 5);
    for (std::int64_t seq = 6; seq <= 8; ++seq) {
        PlaybackStep(*pb, +1);
        EXPECT_EQ(pb->seq, seq);
        ExpectShows(*pb, ref, seq == 6 ? 6 : std::size_t(seq % 6));
    }
}

// Frame 3's sound chunk length is out of range: the play shows frames 0-2, ends, and says so
// once however often it runs into the damage again. (A sound chunk in a file without sound is
// damage of its own, said once at the start.)
TEST(Playback, DamageEndsThePlayAndIsReportedOnce) {
    std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(PaletteClip(6, false));
    const std::vector<Shown> ref = DecodeAll(bytes);
    const quaver::QuaverDecoder plain = Open(bytes);
    bytes[quaver::kHeaderSize + 4 * 6 + 3] |= quaver::kFrameTypeSound;
    std::fill_n(bytes.begin() + std::ptrdiff_t(plain.frames[3].offset), 4, 0xFF);

    auto pb = Load(bytes, {true, false});
    PlaybackStart(*pb, kStart);
    PlaybackUpdate(*pb, kStart + 10 * kFrame);
    EXPECT_EQ(pb->state, PlayState::ended);
    EXPECT_TRUE(pb->finished);
    ExpectShows(*pb, ref, 2);
    EXPECT_EQ(pb->damaged_entry, 3u);
    ASSERT_EQ(pb->messages.size(), 2u);
    EXPECT_NE(pb->messages[0].find("frame 3 carries a sound chunk but the sound word 0x00000000"),
              std::string::npos);
    EXPECT_TRUE(pb->sound_damaged);
    EXPECT_NE(pb->messages[1].find("frame 3: sound chunk length is out of range"), std::string::npos);

    pb->picture_changed = false;
    PlaybackStep(*pb, +1);
    EXPECT_FALSE(pb->picture_changed) << "the window keeps the last good picture";
    EXPECT_EQ(pb->seq, 2);
    PlaybackStep(*pb, -1);
    ExpectShows(*pb, ref, 1);
    PlaybackTogglePause(*pb, kStart + 20 * kFrame);
    PlaybackUpdate(*pb, kStart + 30 * kFrame);
    EXPECT_EQ(pb->state, PlayState::ended);
    EXPECT_EQ(pb->messages.size(), 2u);
}

TEST(Playback, SoundOfAnUnknownFormIsReportedOnceAndThePicturesPlay) {
    PlayOptions once{true, false};
    quaver_test::TestFile file = PaletteClip(4, false);
    file.sound_word = quaver::kSoundPresent | quaver::kSoundStandard; // no sample rate
    for (auto& f : file.frames)
        f.sound = quaver_test::SoundChunk(40, 3);
    const std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(file);
    const std::vector<Shown> ref = DecodeAll(bytes);
    auto pb = Load(bytes, once);
    ASSERT_EQ(pb->messages.size(), 1u);
    EXPECT_EQ(pb->messages[0].rfind("the file's sound is not played: ", 0), 0u);
    PlaybackStart(*pb, kStart);
    EXPECT_FALSE(pb->sound_running);
    PlaybackUpdate(*pb, kStart + 3 * kFrame);
    ExpectShows(*pb, ref, 3);
    PlaybackUpdate(*pb, kStart + 4 * kFrame);
    EXPECT_TRUE(pb->finished);
    EXPECT_EQ(pb->messages.size(), 1u);
}

// While the device plays queued sound the pictures follow it, not the timer; when the sound
// runs out the timer takes over from the last sound reading. (The file has no sound chunks;
// the queue is filled here as the feed would.)
TEST(Playback, TheSoundHeardDrivesThePictures) {
    auto pb = Load(quaver_test::WriteTestFile(PaletteClip(20, false)), {true, false});
    pb->sound.playable = true;
    pb->sound.format = {1000, 8, 1, false}; // 10 sample frames a picture frame
    pb->sound.frame_bytes = 1;
    SoundQueueSetFormat(pb->queue, 1000, 1, 0x80);
    PlaybackStart(*pb, kStart);
    ASSERT_TRUE(pb->sound_running);
    const std::vector<std::uint8_t> sound(45, 0x90);
    SoundQueuePush(pb->queue, sound.data(), sound.size());
    std::uint8_t device[20];

    // The device takes 20 ms of sound at timer +5 ms and plays it as the timer runs twice
    // as fast: 40 ms on the timer are 20 ms of sound, frame 2.
    SoundQueuePull(pb->queue, device, sizeof device, kStart + 5000);
    PlaybackUpdate(*pb, kStart + 45000);
    EXPECT_EQ(pb->seq, 2);
    SoundQueuePull(pb->queue, device, sizeof device, kStart + 45000);
    PlaybackUpdate(*pb, kStart + 54000);
    EXPECT_EQ(pb->seq, 2); // 29 ms of sound heard
    PlaybackUpdate(*pb, kStart + 55000);
    EXPECT_EQ(pb->seq, 3);
    // 5 ms of sound are left and then silence: the timer goes on from 45 ms of sound.
    SoundQueuePull(pb->queue, device, sizeof device, kStart + 65000);
    EXPECT_EQ(device[5], 0x80);
    PlaybackUpdate(*pb, kStart + 70000); // 45 ms of sound
    EXPECT_EQ(pb->seq, 4);
    SoundQueuePull(pb->queue, device, sizeof device, kStart + 85000);
    PlaybackUpdate(*pb, kStart + 85000);
    PlaybackUpdate(*pb, kStart + 104000); // 45 + 34 ms
    EXPECT_EQ(pb->seq, 7);
    PlaybackUpdate(*pb, kStart + 105000);
    EXPECT_EQ(pb->seq, 8);
}

} // namespace
