// The block coding's writer: a chunk's sample frames (after its compact header) as blocks of
// up to 4096 frames, each block choosing its stereo mode and, per coded channel, the best of
// a constant, verbatim values, a fixed predictor and a linear predictor, with residuals in
// partitioned Rice codes (docs/quaver-sound.md, "The block coding").
#pragma once

#include <cstdint>
#include <vector>

// What the writer chose, counted over the blocks it wrote (for tests and measurements).
struct SoundCodingCounts {
    uint64_t modes[4] = {}; // stereo blocks by mode (quaver::SoundStereoMode)
    uint64_t kinds[4] = {}; // parts by kind (quaver::SoundPartKind)
    uint64_t escapes = 0;   // escaped partitions
    uint64_t wasted = 0;    // parts with wasted bits
    uint64_t warm_ups = 0;  // first blocks' predictors with two or more warm-up values
    uint64_t warm_escapes = 0; // those whose warm-up residuals were escaped
};

// Which choices the search tries; the defaults are the compressor's.
struct SoundSearch {
    int max_lpc_order = 12;
    int windows = 1;      // analysis windows tried: 1 the Tukey window, 3 also the halves, 6 all
    int stereo_modes = 2; // stereo modes searched in full: the likeliest by a quick estimate (1 to 4)
    SoundCodingCounts* counts = nullptr; // when set, the choices are added to it
};

// Appends the bit stream of the block coding for `frames` frames of the signed samples
// in[c][0..frames) (`bits` 8 or 16, `channels` 1 or 2) with quantiser `step` to `out`,
// ending on a byte boundary: the stream of a compact chunk (the even split, coded warm-up
// values).
void SoundEncodeBlocks(const std::vector<int32_t> (&in)[2], uint32_t frames, int bits, int channels,
                       int32_t step, const SoundSearch& search, std::vector<uint8_t>& out);
