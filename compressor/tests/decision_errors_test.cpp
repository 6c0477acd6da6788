// The measured plan's decision errors (squared error times persistence) and the exact trial's
// cheap candidates.
#include "compressor/decision_errors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "compressor/analysis_blocks.h"
#include "compressor/block_candidates.h"
#include "compressor/block_map.h"

namespace {

// A palette whose 256 entries all differ, so that error 0 means the same indices.
std::array<uint8_t, 768> DistinctPalette() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = uint8_t(i);
        palette[3 * i + 1] = uint8_t(255 - i);
        palette[3 * i + 2] = uint8_t((i * 7) & 255);
    }
    return palette;
}

// The 16 pixels the player shows for a candidate's kind.
std::array<uint8_t, 16> Drawn(quaver::BlockKind kind, const BlockCandidate& c, const uint8_t pixels[16]) {
    BlockMap map;
    InitBlockMap(map, BlockGeometry{4, 4, 4});
    std::array<uint8_t, 16> shown{};
    StoreBlockCoding(map, 0, kind, c, pixels, shown.data());
    return shown;
}

// Exact candidates agree with the full search on which kinds are exact, and an exact one draws the
// block: blocks of one colour, two colours, uniform 2x2 cells, alike row pairs, and noise, each in
// the whole range and in ranges that leave some of their colours out.
TEST(ExactCandidatesTest, AgreeWithTheSearchOnEveryExactKind) {
    const auto palette = DistinctPalette();
    auto tables = std::make_unique<ColourTables>();
    BuildColourTables(*tables, palette.data());
    std::mt19937 random(21);
    const UsableRange ranges[] = {{0, 256}, {10, 20}, {0, 12}, {40, 1}};
    for (int shape = 0; shape < 5; ++shape)
        for (int n = 0; n < 60; ++n) {
            uint8_t colours[4];
            for (uint8_t& c : colours)
                c = uint8_t(5 + random() % 20);
            uint8_t pixels[16];
            for (int k = 0; k < 16; ++k) {
                const int row = k / 4, column = k % 4;
                switch (shape) {
                case 0: pixels[k] = colours[0]; break;
                case 1: pixels[k] = colours[random() % 2]; break;
                case 2: pixels[k] = colours[(row / 2) * 2 + column / 2]; break;
                case 3: pixels[k] = row % 2 == 0 ? colours[random() % 4] : pixels[k - 4]; break; // rows alike in pairs
                default: pixels[k] = uint8_t(5 + random() % 20); break;
                }
            }
            for (const UsableRange& range : ranges) {
                BlockCandidate searched, exact;
                BlockCandidates(*tables, range, pixels, searched);
                ExactCandidates(range, pixels, exact);
                const struct {
                    uint32_t BlockCandidate::*error;
                    quaver::BlockKind kind;
                } kinds[] = {{&BlockCandidate::solid_error, quaver::BlockKind::solid},
                             {&BlockCandidate::mono_error, quaver::BlockKind::mono},
                             {&BlockCandidate::double_error, quaver::BlockKind::double_},
                             {&BlockCandidate::half_error, quaver::BlockKind::half}};
                for (const auto& k : kinds) {
                    SCOPED_TRACE(testing::Message() << "shape " << shape << " kind " << int(k.kind) << " range "
                                                    << range.first << "+" << range.count);
                    ASSERT_EQ(exact.*k.error == 0, searched.*k.error == 0);
                    if (exact.*k.error != 0) {
                        EXPECT_EQ(exact.*k.error, kUnusableError);
                        continue;
                    }
                    const auto shown = Drawn(k.kind, exact, pixels);
                    EXPECT_EQ(0, std::memcmp(shown.data(), pixels, 16));
                }
            }
        }
}

