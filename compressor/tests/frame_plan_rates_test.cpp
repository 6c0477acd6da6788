#include "compressor/frame_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(FramePlanRatesTest, DefaultRateAndPerFrameBudgets) {
    // 10,000,000 bytes over 100 frames of 1/10 s.
    const RateBase base{10000000, 100, 1, 10};
    EXPECT_EQ(DefaultDataRate(50, base), 500000u);
    EXPECT_EQ(DefaultDataRate(0, base), 2000000u); // 0 means 200 percent
    EXPECT_EQ(DefaultDataRate(-3, base), 2000000u);
    EXPECT_EQ(DefaultDataRate(200, base), 2000000u);
    EXPECT_EQ(DefaultDataRate(1000, base), 1000u); // bytes per second as given
    EXPECT_EQ(DefaultDataRate(50, RateBase{10000000, 0, 1, 10}), 0u);

    FramePlan plan;
    plan.default_rate = DefaultDataRate(50, base);
    plan.tb_num = 1;
    plan.tb_den = 10;
    InitFramePlan(plan, 2);
    const FrameBudget first = NextFramePlan(plan);
    EXPECT_TRUE(first.key);
    EXPECT_EQ(first.rate, 50000u);
    EXPECT_EQ(first.peak, 150000u); // default /M of 3.0
    EXPECT_FALSE(NextFramePlan(plan).key);
}

TEST(FramePlanRatesTest, PeakValues) {
    struct Case {
        int32_t peak;
        uint32_t expected;
    };
    // 250000 bytes per second at 25 frames per second: 10000 bytes per frame.
    const Case cases[] = {
        {150, 15000},                                  // /M 1.5
        {0, 30000},                                    // three times the rate
        {100, 10000},                                  // never above the rate
        {37, 10000},  {1000, 100000}, {300000, 12000}, // bytes per second
    };
    for (const Case& c : cases) {
        FramePlan plan;
        plan.default_rate = 250000;
        plan.default_peak = c.peak;
        plan.tb_num = 1;
        plan.tb_den = 25;
        InitFramePlan(plan, 1);
        const FrameBudget b = NextFramePlan(plan);
        EXPECT_EQ(b.rate, 10000u);
        EXPECT_EQ(b.peak, c.expected) << c.peak;
    }
}

TEST(FramePlanRatesTest, HintLines) {
    // 10 frames, source frames 1-20 of which 6-15 are compressed (S = 5); the source's own
    // rate is 1,000,000 bytes per second.
    const RateBase base{10000000, 100, 1, 10};
    struct Case {
        const char* line;
        size_t first_entry, entries; // entries changed
        PlanEntry expected;
    };
    const Case cases[] = {
        {"6 6 0 * 1", 0, 1, {1, 0, -1}},              // rate 0 %: pixels x 4 later
        {"7 9 50", 1, 3, {0, 500000, -1}},            // a percentage
        {"9 7 300000 2.5", 1, 3, {0, 300000, 250}},   // exchanged; four fields: the peak, no key
        {"\t8   8  *  1.15  0 ", 2, 1, {0, -1, 115}}, // "*" leaves a field, blanks and tabs
        {"14 99 * * 1", 8, 2, {1, -1, -1}},           // clipped to the last frame
        {"15 15 2000 300000 257", 9, 1, {1, 2000, 30000000}},
        // Long decimals: digits past what a hundredth can show are dropped, also after many
        // zeros (which once overflowed and divided by zero).
        {"6 6 * 0.0000000000000000000000000000001", 0, 1, {0, -1, 0}},
        {"6 6 * 2.004999999999999999999999", 0, 1, {0, -1, 200}},
        {"6 6 * -0.0000000000000000000000000000001", 0, 1, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        FramePlan plan;
        InitFramePlan(plan, 10);
        plan.entries[0].key = 0;
        ApplyHintLine(plan, c.line, 5, base);
        for (size_t i = 0; i < 10; ++i) {
            const bool inside = i >= c.first_entry && i < c.first_entry + c.entries;
            const PlanEntry want = inside ? c.expected : PlanEntry{};
            EXPECT_EQ(plan.entries[i].key, want.key) << c.line << " entry " << i;
            EXPECT_EQ(plan.entries[i].rate, want.rate) << c.line << " entry " << i;
            EXPECT_EQ(plan.entries[i].peak, want.peak) << c.line << " entry " << i;
        }
    }
    for (const char* skipped : {"", "6", "0 3 100 * 1", "5 6 100 * 1", "16 20 100 * 1", "# comment"}) {
        FramePlan plan;
        InitFramePlan(plan, 10);
        ApplyHintLine(plan, skipped, 5, base);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(plan.entries[i].rate, -1) << skipped;
            EXPECT_EQ(plan.entries[i].key, i == 0 ? 1 : 0) << skipped;
        }
    }

    // A plan rate of 0 gives pixels x 4 bytes per second.
    FramePlan plan;
    plan.pixels = 320 * 200;
    plan.default_rate = 99999;
    InitFramePlan(plan, 1);
    ApplyHintLine(plan, "1 1 0 * 1", 0, base);
    EXPECT_EQ(NextFramePlan(plan).rate, 320u * 200 * 4);
}

