// The dialog's texts and the status routine's arithmetic, then the routine itself on a
// terminal dialog.
#include <gtest/gtest.h>

#include "compressor/status_timer.h"

namespace {

TEST(StatusTexts, FrameRateOfProperties) {
    struct {
        int32_t rate;
        const char* text;
    } cases[] = {
        {-6667, "320 x 200, 14.99 frames per second"}, // 1/100000 s units
        {-4000, "320 x 200, 25.00 frames per second"},
        {40, "320 x 200, 25.00 frames per second"}, // positive: milliseconds
        {0, "320 x 200, 0.00 frames per second"},   // no duration: nothing divided by 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropertiesText(320, 200, c.rate), c.text) << c.rate;
}

TEST(StatusTexts, SizeWithRatio) {
    EXPECT_EQ(SizeText(1234567, 12345670), "1,234,567 bytes (10.0 to 1)");
    EXPECT_EQ(SizeText(3, 10), "3 bytes (3.3 to 1)");
    // 64-bit throughout: 6 GB of source over 1 MB.
    EXPECT_EQ(SizeText(1000000, 6000000000ull), "1,000,000 bytes (6000.0 to 1)");
    EXPECT_EQ(SizeText(0, 100), "0 bytes (0.0 to 1)");
}

TEST(StatusTexts, ProjectionAndRemainingTime) {
    EXPECT_EQ(ProjectedSize(100, 5000, 10), 50000u);
    EXPECT_EQ(ProjectedSize(300000, 3000000000ull, 7), 128571428571428ull); // no 32-bit overflow
    EXPECT_EQ(ProjectedSize(100, 5000, 0), 0u);
    // (elapsed - time to the first frame) x (100 - percent) / percent
    EXPECT_EQ(RemainingMs(10000, 2000, 25), 24000u);
    EXPECT_EQ(RemainingMs(100000000, 0, 50), 100000000u); // product beyond 32 bits
    EXPECT_EQ(RemainingMs(10000, 2000, 0), 0u);
}

// What the status routine put into the dialog, read back on the work thread.
struct Seen {
    std::string status, elapsed, remaining, size, caption, elapsed_after_second_tick;
    int progress = -1;
    std::string pending_after;
    std::string status_when_failed;
};
Seen g_seen;

std::string text_of(VELDIALOG* d, int id) {
    char buf[256];
    VELDialogGetText(d, id, buf, sizeof buf);
    return buf;
}

int status_work(char*, VELDIALOG* d) {
    ResetWorkState();
    WorkState& w = g_work;
    uint32_t now = VELTimerRead();
    w.t0 = now - 5000;
    w.t1 = w.t0 + 1000;
    w.frame_index = 9;
    w.percent = 50;
    w.frames_to_write = 20;
    w.output_size = 9000;
    w.source_size = 1800000;
    SetStatusLine("Analyzing frame 9...");
    StatusTimer(d);
    g_seen.status = text_of(d, VEL_ID_STATUS);
    g_seen.elapsed = text_of(d, VEL_ID_ELAPSED);
    g_seen.remaining = text_of(d, VEL_ID_REMAINING);
    g_seen.size = text_of(d, VEL_ID_SIZE);
    g_seen.progress = VELDialogGetProgress(d);
    char caption[64];
    VELDialogGetCaption(d, caption, sizeof caption);
    g_seen.caption = caption;
    g_seen.pending_after = TakeStatusLine();

    // Elapsed moves only when it is more than 1.5 s ahead of what it shows.
    VELDialogSetText(d, VEL_ID_ELAPSED, "unchanged");
    StatusTimer(d);
    g_seen.elapsed_after_second_tick = text_of(d, VEL_ID_ELAPSED);

    // After a failure the fields keep their last values.
    w.failure = 1;
    SetStatusLine("late text");
    StatusTimer(d);
    g_seen.status_when_failed = text_of(d, VEL_ID_STATUS);
    EXPECT_EQ(w.status_busy, 0);
    ResetWorkState();
    return 0;
}

TEST(StatusTimerRoutine, FillsTheFieldsFromTheWorkState) {
    ASSERT_EQ(VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, "", 0, 1, status_work, nullptr), 0);
    EXPECT_EQ(g_seen.status, "Analyzing frame 9...");
    EXPECT_EQ(g_seen.pending_after, "");
    EXPECT_EQ(g_seen.elapsed, "0:00:05");
    EXPECT_EQ(g_seen.remaining, "0:00:04"); // (5000 - 1000) x 50 / 50 ms
    EXPECT_EQ(g_seen.caption, "50% - Quaver Compressor");
    EXPECT_EQ(g_seen.progress, 50);
    // 20 frames x 9000 bytes / frame index 9, against 1,800,000 source bytes.
    EXPECT_EQ(g_seen.size, "Projecting: 20,000 bytes (90.0 to 1)");
    EXPECT_EQ(g_seen.elapsed_after_second_tick, "unchanged");
    EXPECT_EQ(g_seen.status_when_failed, "Analyzing frame 9...");
}

} // namespace
