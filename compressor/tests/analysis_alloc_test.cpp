// Bit estimates and the greedy allocation of a frame's bits over its blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "compressor/analysis_pass.h"

namespace {

// A block that is neither one colour nor exactly any lossy coding.
BlockCandidate Lossy(uint8_t colour, uint32_t es, uint32_t em, uint32_t ed, uint32_t eh) {
    BlockCandidate c;
    c.solid_colour = colour;
    c.solid_error = es;
    c.mono_error = em;
    c.mono_description[0] = 0x0F;
    c.mono_description[2] = colour;
    c.mono_description[3] = uint8_t(colour + 1);
    c.double_error = ed;
    c.half_error = eh;
    return c;
}

BlockCandidate OneColour(uint8_t colour) {
    BlockCandidate c;
    c.solid_colour = colour;
    c.solid_error = 0;
    return c;
}

TEST(AnalysisBitsTest, HistogramEntropy) {
    uint32_t h[256] = {};
    EXPECT_TRUE(std::isnan(HistogramBits(h))); // nothing counted: 0/0
    h[7] = 5;
    EXPECT_EQ(HistogramBits(h), 0.0);
    h[9] = 5;
    EXPECT_DOUBLE_EQ(HistogramBits(h), 1.0);
    h[9] = 15; // 5 x 2 + 15 x log2(4/3) over 20
    EXPECT_DOUBLE_EQ(HistogramBits(h), (5 * 2.0 + 15 * -std::log2(0.75)) / 20);
}

TEST(AnalysisBitsTest, EstimatesKeepTheKindsInCostOrder) {
    // Two changed blocks of two colours each: solid colours differ (1 bit), everything else
    // repeats and has no entropy, so the richer kinds fall back to doubles of the poorer ones.
    std::vector<uint32_t> void_errors = {500, 500, 0};
    std::vector<BlockCandidate> cands = {Lossy(10, 300, 100, 50, 20), Lossy(11, 300, 100, 50, 20),
                                         OneColour(3)};
    cands[1].mono_description[2] = 10;
    cands[1].mono_description[3] = 11;
    for (int k = 0; k < 4; ++k)
        cands[0].double_cells[k] = cands[1].double_cells[k] = 1;
    for (int k = 0; k < 8; ++k)
        cands[0].half_cells[k] = cands[1].half_cells[k] = 2;
    std::vector<uint8_t> pixels(48, 4);
    const BitEstimates b = EstimateBlockBits(void_errors, cands, pixels.data());
    EXPECT_FLOAT_EQ(b.solid, 1.0f);
    EXPECT_FLOAT_EQ(b.mono, 2.0f * 1.0f); // 2 x 1 bit of colours + 0 + 0 = 2 > bS, kept
    EXPECT_FLOAT_EQ(b.double_, 2.0f + 1); // 0 <= bS: 2 x bS, then the mode bit
    EXPECT_FLOAT_EQ(b.half, 4.0f + 2);    // 0 <= bD: 2 x bD (before its mode bit), then 2 mode bits
    EXPECT_FLOAT_EQ(b.full, 8.0f + 2);
}

TEST(AnalysisAllocTest, ZeroBudget) {
    const BitEstimates bits{4, 10, 12, 20, 40};
    std::vector<uint32_t> void_errors = {0, 800, 900};
    std::vector<BlockCandidate> cands = {OneColour(1), Lossy(2, 400, 100, 80, 40), OneColour(5)};
    std::vector<uint8_t> states;
    // Non-key: changed blocks stay void, waiting for an upgrade that never comes.
    AllocateBlocks(bits, 0, false, void_errors, cands, states);
    for (uint8_t s : states)
        EXPECT_EQ(s & 15, kKindVoid);
    EXPECT_EQ(states[0], kKindVoid);
    EXPECT_EQ(states[2] >> 4, kKindSolid); // pending void to solid
    // Key: every block is solid.
    const float left = AllocateBlocks(bits, 0, true, void_errors, cands, states);
    for (uint8_t s : states)
        EXPECT_EQ(s & 15, kKindSolid);
    EXPECT_FLOAT_EQ(left, -3 * 4.0f);
}

TEST(AnalysisAllocTest, BestRatioFirstAndEqualRatiosLastInsertedFirst) {
    const BitEstimates bits{4, 10, 12, 20, 40};
    // Blocks 0 and 1 are the same: equal ratios. Block 2 gains less per bit.
    std::vector<uint32_t> void_errors = {1000, 1000, 400};
    std::vector<BlockCandidate> cands = {OneColour(1), OneColour(1), OneColour(2)};
    std::vector<uint8_t> states;
    AllocateBlocks(bits, 1, false, void_errors, cands, states); // room for one upgrade
    EXPECT_EQ(states[0] & 15, kKindVoid);
    EXPECT_EQ(states[1], kKindSolid);
    EXPECT_EQ(states[2] & 15, kKindVoid);
    AllocateBlocks(bits, 5, false, void_errors, cands, states); // 4 bits spent, 1 left: one more
    EXPECT_EQ(states[0], kKindSolid);
    EXPECT_EQ(states[2] & 15, kKindVoid);
}

TEST(AnalysisAllocTest, UpgradesClimbToTheKindThatPays) {
    const BitEstimates bits{4, 10, 12, 20, 40};
    // Solid leaves much error, mono removes nearly all of it for few bits, half is exact.
    std::vector<uint32_t> void_errors = {5000};
    std::vector<BlockCandidate> cands = {Lossy(1, 4000, 200, 3900, 0)};
    std::vector<uint8_t> states;
    AllocateBlocks(bits, 10, false, void_errors, cands, states); // void to mono (ratio 480) costs 10
    EXPECT_EQ(states[0], kKindHalf << 4 | kKindMono);
    AllocateBlocks(bits, 1000, false, void_errors, cands, states);
    EXPECT_EQ(states[0], kKindHalf); // exact: no further upgrade
    AllocateBlocks(bits, 1000, true, void_errors, cands, states);
    EXPECT_EQ(states[0], kKindHalf);
}

TEST(AnalysisAllocTest, OneColourFrameCostsNothingPerBlock) {
    // The whole frame one colour: bS = 0 and every void-to-solid ratio is infinite; the budget
    // never shrinks, so every block becomes solid for one bit of budget.
    std::vector<uint32_t> void_errors(50, 700);
    std::vector<BlockCandidate> cands(50, OneColour(9));
    const BitEstimates bits = EstimateBlockBits(void_errors, cands, std::vector<uint8_t>(800, 9).data());
    EXPECT_EQ(bits.solid, 0.0f);
    EXPECT_TRUE(std::isnan(bits.mono));
    std::vector<uint8_t> states;
    const float left = AllocateBlocks(bits, 1, false, void_errors, cands, states);
    for (uint8_t s : states)
        EXPECT_EQ(s, kKindSolid);
    EXPECT_EQ(left, 1.0f);
}

// The colour search runs for every changed block, in a form without branches; it must give what
// the plain scan gives: the smallest sum, the lower index on ties.
TEST(CandidateSearchTest, BestColourIsTheFirstSmallestSum) {
    std::mt19937 random(7);
    auto tables = std::make_unique<ColourTables>();
    for (int round = 0; round < 20; ++round) {
        uint8_t palette[768];
        // Few levels, so that equal distances and duplicate entries are common.
        for (uint8_t& v : palette)
            v = uint8_t(random() % 4 * 85);
        BuildColourTables(*tables, palette);
        for (int trial = 0; trial < 200; ++trial) {
            ColourCount list[16];
            const size_t size = random() % 17;
            for (size_t i = 0; i < size; ++i)
                list[i] = {uint8_t(random()), uint32_t(1 + random() % 16)};
            const UsableRange range{uint32_t(random() % 256), uint32_t(random() % 300)};
            ColourChoice expected{uint8_t(range.first), kUnusableError};
            for (uint32_t c = range.first; c < std::min<uint32_t>(range.first + range.count, 256); ++c) {
                uint32_t sum = 0;
                for (size_t i = 0; i < size; ++i)
                    sum += list[i].count * tables->distance[list[i].colour][c];
                if (sum < expected.error) expected = {uint8_t(c), sum};
            }
            const ColourChoice got = BestColour(*tables, range, list, size);
            ASSERT_EQ(got.error, expected.error) << round << " " << trial;
            if (expected.error != kUnusableError) {
                ASSERT_EQ(got.colour, expected.colour) << round << " " << trial;
            }
        }
    }
}

} // namespace