TEST(FramePlanRatesTest, HintFileIsReadLineByLine) {
    const std::string name = testing::TempDir() + std::to_string(getpid()) + "_h8_hints.txt";
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("1 2 5000\r\n", f);
    // Cut at 127 characters: the key field is lost, and the rest of the line is not a line.
    std::fputs(("3 3 4000" + std::string(130, ' ') + "* * 1\n").c_str(), f);
    std::fputs("4 4 * * 1", f); // no line end at the end
    std::fclose(f);

    FramePlan plan;
    InitFramePlan(plan, 4);
    ASSERT_TRUE(ReadHintFile(plan, name.c_str(), 0, RateBase{}));
    EXPECT_EQ(plan.entries[0].rate, 5000);
    EXPECT_EQ(plan.entries[1].rate, 5000);
    EXPECT_EQ(plan.entries[2].rate, 4000);
    EXPECT_EQ(plan.entries[2].key, 0);
    EXPECT_EQ(plan.entries[3].key, 1);
    std::remove(name.c_str());
    EXPECT_FALSE(ReadHintFile(plan, name.c_str(), 0, RateBase{}));
}

TEST(FramePlanLookaheadTest, EstimateFrameBytes) {
    const std::vector<uint8_t> one_colour(64, 3);
    std::vector<uint8_t> halves(16);
    for (size_t i = 0; i < 16; ++i)
        halves[i] = i < 8 ? 1 : 2;
    std::vector<uint8_t> twelve(12);
    for (size_t i = 0; i < 12; ++i)
        twelve[i] = i % 2 ? 5 : 6;
    const std::vector<uint8_t> zero16(16, 0);

    EXPECT_EQ(EstimateFrameBytes(one_colour.data(), one_colour.data(), 64, true), 0u);
    EXPECT_EQ(EstimateFrameBytes(halves.data(), zero16.data(), 16, true), 2u);  // 16 bits
    EXPECT_EQ(EstimateFrameBytes(halves.data(), halves.data(), 16, false), 0u); // nothing differs
    EXPECT_EQ(EstimateFrameBytes(halves.data(), zero16.data(), 4, false), 0u);  // 0 bits: one colour
    EXPECT_EQ(EstimateFrameBytes(twelve.data(), zero16.data(), 12, true), 2u);  // 12 bits: 1.5 rounds to 2
    EXPECT_EQ(EstimateFrameBytes(twelve.data(), zero16.data(), 4, true), 0u);   // 4 bits: 0.5 rounds to 0
    // Only the pixels that differ from B count: 8 changed pixels of two colours, 4 and 4.
    std::vector<uint8_t> b = halves;
    for (size_t i = 4; i < 12; ++i)
        b[i] = 9;
    EXPECT_EQ(EstimateFrameBytes(halves.data(), b.data(), 16, false), 1u);
}

TEST(FramePlanLookaheadTest, FrontAllotment) {
    struct Case {
        std::vector<FrameBudget> slots;
        std::vector<uint32_t> estimates;
        int32_t carry_before;
        int32_t allotment, carry_after;
    };
    const Case cases[] = {
        // One frame in the window: its own rate less the carry ...
        {{{false, 1000, 3000}}, {50}, 0, 1000, 0},
        {{{false, 1000, 3000}}, {50}, 500, 500, 0},
        // ... at least a tenth of the rate, at most the peak.
        {{{false, 1000, 3000}}, {50}, 950, 100, 50},
        {{{false, 1000, 3000}}, {50}, -5000, 3000, -3000},
        // No estimate at all: the rate less the carry.
        {{{false, 1000, 3000}, {false, 1000, 3000}}, {0, 0}, 200, 800, 0},
        // The window's budget shared by the estimates.
        {{{false, 1000, 3000}, {false, 1000, 3000}}, {300, 100}, 0, 1500, 500},
        {{{false, 1000, 3000}, {false, 1000, 3000}, {false, 500, 900}}, {100, 100, 200}, 100, 600, -300},
        // A carry larger than the window's rates leaves a budget of 0, then the floor.
        {{{false, 1000, 3000}, {false, 1000, 3000}}, {1, 1}, 5000, 100, 4100},
    };
    for (const Case& c : cases) {
        int32_t carry = c.carry_before;
        EXPECT_EQ(FrontAllotment(c.slots.data(), c.estimates.data(), uint32_t(c.slots.size()), carry),
                  c.allotment);
        EXPECT_EQ(carry, c.carry_after);
    }
}

} // namespace