// Weights: 1 + the following frames that keep the block's pixels, in order, up to the limit.
TEST(DecisionErrorsTest, PersistenceCountsTheFramesThatKeepTheBlock) {
    const BlockGeometry geometry{8, 4, 8}; // two blocks side by side
    std::vector<uint8_t> frame(32, 1);
    for (int r = 0; r < 4; ++r)
        frame[size_t(r) * 8 + 4] = 2;
    std::vector<uint8_t> blocks(32);
    GatherBlocks(geometry, frame.data(), blocks.data());

    std::vector<uint8_t> changed_right = frame, changed_left = frame;
    changed_right[8 + 6] = 9;
    changed_left[3 * 8 + 1] = 9;
    struct Case {
        std::vector<const uint8_t*> following;
        uint32_t limit;
        std::vector<uint8_t> weights;
        std::vector<uint32_t> void_errors = {}; // given: blocks at 0 are not looked at
    } cases[] = {
        {{}, 9, {1, 1}},
        {{frame.data(), frame.data()}, 9, {3, 3}},
        {{frame.data(), changed_right.data(), frame.data()}, 9, {4, 2}}, // a change ends the count
        {{changed_left.data(), frame.data()}, 9, {1, 3}},
        {{frame.data(), frame.data(), frame.data()}, 2, {2, 2}},
        {{frame.data(), frame.data()}, 9, {1, 3}, {0, 7}},
        {{frame.data(), frame.data()}, 9, {3, 1}, {kUnusableError, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> weights;
        PersistenceWeights(geometry, blocks.data(), FollowingFrames{c.following.data(), uint32_t(c.following.size())},
                           c.limit, weights, c.void_errors.empty() ? nullptr : &c.void_errors);
        EXPECT_EQ(weights, c.weights);
    }
}

// Squared RGB error against the source, times the weight, in units of kSquaredUnit; zero stays
// zero (exact), marks stay marks, and blocks left void with nothing to code are not touched.
TEST(DecisionErrorsTest, SquaredErrorsTimesWeight) {
    uint8_t palette[768] = {};
    palette[3] = 10;  // entry 1: (10, 0, 0)
    palette[6] = 30;  // entry 2: (30, 0, 0)
    palette[10] = 4;  // entry 3: (0, 4, 0)
    SquaredDistances squared;
    BuildSquaredDistances(squared, palette);
    EXPECT_EQ(squared.table[1 * 256 + 2], 400u);
    EXPECT_EQ(squared.table[3 * 256 + 1], 116u);

    uint8_t source[48] = {}; // three blocks
    std::fill(source, source + 16, 1);
    source[0] = 2;
    std::fill(source + 16, source + 32, 1);
    std::fill(source + 32, source + 48, 3);
    uint8_t recon[48] = {};  // shows entry 0
    std::vector<uint32_t> void_errors = {1000, kVoidOutOfRange, 0};
    std::vector<BlockCandidate> candidates(3);
    candidates[0].solid_error = 500;
    candidates[0].solid_colour = 1; // 15 pixels exact, one off by 20 in red: 400
    candidates[0].mono_error = 0;
    candidates[0].double_error = kUnusableError;
    candidates[0].half_error = kForcedError;
    candidates[1].solid_error = 0;
    candidates[1].solid_colour = 1;
    std::vector<uint8_t> weights = {3, 2, 5};
    std::vector<uint32_t> void_out;
    std::vector<BlockCandidate> out;
    SquaredDecisionErrors(squared, weights, false, source, recon, void_errors, candidates, void_out, out);
    // Void: 15 pixels at 100 and one at 900 = 2400, times 3, over 16.
    EXPECT_EQ(void_out[0], 450u);
    EXPECT_EQ(out[0].solid_error, 75u); // 400 x 3 / 16
    EXPECT_EQ(out[0].mono_error, 0u);
    EXPECT_EQ(out[0].double_error, kUnusableError);
    EXPECT_EQ(out[0].half_error, kForcedError);
    EXPECT_EQ(void_out[1], kVoidOutOfRange);
    EXPECT_EQ(out[1].solid_error, 0u);
    EXPECT_EQ(void_out[2], 0u); // shows the source: left alone
    EXPECT_EQ(out[2].solid_error, candidates[2].solid_error);

}

} // namespace
