#include "compressor/block_candidates.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Palette with the given entries at indices 0.. and black after them.
std::unique_ptr<ColourTables> Tables(const std::vector<std::array<uint8_t, 3>>& entries) {
    uint8_t palette[768] = {};
    for (size_t i = 0; i < entries.size(); ++i)
        for (int c = 0; c < 3; ++c)
            palette[3 * i + c] = entries[i][c];
    auto tables = std::make_unique<ColourTables>();
    BuildColourTables(*tables, palette);
    return tables;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
    return {p, p + n};
}

TEST(ColourTablesTest, DistancesAreRoundedBeforeScalingAndSymmetric) {
    auto t = Tables({{0, 0, 0}, {3, 4, 0}, {1, 1, 0}, {1, 1, 1}, {255, 255, 255}, {10, 20, 30}});
    EXPECT_EQ(t->distance[0][1], 500u);
    EXPECT_EQ(t->distance[0][2], 100u);   // sqrt 2 = 1.41
    EXPECT_EQ(t->distance[0][3], 200u);   // sqrt 3 = 1.73
    EXPECT_EQ(t->distance[0][4], 44200u); // sqrt 195075 = 441.67
    EXPECT_EQ(t->distance[4][0], 44200u);
    EXPECT_EQ(t->distance[5][5], 0u);
    EXPECT_EQ(t->brightness[4], 765u);
    EXPECT_EQ(t->brightness[5], 60u);
}

TEST(BestColourTest, TiesEmptyListsAndEmptyRanges) {
    // Entries 0 and 1 lie at the same distance from entry 2.
    auto t = Tables({{200, 0, 0}, {0, 0, 0}, {100, 0, 0}});
    const ColourCount list[] = {{2, 1}};

    ColourChoice tie = BestColour(*t, {0, 2}, list, 1);
    EXPECT_EQ(tie.colour, 0);
    EXPECT_EQ(tie.error, 10000u);

    ColourChoice exact = BestColour(*t, {0, 256}, list, 1);
    EXPECT_EQ(exact.colour, 2);
    EXPECT_EQ(exact.error, 0u);

    ColourChoice empty_list = BestColour(*t, {7, 3}, list, 0);
    EXPECT_EQ(empty_list.colour, 7);
    EXPECT_EQ(empty_list.error, 0u);

    EXPECT_EQ(BestColour(*t, {5, 0}, list, 1).error, kUnusableError);
}

TEST(BlockCandidatesTest, OneColourIsSolidOnly) {
    auto t = Tables({{10, 10, 10}});
    uint8_t pixels[16];
    std::fill(pixels, pixels + 16, 77); // outside the usable range, still exact as solid
    BlockCandidate c;
    BlockCandidates(*t, {0, 1}, pixels, c);
    EXPECT_EQ(c.solid_error, 0u);
    EXPECT_EQ(c.solid_colour, 77);
    EXPECT_EQ(c.mono_error, kUnusableError);
    EXPECT_EQ(c.double_error, kUnusableError);
    EXPECT_EQ(c.half_error, kUnusableError);
}

TEST(BlockCandidatesTest, TwoColoursAreMonoExactlyWithBit15Clear) {
    // Colours 5 and 9 lie outside the usable range (index 0 only); mono keeps them anyway.
    auto t = Tables({{0, 0, 0}, {}, {}, {}, {}, {50, 60, 70}, {}, {}, {}, {200, 100, 0}});
    uint8_t pixels[16];
    std::fill(pixels, pixels + 15, 5);
    pixels[15] = 9; // pixel 15 takes the second colour: colours swap, mask inverts
    BlockCandidate c;
    BlockCandidates(*t, {0, 1}, pixels, c);
    EXPECT_EQ(c.mono_error, 0u);
    EXPECT_EQ(Bytes(c.mono_description, 4), (std::vector<uint8_t>{0xFF, 0x7F, 9, 5}));
    EXPECT_EQ(c.solid_colour, 0);
    EXPECT_EQ(c.half_error, kUnusableError); // mono is exact

    pixels[15] = 5;
    pixels[3] = 9;
    BlockCandidates(*t, {0, 1}, pixels, c);
    EXPECT_EQ(Bytes(c.mono_description, 4), (std::vector<uint8_t>{0x08, 0x00, 5, 9}));
}

