// The analysis pass: the first pass over the frames. For each frame it measures how far every
// block is from what the player shows (void error), takes the lossy codings of each block
// (block_candidates.h), estimates the bits of each block kind from the entropy of its symbols,
// and spends the frame's bit budget greedily: every block starts at the cheapest kind allowed and
// the upgrade that removes the most error per extra bit goes first. It promotes frames to key
// frames when too much of them changed, keeps the reconstruction (the picture the player will
// show), feeds the coders' statistics and writes each frame's sound chunk and block records to
// the work file for the encoding pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "compressor/analysis_blocks.h"
#include "compressor/block_candidates.h"

// Kinds in the order of cost, as the allocation numbers them. A block state holds the current
// kind in its low four bits and the kind of its pending upgrade in the high four bits.
enum AnalysisKind : uint8_t { kKindVoid = 0, kKindSolid, kKindMono, kKindDouble, kKindHalf, kKindFull };

// Estimated bits of one block of each kind in this frame (mode bits included).
struct BitEstimates {
    float solid = 0, mono = 0, double_ = 0, half = 0, full = 0;
};

// Entropy of a histogram in bits per counted value: sum of c x min(32, -log2(c / T)) over T.
// An empty histogram gives 0/0, a not-a-number value.
double HistogramBits(const uint32_t counts[256]);

// Bit estimates of a frame from the symbols its changed blocks could send. block_buffer holds
// 16 pixels per block in block order.
BitEstimates EstimateBlockBits(const std::vector<uint32_t>& void_errors,
                               const std::vector<BlockCandidate>& candidates, const uint8_t* block_buffer);

// Spends `budget` bits over the blocks and returns the spent-down budget (it may end below 0:
// the last upgrade is applied whole). Key start: every block is at least solid and the solid
// cost is taken from the budget first. Fills states with one byte per block.
float AllocateBlocks(const BitEstimates& bits, float budget, bool key_start,
                     const std::vector<uint32_t>& void_errors, const std::vector<BlockCandidate>& candidates,
                     std::vector<uint8_t>& states);

// What the pass settled for one frame, handed to the observer (tests, tools) after the commit.
struct AnalysedFrame {
    uint32_t index = 0;
    bool key = false;      // coded as a key frame (by the plan, /K or promotion)
    bool promoted = false; // made a key frame because too much changed
    uint32_t width = 0, coded_height = 0;
    const uint8_t* reconstruction = nullptr; // 16 bytes per block, block order
    const uint8_t* palette = nullptr;        // 768 bytes: the source's palette of this frame
    const uint8_t* states = nullptr;         // one byte per block, low four bits the final kind
    float budget_bits = 0;                   // bits the frame was given
};

// Called once per frame, on the work thread, when set. Empty by default.
extern std::function<void(const AnalysedFrame&)> g_analysis_observer;

// The reconstruction of an observed frame as a picture of width x coded height, rows of width.
std::vector<uint8_t> ReconstructionPicture(const AnalysedFrame& frame);

// The pass itself (AnalysisPass of passes.h).
void RunAnalysisPass();
