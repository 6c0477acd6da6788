// Block errors for the measured plan's (/+) decisions, in the measure the player is judged by:
// squared RGB error of each coding against the source, weighted by how many frames the block is
// bound to keep it. A block the following frames leave unchanged is not coded again while it
// stays, so whatever error its coding leaves is shown once per frame it persists; a block that
// changes next frame is coded anew and its error is shown once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compressor/block_candidates.h"
#include "compressor/block_map.h"

// Squared RGB distance between palette entries a and c, at a * 256 + c.
struct SquaredDistances {
    std::vector<uint32_t> table;
};

void BuildSquaredDistances(SquaredDistances& squared, const uint8_t palette[768]);

// Frames after the current one whose pixels in a block equal the current frame's: the window's
// following frames in order, up to the first that brings a new palette or is a key frame.
struct FollowingFrames {
    const uint8_t* const* frames = nullptr; // pictures in the frame buffer's layout
    uint32_t count = 0;
};

// Per block, 1 + the following frames (FollowingFrames) that keep its pixels, at most `limit`.
// With `void_errors`, a block whose void error is 0 (it shows the source already and is not
// weighed) is left at 1 without a look.
void PersistenceWeights(const BlockGeometry& geometry, const uint8_t* block_buffer, const FollowingFrames& following,
                        uint32_t limit, std::vector<uint8_t>& weights,
                        const std::vector<uint32_t>* void_errors = nullptr);

// The errors the allocation weighs, in place of the candidates' distance sums: per block with a
// nonzero void error (or every block on a key start), the squared error of leaving it (void,
// against `recon`, what the player shows) and of each candidate coding, times its weight, in
// units of kSquaredUnit. Errors that mark a coding unusable or a block that must be coded
// (kUnusableError, kForcedError, kVoidOutOfRange) are kept as they are; 0 stays 0 (exact).
constexpr double kSquaredUnit = 16.0;
void SquaredDecisionErrors(const SquaredDistances& squared, const std::vector<uint8_t>& weights, bool key_start,
                           const uint8_t* block_buffer, const uint8_t* recon,
                           const std::vector<uint32_t>& void_errors, const std::vector<BlockCandidate>& candidates,
                           std::vector<uint32_t>& weighted_void, std::vector<BlockCandidate>& weighted);
