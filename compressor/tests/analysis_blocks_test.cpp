// The block pass against the plain rule: block by block, in order, each block's void error and
// its candidates (kept, copied from the first equal block of the window whose void error is not
// 0, or searched), then the codings the player already shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "compressor/analysis_blocks.h"

namespace {

// Reference version of the block pass. For each block it sets the void error: kUnusableError on
// key frames, kVoidOutOfRange if any player pixel lies outside the usable range, otherwise the
// summed palette distance from player pixel to source pixel. It then fills the candidate by
// keeping it, copying it or searching. Last, if the player already shows one of the block's
// codings exactly, that coding's error replaces the void error.
void PlainBlockPass(const BlockPassFrame& f, std::vector<uint32_t>& void_errors,
                    std::vector<BlockCandidate>& candidates) {
    // True when the 16 player pixels equal a coding's 16 pixels exactly.
    auto shows = [](const uint8_t r[16], const uint8_t shown[16]) { return std::memcmp(r, shown, 16) == 0; };
    for (uint32_t b = 0; b < f.blocks; ++b) {
        const uint8_t* c = f.current + 16 * b;
        const uint8_t* r = f.recon + 16 * b;
        BlockCandidate& cand = candidates[b];
        uint32_t& eV = void_errors[b];
        // find stays true unless the candidate passed in is kept; outside gathers whether any
        // player pixel falls outside [first, first + count).
        bool find = true, outside = false;
        for (int k = 0; k < 16; ++k)
            outside = outside || r[k] < f.range.first || r[k] >= f.range.first + f.range.count;
        if (f.key) {
            eV = kUnusableError;
        } else if (outside) {
            eV = kVoidOutOfRange;
        } else {
            eV = 0;
            for (int k = 0; k < 16; ++k)
                eV += f.tables->distance[r[k]][c[k]];
            // A block the player already shows exactly is not searched: every coding is marked
            // unusable, and the shown-coding checks below are skipped.
            if (eV == 0) {
                cand.solid_error = cand.mono_error = cand.double_error = cand.half_error = kUnusableError;
                continue;
            }
            // When the source block equals the previous frame's block, the candidate passed in is
            // kept as it stands (forced errors included).
            if (f.keep_previous && std::memcmp(c, f.previous + 16 * b, 16) == 0) find = false;
        }
        if (find) {
            // The window is the per_row blocks just before b. For example, per_row 5 and b 7 give
            // j = 2..6, and b 3 gives j = 0..2.
            uint32_t j = b > f.per_row ? b - f.per_row : 0;
            // Blocks with void error 0 are skipped because their candidates were overwritten with
            // unusable errors rather than searched, so copying them would be wrong.
            while (j < b && !(void_errors[j] != 0 && std::memcmp(f.current + 16 * j, c, 16) == 0))
                ++j;
            if (j < b)
                cand = candidates[j];
            else
                BlockCandidates(*f.tables, f.range, c, cand);
        }
        // Key frames and out-of-range blocks keep their void error; only in-range blocks look for
        // a coding the player already shows.
        if (f.key || eV == kVoidOutOfRange) continue;
        uint8_t solid[16], mono[16], dbl[16], half[16];
        for (int k = 0; k < 16; ++k) {
            const int row = k / 4, col = k % 4;
            solid[k] = cand.solid_colour;
            // Bit k of the mask chooses description[3] (set) or description[2] (clear).
            mono[k] = (MonoMask(cand.mono_description) >> k) & 1 ? cand.mono_description[3] : cand.mono_description[2];
            // Quadrant index: for example, k = 10 is row 2, column 2, which gives cell 3 (bottom
            // right).
            dbl[k] = cand.double_cells[(row < 2 ? 0 : 2) + (col < 2 ? 0 : 1)];
            // Top-half cells 0..3 and bottom-half cells 4..7 are chosen by column, so k = 13 (row
            // 3, column 1) takes cell 5.
            half[k] = cand.half_cells[(row < 2 ? 0 : 4) + col];
        }
        // Checked in this order, so when several codings match, the later one (half over double,
        // double over mono, and so on) sets the void error.
        if (cand.solid_error != kUnusableError && shows(r, solid)) eV = cand.solid_error;
        if (cand.mono_error != kUnusableError && shows(r, mono)) eV = cand.mono_error;
        if (cand.double_error != kUnusableError && shows(r, dbl)) eV = cand.double_error;
        if (cand.half_error != kUnusableError && shows(r, half)) eV = cand.half_error;
    }
}

bool SameCandidate(const BlockCandidate& a, const BlockCandidate& b) {
    return a.solid_error == b.solid_error && a.solid_colour == b.solid_colour && a.mono_error == b.mono_error &&
           std::memcmp(a.mono_description, b.mono_description, 4) == 0 && a.double_error == b.double_error &&
           std::memcmp(a.double_cells, b.double_cells, 4) == 0 && a.half_error == b.half_error &&
           std::memcmp(a.half_cells, b.half_cells, 8) == 0;
}

// Frames of few colours (repeats everywhere, near and beyond the window), palettes with
// duplicate entries, player pictures that show the source, a coding or colours outside the
// range, candidates kept from a frame before (some with forced errors), key frames.
TEST(BlockPassTest, MatchesThePlainRule) {
    // A fixed seed makes each round reproducible and lets the trace message name a failing round.
    std::mt19937 random(3);
    auto tables = std::make_unique<ColourTables>();
    BlockPassScratch scratch; // kept across frames, as the pass keeps it
    for (int round = 0; round < 60; ++round) {
        uint8_t palette[768];
        for (uint8_t& v : palette)
            v = uint8_t(random() % 3 * 100);
        BuildColourTables(*tables, palette);
        const uint32_t per_row = 1 + random() % 12, blocks = per_row * (1 + random() % 12);
        const int colours = 1 + int(random() % 4);
        std::vector<uint8_t> current(16 * blocks), previous(16 * blocks), recon(16 * blocks);
        // A few block patterns repeated at random places.
        std::vector<std::vector<uint8_t>> patterns(1 + random() % 6, std::vector<uint8_t>(16));
        for (auto& p : patterns)
            for (uint8_t& v : p)
                v = uint8_t(random() % colours);
        for (uint32_t b = 0; b < blocks; ++b)
            std::memcpy(&current[16 * b], patterns[random() % patterns.size()].data(), 16);
        for (uint32_t b = 0; b < blocks; ++b) {
            const int pick = int(random() % 4);
            for (int k = 0; k < 16; ++k) {
                // A quarter of player blocks equal the source. The rest draw from colours + 1
                // values, so some fall outside a narrow range or differ from the source.
                recon[16 * b + k] = pick == 0 ? current[16 * b + k] : uint8_t(random() % (colours + 1));
                // Previous blocks mostly equal the source, so keep_previous often applies; a
                // quarter are random and force a search.
                previous[16 * b + k] = pick == 1 ? uint8_t(random() % colours) : current[16 * b + k];
            }
        }
        std::vector<BlockCandidate> before(blocks);
        for (uint32_t b = 0; b < blocks; ++b) {
            BlockCandidates(*tables, UsableRange{}, &current[16 * b], before[b]);
            // Forced errors let a kept candidate be told apart from one that was searched again.
            if (random() % 3 == 0) before[b].mono_error = before[b].solid_error = kForcedError;
        }
        BlockPassFrame f;
        f.tables = tables.get();
        // One frame in three narrows the range to start 0..2 with count 1..3, so player pixels can
        // lie outside it.
        f.range = random() % 3 == 0 ? UsableRange{uint32_t(random() % 3), uint32_t(1 + random() % 3)} : UsableRange{};
        f.key = random() % 8 == 0;
        f.keep_previous = random() % 2 == 0;
        f.blocks = blocks;
        f.per_row = per_row;
        f.current = current.data();
        f.previous = previous.data();
        f.recon = recon.data();

        // Both error vectors start from the same sentinel, so any entry left unwritten must also
        // match.
        std::vector<uint32_t> expected_errors(blocks, 77), got_errors(blocks, 77);
        // Both sides start from the same earlier candidates, so kept candidates compare equal only
        // if both passes keep the same blocks.
        std::vector<BlockCandidate> expected = before, got = before;
        PlainBlockPass(f, expected_errors, expected);
        AnalyseBlocks(f, got_errors, got, scratch);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(got_errors, expected_errors);
        for (uint32_t b = 0; b < blocks; ++b)
            ASSERT_TRUE(SameCandidate(got[b], expected[b])) << "block " << b;
    }
}

} // namespace
