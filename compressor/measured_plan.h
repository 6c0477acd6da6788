// The measured rate plan (/+): a second way of sharing the data rate among the frames.
//
// The default plan shares each lookahead window's bytes by an entropy estimate of the frames and
// lets each frame's allocation spend its share on estimated bits. This plan prices every frame by
// what it will really cost in the file: its runs and symbols walked as the encoding pass codes
// them, each event priced against the file's symbol counts so far (Huffman tables and type codes
// included), plus its palette chunk, its sound chunk and its padding. A frame that misses its
// share by more than a small margin is allocated again with a corrected budget, and what each
// frame really took moves the running balance (the carry), and every few frames so does what the
// coders' final codes make of the frames so far, so the file lands on the request.
//
// Before any lossy frame is made, the whole input is coded exactly once; when that file fits
// the request it is the output, whatever the request above it.
//
// The peak (/M) limits the bytes of any one second of frames, not of each frame, so key frames
// and cuts may take the bytes that the frames around them do not need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compressor/block_map.h"

// ---- measured symbol costs ---------------------------------------------------------------

// Event counts of the four coders over the frames committed so far, and the scratch of the frame
// being measured. Coder order: mono map, mono colour, full, type (SymbolCoder's).
struct SymbolCosts {
    std::vector<uint32_t> counts[4];       // per event, committed frames
    uint64_t totals[4] = {};               // committed events per coder
    std::vector<uint32_t> frame_counts[4]; // per event, the frame last measured
    std::vector<uint32_t> touched[4];      // events with a nonzero frame count
    uint64_t frame_totals[4] = {};
    uint64_t frame_mode_bits = 0;          // raw mode bits of the frame last measured
};

void InitSymbolCosts(SymbolCosts& costs);

// Bits of one frame's video stream: the map's runs and symbols as the encoding pass codes them
// (recent values reset at the frame start), each event priced at -log2 of its share of the
// committed counts plus the frame's own (at least one bit, as a Huffman code), an event new to
// the file also paying for its entry in the code table; plus the mode bits. Leaves the frame's
// counts in the scratch for CommitSymbolCosts.
double MeasureFrameBits(SymbolCosts& costs, const BlockMap& map, const FullPixelSource& full);

// Adds the counts of the frame last measured to the committed ones.
void CommitSymbolCosts(SymbolCosts& costs);

// Bytes of a frame in the file: palette chunk, sound chunk and video bits, to whole bytes and
// then to a multiple of 4.
uint32_t FrameFileBytes(uint32_t palette_bytes, uint32_t sound_bytes, double video_bits);

// ---- allotment ---------------------------------------------------------------------------

struct MeasuredPlan {
    double scale = 1.0;          // on every frame's rate: the whole-file correction
    double overhead = 0;         // bytes per frame of header, tables and tree-area padding
    double carry = 0;            // bytes taken so far less the frames' rates
    uint32_t peak_span = 1;      // frames in one second: the span the peak limits
    uint32_t frames = 0;         // frames in the file
    std::vector<uint32_t> peaks; // peak bytes per frame (the plan's), all frames
    std::vector<uint32_t> sizes; // bytes each frame took, frames done so far
};

// The bytes one frame may take: the window's rates (slot 0 the frame, `rates` and `estimates`
// window_count long) less the window's part of the carry, shared by the estimates; no more than
// the peak leaves (PeakRoom). Never below 0. A debt is paid back evenly over the frames left, so
// that a key frame's bytes do not starve only the frames right after it; a credit is the window's
// at once.
double MeasuredAllotment(const MeasuredPlan& plan, const uint32_t* rates, const uint32_t* estimates,
                         uint32_t window_count);

// The most bytes frame `frame` (= plan.sizes.size()) may take so that no span of peak_span
// frames holding it exceeds the peaks of that span, leaving `reserve` bytes for each later frame
// of the span.
double PeakRoom(const MeasuredPlan& plan, size_t frame, double reserve);

// Records what the frame took against its rate.
void CommitMeasuredFrame(MeasuredPlan& plan, uint32_t bytes, uint32_t rate);

// ---- the whole file ----------------------------------------------------------------------

// Bytes before the first frame: header, the two tables, the tree descriptions (tree_bits in all)
// and the padding to 512.
uint64_t FileHeadBytes(uint32_t frames, int64_t tree_bits);
