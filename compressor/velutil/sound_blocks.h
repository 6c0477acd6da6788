// The block coding's writer: a chunk's sample frames (after its 12-byte header) as blocks of
// up to 4096 frames, each block choosing its stereo mode and, per coded channel, the best of
// a constant, verbatim values, a fixed predictor and a linear predictor, with residuals in
// partitioned Rice codes (docs/quaver-sound.md, "The block coding").
#pragma once

#include <cstdint>
#include <vector>

// Which choices the search tries; the defaults are the compressor's.
struct SoundSearch {
    int max_lpc_order = 32;
    int windows = 3;        // analysis windows tried: 1 the Tukey window, 3 also the halves, 6 all
    bool all_stereo = false; // every stereo mode in full; else the two likeliest by a quick estimate
};

// Appends the bit stream of the block coding for `frames` frames of the signed samples
// in[c][0..frames) (`bits` 8 or 16, `channels` 1 or 2) with quantiser `step` to `out`,
// ending on a byte boundary.
void SoundEncodeBlocks(const std::vector<int32_t> (&in)[2], uint32_t frames, int bits, int channels, int32_t step,
                       const SoundSearch& search, std::vector<uint8_t>& out);
