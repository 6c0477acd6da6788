// The frame source and lookahead window over a real picture source (a small BMP series).
#include "compressor/frame_plan.h"
#include "compressor/tests/quaver_fixture.h"
#include "compressor/velutil/velutil.h"
#include "compressor/work_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Progress callback handed to GFileOpen below; it ignores its arguments and always returns 0.
int Progress(const char*, int) {
    return 0;
}

struct SeriesSource {
    quaver_test::ScratchDir dir;
    GFILE* source = nullptr;

    explicit SeriesSource(int frames) {
        for (int i = 1; i <= frames; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.bmp", i);
            // The test below reads the first pixel of each fetched frame as 10, 20, 30, so this
            // value tags which picture a frame came from.
            quaver_test::WriteBmp8(dir / name, 8, 8, 10 * i);
        }
        GFileOptions opts;
        source =
            GFileOpen((dir / ("f???.bmp*1-" + std::to_string(frames))).c_str(), &opts, "Analyzing", Progress);
        // Cleared first so the fields set below overwrite whatever an earlier test left in the
        // shared work state.
        ResetWorkState();
        WorkState& w = g_work;
        w.source = source;
        w.sw.picture = opts;
        w.width = 8;
        // No padding: every height is 8 and every pixel count is 8 x 8 = 64.
        w.height = w.padded_height = w.coded_height = 8;
        w.pixels = w.padded_pixels = 64;
        w.row_stride = 8;
        w.frame_count = uint32_t(frames);
        w.frames_to_write = uint32_t(frames);
    }
    ~SeriesSource() {
        GFileClose(source);
        ResetWorkState();
    }
};

TEST(FramePlanSourceTest, LookaheadWalksTheFramesWithARingFrame) {
    // A window of 8 is wider than the four frames written, so the window also runs past the end.
    for (uint32_t lookahead : {1u, 2u, 8u}) {
        SeriesSource s(3);
        ASSERT_TRUE(s.source);
        g_work.sw.ring_frame = true;
        // One frame more than the three pictures: with the ring frame on, the fourth frame is the
        // first picture again.
        g_work.frames_to_write = 4;
        g_work.sw.lookahead = lookahead;
        SetupFramePlan();
        ASSERT_FALSE(g_work.failure);
        ResetLookahead();
        g_frames.force_palette = true;

        std::vector<int> tags, changed;
        int64_t allotted = 0, rates = 0;
        for (int i = 0; i < 4; ++i) {
            changed.push_back(AdvanceLookahead() ? 1 : 0);
            const Lookahead& l = g_frames.lookahead;
            tags.push_back(l.frames[0][0]);
            EXPECT_EQ(l.slots[0].budget.key, i == 0);
            // The bounds FrontAllotment keeps: at least a tenth of the frame's rate, at most its
            // peak.
            EXPECT_GE(l.allotment, int32_t(l.slots[0].budget.rate / 10));
            EXPECT_LE(l.allotment, int32_t(l.slots[0].budget.peak));
            allotted += l.allotment;
            rates += l.slots[0].budget.rate;
        }
        // The ring frame shows the first picture again.
        EXPECT_EQ(tags, (std::vector<int>{10, 20, 30, 10})) << lookahead;
        // Only the first fetch reports a palette: the series shares one.
        EXPECT_EQ(changed, (std::vector<int>{1, 0, 0, 0})) << lookahead;
        // The carry keeps the running difference between what was allotted and the plan.
        EXPECT_EQ(g_frames.lookahead.carry, allotted - rates) << lookahead;
        EXPECT_EQ(g_work.replay_count[0], 255); // the whole palette is usable
    }
}

TEST(FramePlanSourceTest, MissingHintFileFails) {
    SeriesSource s(1);
    ASSERT_TRUE(s.source);
    // A name in the scratch folder that was never written, so opening the hint file must fail.
    g_work.sw.hint_name = s.dir / "absent.txt";
    SetupFramePlan();
    EXPECT_TRUE(g_work.failure);
}

TEST(FramePlanSourceTest, SoundChunkLengthWithoutSound) {
    SeriesSource s(1);
    const std::string name = s.dir / "work.tmp";
    g_work.work_file = VELFileCreate(4096, name.c_str());
    ASSERT_TRUE(g_work.work_file);
    // With no sound, these two calls leave 8 bytes in the work file, and the first 32-bit value
    // there reads 0.
    PaceSound(0);
    PaceSound(1);
    EXPECT_EQ(VELFileSize(g_work.work_file), 8);
    VELFileSetPos(g_work.work_file, 0);
    EXPECT_EQ(VELFileGet32(g_work.work_file), 0u);
    EXPECT_EQ(ExpectedSoundBytes(), 0u);
    VELFileClose(g_work.work_file);
    // Cleared after closing so g_work holds no closed handle when the fixture resets the work
    // state.
    g_work.work_file = nullptr;
}

} // namespace
