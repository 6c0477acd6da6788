// The queue between the player and the audio device, and the clock it gives.
#include <gtest/gtest.h>

#include "player/sound_queue.h"

namespace {

TEST(SoundQueue, HandsOutSoundThenSilenceAndTellsWhatIsHeard) {
    SoundQueue q;
    SoundQueueSetFormat(q, 1000, 2, 0); // 16-bit mono at 1000 Hz: 1 ms a sample frame
    SoundQueueReset(q, 5000000);        // the first sample plays at media time 5 s
    std::int64_t media = 0;
    EXPECT_FALSE(SoundQueueClock(q, 0, media)) << "nothing pulled yet";

    std::vector<std::uint8_t> pcm(30 * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = std::uint8_t(i + 1);
    SoundQueuePush(q, pcm.data(), pcm.size());
    EXPECT_EQ(SoundQueueLead(q), 30);

    std::uint8_t out[40];
    SoundQueuePull(q, out, sizeof out, 100000);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 40),
              std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + 40));
    EXPECT_EQ(SoundQueueLead(q), 10);
    const struct {
        std::int64_t timer_us, media_us;
    } heard[] = {{100000, 5000000}, {107500, 5007000}, {120000, 5020000}, {900000, 5020000}};
    for (const auto& h : heard) {
        ASSERT_TRUE(SoundQueueClock(q, h.timer_us, media));
        EXPECT_EQ(media, h.media_us) << h.timer_us; // never past what the device was given
    }
    // What the device holds is not heard yet.
    SoundQueueSetLatency(q, 15);
    ASSERT_TRUE(SoundQueueClock(q, 120000, media));
    EXPECT_EQ(media, 5005000);
    ASSERT_TRUE(SoundQueueClock(q, 105000, media));
    EXPECT_EQ(media, 5000000);
    SoundQueueSetLatency(q, 0);

    // 10 sample frames left: the rest of the pull is silence, and the clock runs to its end.
    SoundQueuePull(q, out, sizeof out, 130000);
    EXPECT_EQ(out[19], pcm[59]);
    EXPECT_EQ(out[20], 0);
    ASSERT_TRUE(SoundQueueClock(q, 150000, media));
    EXPECT_EQ(media, 5030000);
    SoundQueuePull(q, out, sizeof out, 150000);
    EXPECT_FALSE(SoundQueueClock(q, 150000, media)) << "an empty queue keeps no time";

    // A reset starts over at a new media time with nothing pending.
    SoundQueuePush(q, pcm.data(), pcm.size());
    SoundQueueReset(q, 0);
    EXPECT_EQ(SoundQueueLead(q), 0);
    EXPECT_FALSE(SoundQueueClock(q, 150000, media));
}

// Unsigned 8-bit silence is the middle value.
TEST(SoundQueue, SilenceOfUnsignedSamples) {
    SoundQueue q;
    SoundQueueSetFormat(q, 8000, 1, 0x80);
    SoundQueueReset(q, 0);
    std::uint8_t out[4] = {1, 2, 3, 4};
    SoundQueuePull(q, out, sizeof out, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), std::vector<std::uint8_t>(4, 0x80));
}

} // namespace
