#include "compressor/analysis_blocks.h"

#include <algorithm>
#include <cstring>

#include "compressor/shared_work.h"

// ---- blocks seen in this frame ---------------------------------------------------------------

void ResetRecentBlocks(RecentBlocks& recent, uint32_t blocks, uint32_t per_row) {
    // At least four buckets per block of a window, so that few blocks share one.
    uint32_t buckets = 64;
    while (buckets < 4 * per_row && buckets < (1u << 24))
        buckets *= 2;
    recent.bucket_mask = buckets - 1;
    recent.oldest.assign(buckets, RecentBlocks::kNone);
    recent.newest.assign(buckets, RecentBlocks::kNone);
    recent.next.resize(blocks);
}

uint32_t RecentBucket(const RecentBlocks& recent, const uint8_t pixels[16]) {
    uint64_t low, high;
    std::memcpy(&low, pixels, 8);
    std::memcpy(&high, pixels + 8, 8);
    const uint64_t h = low * 0x9E3779B97F4A7C15ull ^ (high + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull;
    return uint32_t(h >> 40) & recent.bucket_mask;
}

uint32_t FindRecentBlock(RecentBlocks& recent, uint32_t bucket, const uint8_t* block_buffer,
                         const uint8_t pixels[16], uint32_t from) {
    uint32_t& oldest = recent.oldest[bucket];
    while (oldest != RecentBlocks::kNone && oldest < from)
        oldest = recent.next[oldest];
    for (uint32_t e = oldest; e != RecentBlocks::kNone; e = recent.next[e])
        if (std::memcmp(block_buffer + 16 * size_t(e), pixels, 16) == 0) return e;
    return RecentBlocks::kNone;
}

void AddRecentBlock(RecentBlocks& recent, uint32_t bucket, uint32_t b) {
    recent.next[b] = RecentBlocks::kNone;
    if (recent.oldest[bucket] == RecentBlocks::kNone)
        recent.oldest[bucket] = b;
    else
        recent.next[recent.newest[bucket]] = b;
    recent.newest[bucket] = b;
}

// ---- the block pass --------------------------------------------------------------------------

namespace {

// Where a block's candidates come from, besides another block's number.
constexpr uint32_t kFreshCandidates = 0xFFFFFFFFu; // BlockCandidates of its own pixels
constexpr uint32_t kCandidatesStay = 0xFFFFFFFEu;  // kept as they are (or the block is unchanged)

// Blocks a thread takes at a time: large enough that taking costs nothing, small enough that the
// threads end together.
constexpr uint32_t kSearchChunk = 256;

bool OutsideRange(const uint8_t pixels[16], const UsableRange& range) {
    for (int k = 0; k < 16; ++k)
        if (pixels[k] < range.first || pixels[k] >= range.first + range.count) return true;
    return false;
}

uint32_t VoidDistance(const ColourTables& tables, const uint8_t r[16], const uint8_t c[16]) {
    uint32_t sum = 0;
    for (int k = 0; k < 16; ++k)
        sum += tables.distance[r[k]][c[k]];
    return sum;
}

void SetUnusable(BlockCandidate& c) {
    c.solid_error = c.mono_error = c.double_error = c.half_error = kUnusableError;
}

// Whether r is exactly what a coding of the candidate shows (the player's picture already is it).
bool ShowsSolid(const uint8_t r[16], const BlockCandidate& c) {
    for (int k = 0; k < 16; ++k)
        if (r[k] != c.solid_colour) return false;
    return true;
}
bool ShowsMono(const uint8_t r[16], const BlockCandidate& c) {
    const uint16_t mask = MonoMask(c.mono_description);
    for (int k = 0; k < 16; ++k)
        if (r[k] != ((mask >> k) & 1 ? c.mono_description[3] : c.mono_description[2])) return false;
    return true;
}
bool ShowsDouble(const uint8_t r[16], const BlockCandidate& c) {
    for (int row = 0; row < 4; ++row) {
        const uint8_t left = c.double_cells[row < 2 ? 0 : 2], right = c.double_cells[row < 2 ? 1 : 3];
        const uint8_t* p = r + 4 * row;
        if (p[0] != left || p[1] != left || p[2] != right || p[3] != right) return false;
    }
    return true;
}
bool ShowsHalf(const uint8_t r[16], const BlockCandidate& c) {
    for (int row = 0; row < 4; ++row)
        if (std::memcmp(r + 4 * row, c.half_cells + (row < 2 ? 0 : 4), 4) != 0) return false;
    return true;
}

// The void error as far as the pixels decide it, and where the block's candidates come from.
// Blocks equal to an earlier one of the window are looked up by their pixels. A block whose
// error here is not 0 keeps a nonzero error after the shown-coding check below: that check puts
// in a coding's error, which is the same sum of distances (so not 0) unless it was raised to
// kForcedError. So the window can be filled here, before any candidate is known.
void SortBlocks(const BlockPassFrame& frame, std::vector<uint32_t>& void_errors,
                std::vector<BlockCandidate>& candidates, BlockPassScratch& scratch) {
    ResetRecentBlocks(scratch.recent, frame.blocks, frame.per_row);
    scratch.source.resize(frame.blocks);
    for (uint32_t b = 0; b < frame.blocks; ++b) {
        const uint8_t* c = frame.current + 16 * size_t(b);
        const uint8_t* r = frame.recon + 16 * size_t(b);
        uint32_t& eV = void_errors[b];
        bool find = true;
        if (frame.key) {
            eV = kUnusableError;
        } else if (OutsideRange(r, frame.range)) {
            eV = kVoidOutOfRange;
        } else {
            eV = std::memcmp(c, r, 16) == 0 ? 0 : VoidDistance(*frame.tables, r, c);
            if (eV == 0) {
                SetUnusable(candidates[b]);
                scratch.source[b] = kCandidatesStay;
                continue;
            }
            // The same source block under the same palette has the same candidates.
            if (frame.keep_previous && std::memcmp(c, frame.previous + 16 * size_t(b), 16) == 0) find = false;
        }
        const uint32_t bucket = RecentBucket(scratch.recent, c);
        scratch.source[b] = kCandidatesStay;
        if (find) {
            // A block equal to one of the up to blocks-per-row blocks before it shares their
            // candidates.
            const uint32_t from = b > frame.per_row ? b - frame.per_row : 0;
            const uint32_t j = FindRecentBlock(scratch.recent, bucket, frame.current, c, from);
            scratch.source[b] = j == RecentBlocks::kNone ? kFreshCandidates : j;
        }
        AddRecentBlock(scratch.recent, bucket, b);
    }
}

} // namespace

void SearchOwnPixels(const ColourTables& tables, UsableRange range, const uint8_t* block_buffer,
                     const std::vector<uint32_t>& blocks, std::vector<BlockCandidate>& candidates,
                     bool exact_only) {
    if (exact_only) {
        for (uint32_t b : blocks)
            ExactCandidates(range, block_buffer + 16 * size_t(b), candidates[b]);
        return;
    }
    RunShared(uint32_t(blocks.size()), kSearchChunk, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i)
            BlockCandidates(tables, range, block_buffer + 16 * size_t(blocks[i]), candidates[blocks[i]]);
    });
}

