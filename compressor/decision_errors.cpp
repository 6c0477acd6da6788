/*
 * Re-measures block decisions as squared RGB error weighted by persistence. BuildSquaredDistances
 * turns a 256-colour palette into a table of pairwise distances. PersistenceWeights counts, per
 * block, how many following frames repeat its pixels. SquaredDecisionErrors uses both: it redraws
 * every candidate coding as the player would show it and sums the table entries against the
 * source. It starts from copies of the incoming errors and overwrites only the entries it
 * measures, so marker values and zeros pass through unchanged.
 */
#include "compressor/decision_errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compressor/analysis_blocks.h"

void BuildSquaredDistances(SquaredDistances& squared, const uint8_t palette[768]) {
    // The table has 65536 entries and is symmetric with a zero diagonal. The largest entry is 3 ×
    // 255² = 195075, which fits in uint32_t.
    squared.table.resize(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = int(palette[3 * a + k]) - int(palette[3 * c + k]);
                sum += uint32_t(d * d);
            }
            squared.table[size_t(a) * 256 + c] = sum;
        }
}

void PersistenceWeights(const BlockGeometry& geometry, const uint8_t* block_buffer, const FollowingFrames& following,
                        uint32_t limit, std::vector<uint8_t>& weights, const std::vector<uint32_t>* void_errors) {
    const uint32_t blocks = geometry.block_count();
    weights.assign(blocks, 1);
    // The weight is capped at `limit`, because at most limit - 1 frames are examined. For example,
    // limit 4 with 10 following frames examines 3, so weights range from 1 to 4. A limit of 0
    // examines none and leaves every weight at 1.
    const uint32_t count = std::min(following.count, limit > 0 ? limit - 1 : 0);
    // memcpy reads four bytes of one pixel row without any alignment requirement on `at`.
    const auto row = [](const uint8_t* at) {
        uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    };
    for (uint32_t b = 0; b < blocks; ++b) {
        if (void_errors && (*void_errors)[b] == 0) continue;
        // block_buffer stores each block as 16 contiguous bytes, row after row. The following
        // frames keep the frame buffer's layout instead, reached through block_offset and
        // row_stride.
        const uint8_t* own = block_buffer + 16 * size_t(b);
        const size_t offset = geometry.block_offset(b);
        uint32_t kept = 0;
        // Only the unbroken run of identical frames counts. A block that changes and later returns
        // to the same pixels stops at the first change.
        for (; kept < count; ++kept) {
            const uint8_t* at = following.frames[kept] + offset;
            uint32_t differ = 0;
            for (int r = 0; r < 4; ++r)
                differ |= row(at + size_t(r) * geometry.row_stride) ^ row(own + 4 * r);
            if (differ) break;
        }
        weights[b] = uint8_t(1 + kept);
    }
}

namespace {

// Sums the table distance over the 16 pixels of the block, pairing each source colour with the
// shown colour.
uint32_t BlockSquared(const SquaredDistances& squared, const uint8_t* source, const uint8_t* shown) {
    uint32_t sum = 0;
    for (int k = 0; k < 16; ++k)
        sum += squared.table[size_t(source[k]) * 256 + shown[k]];
    return sum;
}

// The block as the player shows each lossy kind (the decoder's drawing of the candidate).
void DrawCandidate(int kind, const BlockCandidate& c, uint8_t shown[16]) {
    // The kind numbers 0 to 3 follow the order of the error members in SquaredDecisionErrors:
    // solid, mono, double, half.
    switch (kind) {
    case 0:
        std::memset(shown, c.solid_colour, 16);
        break;
    case 1: {
        // Bit k of the mask picks pixel k in row-major order: a set bit shows mono_description[3],
        // a clear bit shows [2].
        const uint16_t mask = MonoMask(c.mono_description);
        for (int k = 0; k < 16; ++k)
            shown[k] = (mask >> k) & 1 ? c.mono_description[3] : c.mono_description[2];
        break;
    }
    // Each of the four cells covers 2×2 pixels. Cells 0 and 1 fill the top two rows, and cells 2
    // and 3 fill the bottom two.
    case 2:
        for (int row = 0; row < 4; ++row) {
            const uint8_t left = c.double_cells[row < 2 ? 0 : 2], right = c.double_cells[row < 2 ? 1 : 3];
            shown[4 * row] = shown[4 * row + 1] = left;
            shown[4 * row + 2] = shown[4 * row + 3] = right;
        }
        break;
    default:
        // Rows 0 and 1 repeat the first four half_cells, and rows 2 and 3 repeat the next four.
        for (int row = 0; row < 4; ++row)
            std::memcpy(shown + 4 * row, c.half_cells + (row < 2 ? 0 : 4), 4);
        break;
    }
}

bool Marked(uint32_t error) {
    return error == kUnusableError || error == kForcedError || error == kVoidOutOfRange;
}

// Example: squared error 20 at weight 3 gives 60/16 = 3.75, which rounds to 4. Squared error 5 at
// weight 1 gives 0.3125, which rounds to 0 and is raised to 1. The result is clamped below
// kForcedError.
uint32_t Weighted(uint32_t squared_error, uint32_t weight) {
    if (squared_error == 0) return 0;
    // At least 1: an inexact coding never ties with an exact one.
    const double value = std::max(1.0, std::round(double(squared_error) * weight / kSquaredUnit));
    return uint32_t(std::min(value, double(kForcedError - 1)));
}

} // namespace

void SquaredDecisionErrors(const SquaredDistances& squared, const std::vector<uint8_t>& weights, bool key_start,
                           const uint8_t* block_buffer, const uint8_t* recon,
                           const std::vector<uint32_t>& void_errors, const std::vector<BlockCandidate>& candidates,
                           std::vector<uint32_t>& weighted_void, std::vector<BlockCandidate>& weighted) {
    // Copying first leaves every block or kind that is skipped below with its incoming value.
    weighted_void = void_errors;
    weighted = candidates;
    const uint32_t blocks = uint32_t(void_errors.size());
    for (uint32_t b = 0; b < blocks; ++b) {
        // Outside a key start, a block whose void error is 0 keeps all of its values, its
        // candidates included.
        if (!key_start && void_errors[b] == 0) continue;
        const uint8_t* source = block_buffer + 16 * size_t(b);
        // An empty weight vector weighs every block by 1.
        const uint32_t weight = weights.empty() ? 1 : weights[b];
        const BlockCandidate& c = candidates[b];
        BlockCandidate& w = weighted[b];
        // A void error of 0 is kept as 0 even on a key start, and so is any marker.
        if (!Marked(void_errors[b]) && void_errors[b] != 0)
            weighted_void[b] = Weighted(BlockSquared(squared, source, recon + 16 * size_t(b)), weight);
        // These pointers to members let one loop handle all four kinds, in DrawCandidate's
        // numbering.
        uint32_t BlockCandidate::*const errors[] = {&BlockCandidate::solid_error, &BlockCandidate::mono_error,
                                                    &BlockCandidate::double_error, &BlockCandidate::half_error};
        for (int kind = 0; kind < 4; ++kind) {
            const uint32_t e = c.*errors[kind];
            if (e == 0 || Marked(e)) continue;
            uint8_t shown[16];
            DrawCandidate(kind, c, shown);
            w.*errors[kind] = Weighted(BlockSquared(squared, source, shown), weight);
        }
    }
}
