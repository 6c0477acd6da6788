#include "compressor/block_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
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


// ---- the fast searches against the plain rule ----------------------------------------------

namespace plain {

// The search as the rule states it: colours tried upward, each abandoned as soon as its partial
// sum reaches the best so far, the first exact match ends it.
ColourChoice Best(const ColourTables& t, UsableRange range, const std::vector<ColourCount>& list) {
    const uint32_t first = range.first, end = std::min<uint32_t>(range.first + range.count, 256);
    if (list.empty()) return {uint8_t(first), 0};
    ColourChoice best{uint8_t(first), kUnusableError};
    for (uint32_t c = first; c < end; ++c) {
        uint32_t sum = 0;
        bool abandoned = false;
        for (const ColourCount& item : list) {
            sum += item.count * t.distance[item.colour][c];
            if (sum >= best.error) {
                abandoned = true;
                break;
            }
        }
        if (abandoned) continue;
        best = {uint8_t(c), sum};
        if (sum == 0) break;
    }
    return best;
}

ColourChoice BestOfPixels(const ColourTables& t, UsableRange range, std::initializer_list<uint8_t> pixels) {
    std::vector<ColourCount> list;
    for (uint8_t p : pixels)
        list.push_back({p, 1});
    return Best(t, range, list);
}

void Candidates(const ColourTables& t, UsableRange range, const uint8_t px[16], BlockCandidate& out) {
    std::vector<ColourCount> list;
    for (int k = 0; k < 16; ++k) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ColourCount& c) { return c.colour == px[k]; });
        if (it == list.end())
            list.push_back({px[k], 1});
        else
            ++it->count;
    }
    if (list.size() == 1) {
        out.solid_error = 0;
        out.solid_colour = list[0].colour;
        out.mono_error = out.double_error = out.half_error = kUnusableError;
        const uint8_t mono[4] = {1, 0, list[0].colour, list[0].colour};
        std::copy(mono, mono + 4, out.mono_description);
        std::fill(out.double_cells, out.double_cells + 4, list[0].colour);
        std::fill(out.half_cells, out.half_cells + 8, list[0].colour);
        return;
    }
    const ColourChoice solid = Best(t, range, list);
    out.solid_colour = solid.colour;
    out.solid_error = solid.error;

    uint8_t a = list[0].colour, b = list[1].colour;
    if (list.size() > 2) {
        uint32_t largest = 0;
        uint8_t dark = list[0].colour, bright = list[0].colour;
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                const uint8_t ci = list[i].colour, cj = list[j].colour;
                if (t.distance[ci][cj] > largest) {
                    largest = t.distance[ci][cj];
                    const bool j_bright = t.brightness[cj] > t.brightness[ci];
                    bright = j_bright ? cj : ci;
                    dark = j_bright ? ci : cj;
                }
            }
        uint32_t total = 0;
        for (const ColourCount& c : list)
            total += c.count * t.brightness[c.colour];
        std::vector<ColourCount> gd, gb, gl, gh;
        for (const ColourCount& c : list) {
            (c.count * t.distance[dark][c.colour] <= c.count * t.distance[bright][c.colour] ? gd : gb).push_back(c);
            (16 * t.brightness[c.colour] <= total ? gl : gh).push_back(c);
        }
        const ColourChoice c1 = Best(t, range, gd), c2 = Best(t, range, gb);
        const uint32_t s = c1.error + c2.error;
        a = c1.colour;
        b = c2.colour;
        const bool same = gd.size() == gl.size() &&
                          std::equal(gd.begin(), gd.end(), gl.begin(),
                                     [](const ColourCount& x, const ColourCount& y) { return x.colour == y.colour; });
        if (!same) {
            const ColourChoice c3 = Best(t, range, gl);
            if (c3.error <= s) {
                const ColourChoice c4 = Best(t, range, gh);
                if (c3.error + c4.error < s) {
                    a = c3.colour;
                    b = c4.colour;
                }
            }
        }
    }
    uint32_t mask = 0, error = 0;
    for (int k = 0; k < 16; ++k) {
        if (t.distance[a][px[k]] < t.distance[b][px[k]]) {
            error += t.distance[a][px[k]];
        } else {
            mask |= 1u << k;
            error += t.distance[b][px[k]];
        }
    }
    if (mask & 0x8000) {
        mask ^= 0xFFFF;
        std::swap(a, b);
    }
    if (mask == 0) { // stored as mask 1 with one colour (a mask of 0 reads as a full block)
        mask = 1;
        b = a;
    }
    out.mono_error = error;
    out.mono_description[0] = uint8_t(mask);
    out.mono_description[1] = uint8_t(mask >> 8);
    out.mono_description[2] = a;
    out.mono_description[3] = b;

    const ColourChoice cells[4] = {
        BestOfPixels(t, range, {px[0], px[1], px[4], px[5]}), BestOfPixels(t, range, {px[2], px[3], px[6], px[7]}),
        BestOfPixels(t, range, {px[8], px[9], px[12], px[13]}),
        BestOfPixels(t, range, {px[10], px[11], px[14], px[15]})};
    out.double_error = 0;
    for (int c = 0; c < 4; ++c) {
        out.double_cells[c] = cells[c].colour;
        out.double_error += cells[c].error;
    }
    if (out.double_error != 0 && out.mono_error != 0) {
        out.half_error = 0;
        for (int c = 0; c < 8; ++c) {
            const int top = c < 4 ? c : c + 4;
            const ColourChoice half = BestOfPixels(t, range, {px[top], px[top + 4]});
            out.half_cells[c] = half.colour;
            out.half_error += half.error;
        }
    } else {
        out.half_error = kUnusableError;
    }
}

} // namespace plain

