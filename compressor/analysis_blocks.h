// The block pass of the analysis: for every block of a frame, its void error (how far the picture
// the player shows is from the source) and its candidates (block_candidates.h), reusing what is
// known: unchanged blocks get none, blocks that repeat last frame's source keep theirs, and a
// block equal to one of the blocks-per-row blocks before it copies that block's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compressor/block_candidates.h"

// Error values with a meaning of their own (kUnusableError marks a coding never to choose).
constexpr uint32_t kVoidOutOfRange = 268435454; // the old pixels use colours outside the usable range
constexpr uint32_t kForcedError = 16777215;     // a large error that makes a block worth coding

// The blocks of this frame already looked at whose void error is not 0, found again by their 16
// pixels. Per bucket of a hash of the pixels, a list of block numbers in increasing order; a
// search drops the numbers below its window for good, since windows only move forward.
struct RecentBlocks {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> oldest, newest; // per bucket
    std::vector<uint32_t> next;           // per block: the next block of its bucket
    uint32_t bucket_mask = 0;
};

// Empties the index for a frame of `blocks` blocks, `per_row` to a row.
void ResetRecentBlocks(RecentBlocks& recent, uint32_t blocks, uint32_t per_row);
// The bucket of 16 pixels.
uint32_t RecentBucket(const RecentBlocks& recent, const uint8_t pixels[16]);
// The first block from `from` on, in the bucket, whose pixels in block_buffer equal `pixels`;
// kNone when there is none.
uint32_t FindRecentBlock(RecentBlocks& recent, uint32_t bucket, const uint8_t* block_buffer,
                         const uint8_t pixels[16], uint32_t from);
// Adds block b (numbers only grow within a frame).
void AddRecentBlock(RecentBlocks& recent, uint32_t bucket, uint32_t b);

// What the block pass reads of the frame and the pass.
struct BlockPassFrame {
    const ColourTables* tables = nullptr;
    UsableRange range;
    bool key = false;            // every block is coded: no void errors
    bool keep_previous = false;  // last frame's candidates hold for blocks whose source repeats
    uint32_t blocks = 0, per_row = 0;
    const uint8_t* current = nullptr;  // the block buffer of this frame, 16 bytes a block
    const uint8_t* previous = nullptr; // last frame's block buffer
    const uint8_t* recon = nullptr;    // what the player shows, same layout
    bool exact_only = false;           // only exact codings are wanted (ExactCandidates)
};

// Scratch space the block pass keeps from frame to frame.
struct BlockPassScratch {
    RecentBlocks recent;
    std::vector<uint32_t> source; // per block: where its candidates come from
    std::vector<uint32_t> fresh;  // the blocks that need a search of their own
};

// BlockCandidates of the listed blocks (numbers in block_buffer), each from its own pixels, shared
// out over the processors (shared_work.h); ExactCandidates when exact_only.
void SearchOwnPixels(const ColourTables& tables, UsableRange range, const uint8_t* block_buffer,
                     const std::vector<uint32_t>& blocks, std::vector<BlockCandidate>& candidates,
                     bool exact_only = false);

// Fills the void error of every block and the candidates of every block that needs them.
void AnalyseBlocks(const BlockPassFrame& frame, std::vector<uint32_t>& void_errors,
                   std::vector<BlockCandidate>& candidates, BlockPassScratch& scratch);

// The next frame brings a new palette: every block whose 16 pixels stay the same in it
// (`following`, a block buffer) gets each of its nonzero errors raised to kForcedError, so that
// it is coded now rather than left showing old indices under the new palette.
void ForceBlocksKeptAcrossPalette(const uint8_t* current, const uint8_t* following, std::vector<uint32_t>& void_errors,
                                  std::vector<BlockCandidate>& candidates);
