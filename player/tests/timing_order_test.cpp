// Frame times from the header's rate value, and the order frames are shown in when a play
// ends, loops over a ring frame or starts over.
#include <gtest/gtest.h>

#include <climits>

#include "player/frame_timing.h"
#include "player/play_order.h"

namespace {

TEST(FrameTiming, DurationFromBothSignsOfTheRateValue) {
    struct Case {
        std::int32_t rate;
        std::int64_t frame_us;
        bool fallback;
    } const cases[] = {
        {66, 66000, false}, // milliseconds
        {1, 1000, false},
        {-6667, 66670, false}, // 1/100000 s: 14.99 frames per second
        {-4000, 40000, false}, // 25 frames per second
        {-1, 10, false},
        {INT32_MAX, 2147483647000, false},
        {INT32_MIN, 21474836480, false}, // its magnitude does not fit 32 bits
        {0, kFallbackFrameUs, true},
    };
    for (const Case& c : cases) {
        const FrameTiming t = TimingFromRate(c.rate);
        EXPECT_EQ(t.frame_us, c.frame_us) << c.rate;
        EXPECT_EQ(t.fallback, c.fallback) << c.rate;
    }
}

TEST(FrameTiming, FrameTimesDoNotDrift) {
    const FrameTiming t = TimingFromRate(-6667);
    // An hour in, frame 54000 starts exactly at 54000 x 66.67 ms.
    EXPECT_EQ(FrameStartUs(t, 54000), 3600180000);
    EXPECT_EQ(FrameAtUs(t, FrameStartUs(t, 54000)), 54000);
    EXPECT_EQ(FrameAtUs(t, FrameStartUs(t, 54000) - 1), 53999);
    EXPECT_EQ(FrameAtUs(t, -5), 0);
    // Sample positions of far times stay exact: 10^13 us at 44100 Hz.
    EXPECT_EQ(MulDiv(10000000000000, 44100, 1000000), 441000000000);
}

// The entries shown one after another from entry 0, until the end or `steps` entries.
std::vector<std::size_t> Walk(const PlayOrder& order, int steps) {
    std::vector<std::size_t> out;
    for (std::size_t e = order.count ? 0 : kNoEntry; e != kNoEntry && int(out.size()) < steps;
         e = NextEntry(order, e))
        out.push_back(e);
    return out;
}

TEST(PlayOrder, EndLoopAndRingFrame) {
    using V = std::vector<std::size_t>;
    struct Case {
        const char* name;
        PlayOrder order;
        V walk;
    } const cases[] = {
        {"single play", {3, false, false}, V{0, 1, 2}},
        {"single play skips the ring frame", {3, true, false}, V{0, 1, 2}},
        {"loop without a ring frame starts over", {3, false, true}, V{0, 1, 2, 0, 1, 2, 0, 1}},
        {"loop over the ring frame goes on at frame 1", {3, true, true}, V{0, 1, 2, 3, 1, 2, 3, 1}},
        {"one frame and a ring frame", {1, true, true}, V{0, 1, 1, 1, 1, 1, 1, 1}},
        {"one frame looping", {1, false, true}, V(8, 0)},
        {"no frames", {0, false, true}, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V walk = Walk(c.order, 8);
        EXPECT_EQ(walk, c.walk);
        // One loop is `count` play numbers long, the ring frame in frame 0's place.
        for (std::size_t seq = 0; seq < walk.size(); ++seq)
            EXPECT_EQ(ShownFrame(c.order, walk[seq]), FrameOfPlay(c.order, std::int64_t(seq))) << seq;
    }
}

} // namespace