void MatchPlainRuleRounds();

// Random blocks over palettes with many equal distances and duplicate entries, smooth ramps and
// plain noise, under usable ranges of every size: the candidates (errors, colours, masks, cells)
// are those of the plain rule, ties included, at every search width the processor runs.
TEST(BlockCandidatesTest, MatchThePlainRule) {
    for (int width : SearchWidths()) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        ASSERT_TRUE(UseSearchWidth(width));
        MatchPlainRuleRounds();
        if (HasFatalFailure()) break;
    }
    UseSearchWidth(0);
}

void MatchPlainRuleRounds() {
    std::mt19937 random(14);
    auto t = std::make_unique<ColourTables>();
    for (int round = 0; round < 12; ++round) {
        uint8_t palette[768];
        for (int i = 0; i < 768; ++i) {
            switch (round % 3) {
            case 0: // few levels: ties and duplicates everywhere
                palette[i] = uint8_t(random() % 3 * 120);
                break;
            case 1: // a ramp with noise, as palettes of photographs are
                palette[i] = uint8_t(std::min<int>(255, i / 3 + int(random() % 9)));
                break;
            default:
                palette[i] = uint8_t(random());
            }
        }
        BuildColourTables(*t, palette);
        for (int trial = 0; trial < 250; ++trial) {
            const UsableRange range = trial % 3 == 0
                                          ? UsableRange{0, 256}
                                          : UsableRange{uint32_t(random() % 256), uint32_t(1 + random() % 300)};
            uint8_t colours[16], pixels[16];
            const int distinct = 1 + int(random() % 16);
            for (uint8_t& c : colours)
                c = uint8_t(random());
            for (uint8_t& p : pixels)
                p = colours[random() % distinct];
            // Cells a coding leaves alone keep what the record held before.
            BlockCandidate stale;
            std::fill(stale.double_cells, stale.double_cells + 4, 0xA5);
            std::fill(stale.half_cells, stale.half_cells + 8, 0x5A);
            BlockCandidate got = stale, expected = stale;
            BlockCandidates(*t, range, pixels, got);
            plain::Candidates(*t, range, pixels, expected);
            SCOPED_TRACE(testing::Message() << "round " << round << " trial " << trial);
            ASSERT_EQ(got.solid_error, expected.solid_error);
            ASSERT_EQ(got.solid_colour, expected.solid_colour);
            ASSERT_EQ(got.mono_error, expected.mono_error);
            ASSERT_EQ(Bytes(got.mono_description, 4), Bytes(expected.mono_description, 4));
            ASSERT_EQ(got.double_error, expected.double_error);
            ASSERT_EQ(Bytes(got.double_cells, 4), Bytes(expected.double_cells, 4));
            ASSERT_EQ(got.half_error, expected.half_error);
            ASSERT_EQ(Bytes(got.half_cells, 8), Bytes(expected.half_cells, 8));
        }
    }
}

} // namespace