TEST(BlockCandidatesTest, DoubleExactMakesHalfUnusable) {
    auto t = Tables({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    const uint8_t pixels[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
    BlockCandidate c;
    BlockCandidates(*t, {0, 256}, pixels, c);
    EXPECT_EQ(c.double_error, 0u);
    EXPECT_EQ(Bytes(c.double_cells, 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_NE(c.mono_error, 0u);
    EXPECT_EQ(c.half_error, kUnusableError);
}

// Four reds 0, 255, 140, 170: the brightness split beats the split around the farthest pair, an
// equal distance puts a pixel on the set-bit side, pixel 15 forces the swap, and ties in the
// solid and cell searches keep the lower index.
TEST(BlockCandidatesTest, ThreeOrMoreColoursGolden) {
    auto t = Tables({{0, 0, 0}, {255, 0, 0}, {140, 0, 0}, {170, 0, 0}});
    const uint8_t pixels[16] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
    BlockCandidate c;
    BlockCandidates(*t, {0, 4}, pixels, c);

    EXPECT_EQ(c.solid_colour, 2); // 2 and 3 both give 46500
    EXPECT_EQ(c.solid_error, 46500u);

    // Pair (140, 170); pixel 1 (255) is nearer 170, pixel 0 (0) nearer 140; pixel 15 is 170,
    // so 170 becomes the colour of clear bits.
    EXPECT_EQ(c.mono_error, 22500u);
    EXPECT_EQ(Bytes(c.mono_description, 4), (std::vector<uint8_t>{0xFD, 0x01, 3, 2}));

    EXPECT_EQ(Bytes(c.double_cells, 4), (std::vector<uint8_t>{2, 2, 3, 3}));
    EXPECT_EQ(c.double_error, 28500u);

    EXPECT_EQ(Bytes(c.half_cells, 8), (std::vector<uint8_t>{0, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(c.half_error, 28500u);
}

TEST(BlockCandidatesTest, EqualDistanceGoesToSetBitColour) {
    // Entry 2 lies halfway between 0 and 1.
    auto t = Tables({{0, 0, 0}, {200, 0, 0}, {100, 0, 0}});
    const uint8_t pixels[16] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 0, 0};
    BlockCandidate c;
    BlockCandidates(*t, {0, 3}, pixels, c);
    // Mono pair: 0 (clear) and 1 (set); entry-2 pixels go to the set side.
    EXPECT_EQ(c.mono_description[2], 0);
    EXPECT_EQ(c.mono_description[3], 1);
    EXPECT_EQ(MonoMask(c.mono_description), 0x2DB6);
    EXPECT_EQ(c.mono_error, 4 * 10000u);
}

TEST(BlockCandidatesTest, SingleUsableColourIsUsedByEveryCoding) {
    auto t = Tables({{0, 0, 0}, {90, 90, 90}, {255, 0, 0}, {0, 255, 0}});
    const uint8_t pixels[16] = {0, 2, 3, 0, 2, 3, 0, 2, 3, 0, 2, 3, 0, 2, 3, 0};
    BlockCandidate c;
    BlockCandidates(*t, {1, 1}, pixels, c);
    EXPECT_EQ(c.solid_colour, 1);
    EXPECT_EQ(Bytes(c.double_cells, 4), std::vector<uint8_t>(4, 1));
    EXPECT_EQ(Bytes(c.half_cells, 8), std::vector<uint8_t>(8, 1));
    // Both mono colours are entry 1. Its mask would come out 0, which the block map reads as a
    // full block, so the same picture is stored as mask 1.
    EXPECT_EQ(Bytes(c.mono_description, 4), (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(c.mono_error, c.solid_error);
}

TEST(BlockCandidatesTest, TwoColoursOfTheSameRgbNeverGiveAZeroMask) {
    auto t = Tables({{0, 0, 0}, {40, 40, 40}, {40, 40, 40}});
    uint8_t pixels[16];
    for (int k = 0; k < 16; ++k)
        pixels[k] = uint8_t(1 + (k & 1));
    BlockCandidate c;
    BlockCandidates(*t, {0, 3}, pixels, c);
    EXPECT_EQ(c.mono_error, 0u);
    EXPECT_NE(MonoMask(c.mono_description), 0);
    EXPECT_EQ(MonoMask(c.mono_description) & 0x8000, 0);
}

} // namespace