void AnalyseBlocks(const BlockPassFrame& frame, std::vector<uint32_t>& void_errors,
                   std::vector<BlockCandidate>& candidates, BlockPassScratch& scratch) {
    SortBlocks(frame, void_errors, candidates, scratch);

    scratch.fresh.clear();
    for (uint32_t b = 0; b < frame.blocks; ++b)
        if (scratch.source[b] == kFreshCandidates) scratch.fresh.push_back(b);
    SearchOwnPixels(*frame.tables, frame.range, frame.current, scratch.fresh, candidates, frame.exact_only);

    // Copies in block order, so that a block copied from is complete; then the shown codings.
    for (uint32_t b = 0; b < frame.blocks; ++b) {
        const uint32_t source = scratch.source[b];
        if (source < b) candidates[b] = candidates[source];
        uint32_t& eV = void_errors[b];
        if (frame.key || eV == 0 || eV == kVoidOutOfRange) continue;
        // The player may already show one of the codings: leaving the block void then costs
        // exactly that coding's error.
        const BlockCandidate& cand = candidates[b];
        const uint8_t* r = frame.recon + 16 * size_t(b);
        if (cand.solid_error != kUnusableError && ShowsSolid(r, cand)) eV = cand.solid_error;
        if (cand.mono_error != kUnusableError && ShowsMono(r, cand)) eV = cand.mono_error;
        if (cand.double_error != kUnusableError && ShowsDouble(r, cand)) eV = cand.double_error;
        if (cand.half_error != kUnusableError && ShowsHalf(r, cand)) eV = cand.half_error;
    }
}

void ForceBlocksKeptAcrossPalette(const uint8_t* current, const uint8_t* following, std::vector<uint32_t>& void_errors,
                                  std::vector<BlockCandidate>& candidates) {
    for (size_t b = 0; b < void_errors.size(); ++b) {
        if (std::memcmp(following + 16 * b, current + 16 * b, 16) != 0) continue;
        BlockCandidate& cand = candidates[b];
        for (uint32_t* e : {&void_errors[b], &cand.solid_error, &cand.mono_error, &cand.double_error, &cand.half_error})
            if (*e != 0) *e = kForcedError;
    }
}
