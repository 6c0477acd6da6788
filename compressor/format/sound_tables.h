// Constants and the small per-sample steps shared by the sound chunk encoder
// (compressor/velutil/sound_coder.cpp) and decoder (compressor/format/sound_decoder.cpp).
// Every function here runs on both sides with the same inputs, so both sides always hold
// the same predictor history and the same Rice parameter; docs/quaver-sound.md describes
// the chunks these steps produce. Chunks have a compact header (written now) or a wide one
// (written before; still decoded). The wide header carries the running coding (format bit 2
// clear, the first one) or the block coding (bit 2 set); the compact header carries the block
// coding with coded warm-up values, one constant frame or silence.
// compressor/velutil/sound_blocks.cpp writes the block coding, sound_block_decoder.cpp reads it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quaver {

// Two chunk headers, told apart by the chunk's length (its first u32): a multiple of 4 for
// the wide header every earlier encoder wrote, anything else for the compact header the
// encoder writes now (it adds one 0 byte to a compact chunk that would end on a multiple of 4,
// and decoders that know only the wide header refuse every compact chunk).
//
// Wide header: length u32, sample frames u32, step u16, format byte, reserved byte.
inline constexpr std::uint32_t kSoundChunkHeader = 12;
inline constexpr std::uint32_t kSoundChunkAlign = 4; // wide chunks' lengths are multiples of 4
// Format byte of a chunk: what the sound word says, repeated so a chunk can be checked alone.
inline constexpr std::uint8_t kSoundChunkStereo = 1u << 0;
inline constexpr std::uint8_t kSoundChunk16Bit = 1u << 1;
inline constexpr std::uint8_t kSoundChunkBlocks = 1u << 2; // wide header: the block coding

// Compact header: length u32, then a head byte: bits 0-1 what the chunk holds, bits 2-7 the
// low 6 bits of its sample frames; then frames >> 6 in 1 to 3 bytes of 7 bits (lowest first;
// bit 7 set on every byte but the last); then, for kContentLossy only, the step u16. The
// sample size and channels are the sound word's alone.
enum SoundCompactContent : int {
    kContentLossless = 0, // the block coding's bit stream, step 1
    kContentLossy = 1,    // the same with a quantiser step (2..kSoundMaxStep) before it
    kContentConstant = 2, // one sample frame, as stored PCM, repeated `frames` times
    kContentSilence = 3,  // 0 (8-bit: 128) in every sample; nothing follows
};
inline constexpr int kSoundContentBits = 2;
inline constexpr int kSoundHeadFrameBits = 6;              // frame bits in the head byte
inline constexpr int kSoundFramesBytes = 3;                // then up to 21 more bits
inline constexpr std::uint32_t kSoundCompactMinLength = 6; // length, head byte, 1 byte of frames

// ---- The running coding (format bit 2 clear) ----

// Sample frames per block; a block chooses its stereo mode and predictor orders.
inline constexpr std::uint32_t kSoundBlockFrames = 1024;
// Stereo modes (1 bit per block in stereo chunks).
inline constexpr int kSoundIndependent = 0; // channel 1 is the right channel itself
inline constexpr int kSoundSide = 1;        // channel 1 is right minus the decoded left
inline constexpr int kSoundModeBits = 1;
inline constexpr int kSoundMaxOrder = 3; // fixed polynomial predictors of order 0..3
inline constexpr int kSoundOrderBits = 2;

// Adaptive Rice coding of zigzagged residuals.
inline constexpr std::uint32_t kSoundRiceStart = 256; // the running sum at the start of a chunk
inline constexpr int kSoundRiceShift = 4;             // the sum forgets 1/16 of itself per sample
inline constexpr int kSoundMaxRice = 20;
inline constexpr int kSoundEscapeZeros = 16; // 16 zero bits: a 24-bit value follows
inline constexpr int kSoundEscapeBits = 24;

// Quantiser steps of the lossy levels 0..9 (the /L number), by sample size. Step 1 is
// lossless; a step q keeps every decoded sample within q / 2 (rounded down) of the input.
inline constexpr int kSoundLevels = 10;
inline constexpr std::uint16_t kSoundStep16[kSoundLevels] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
inline constexpr std::uint16_t kSoundStep8[kSoundLevels] = {1, 2, 2, 3, 3, 4, 5, 6, 7, 8};
// The largest step a decoder accepts.
inline constexpr std::uint16_t kSoundMaxStep = 4096;

// Sample range of the signed samples the coder works on (8-bit samples are stored
// unsigned and coded as value - 128).
constexpr std::int32_t SoundSampleMin(int bits) {
    return bits == 16 ? -32768 : -128;
}
constexpr std::int32_t SoundSampleMax(int bits) {
    return bits == 16 ? 32767 : 127;
}

// Fixed polynomial prediction from the last three values (h1 the most recent).
constexpr std::int32_t SoundPredict(int order, std::int32_t h1, std::int32_t h2, std::int32_t h3) {
    switch (order) {
    case 1:
        return h1;
    case 2:
        return 2 * h1 - h2;
    case 3:
        return 3 * h1 - 3 * h2 + h3;
    default:
        return 0;
    }
}

// Residual as an unsigned number: 0, -1, 1, -2, 2 ... become 0, 1, 2, 3, 4 ...
constexpr std::uint32_t SoundZigzag(std::int32_t v) {
    return v >= 0 ? std::uint32_t(v) << 1 : (std::uint32_t(-(v + 1)) << 1) | 1u;
}
constexpr std::int32_t SoundUnzigzag(std::uint32_t u) {
    return (u & 1) ? -std::int32_t(u >> 1) - 1 : std::int32_t(u >> 1);
}

// Rice parameter from the running sum (about 16 times the mean zigzagged residual).
constexpr int SoundRiceParameter(std::uint32_t sum) {
    return std::min(kSoundMaxRice, int(std::bit_width(sum >> 5)));
}
constexpr std::uint32_t SoundRiceUpdate(std::uint32_t sum, std::uint32_t u) {
    return sum - (sum >> kSoundRiceShift) + u;
}

// ---- The block coding (format bit 2 set) ----

// The bit stream opens with the frames per block; the last block of a chunk holds the rest.
inline constexpr int kBlockFramesBits = 16;
// In a compact chunk a bit comes first: 1 for the even split below (no block_frames field),
// 0 for a block_frames field.
inline constexpr int kEvenSplitBits = 1;
// Stereo modes (2 bits per block): what coded channels 0 and 1 hold.
enum SoundStereoMode : int {
    kStereoIndependent = 0, // left, right
    kStereoLeftSide = 1,    // left, left - right
    kStereoSideRight = 2,   // left - right, right
    kStereoMidSide = 3,     // (left + right) >> 1, left - right
};
inline constexpr int kStereoModeBits = 2;
// What a coded channel's part of a block holds (2 bits).
enum SoundPartKind : int {
    kPartConstant = 0, // one value for every frame
    kPartVerbatim = 1, // every value as it is
    kPartFixed = 2,    // a fixed polynomial predictor, order 0..4
    kPartLpc = 3,      // a linear predictor with coefficients in the stream, order 1..32
};
inline constexpr int kPartKindBits = 2;
inline constexpr int kWastedBits = 4; // low bits that are 0 in every value of the part (0..15)
inline constexpr int kFixedOrderBits = 3;
inline constexpr int kFixedMaxOrder = 4;
inline constexpr int kLpcMaxOrder = 32;
inline constexpr int kLpcOrderBits = 5;     // order - 1
inline constexpr int kLpcPrecisionBits = 4; // coefficient bits - 1 (1..16)
inline constexpr int kLpcShiftBits = 5;     // right shift of the prediction sum (0..31)
// Residuals: partitioned Rice codes.
inline constexpr int kPartitionOrderBits = 4; // 2^p partitions (p = 0..15)
inline constexpr int kRiceParamBits = 5;      // 0..30; 31 is the escape
inline constexpr std::uint32_t kRiceEscape = 31;
inline constexpr int kEscapeWidthBits = 5; // the escape's bits per residual (0..31), signed

// Limits of a block-coded chunk, which keep what a damaged one can make a decoder allocate:
// at most 2^24 sample frames, and at most 512 for every bit after the header (a block of at
// most 4096 frames takes at least 14 bits, so the encoder stays well inside).
inline constexpr std::uint32_t kBlockChunkMaxFrames = 1u << 24;
inline constexpr std::uint32_t kBlockFramesPerBit = 512;
inline constexpr std::uint32_t kBlockMaxFrames = 4096; // the largest block the encoder makes

// The even split: the fewest blocks of at most kBlockMaxFrames frames, all but the last of
// the same length (frames > 0).
constexpr std::uint32_t SoundEvenBlockFrames(std::uint32_t frames) {
    const std::uint32_t blocks = (frames + kBlockMaxFrames - 1) / kBlockMaxFrames;
    return (frames + blocks - 1) / blocks;
}

// Warm-up values of a compact chunk's first block (kinds 2 and 3): the first as it is, the
// rest as residuals of the fixed predictor of order min(t, cap), in one Rice code.
inline constexpr int kWarmCapBits = 3; // cap 0..kFixedMaxOrder

// Bits of a coded channel's values before the wasted bits are taken off: the sample bits,
// one more for a difference of two channels.
constexpr int SoundCodedBits(int sample_bits, int channels, int mode, int coded_channel) {
    if (channels == 1) return sample_bits;
    const bool side = (mode == kStereoLeftSide && coded_channel == 1) ||
                      (mode == kStereoSideRight && coded_channel == 0) ||
                      (mode == kStereoMidSide && coded_channel == 1);
    return sample_bits + (side ? 1 : 0);
}

// mirror: the coded value of channel `c` in `mode` for the output samples (left, right);
// gives the history of a block from the samples before it.
constexpr std::int32_t SoundCodedValue(int mode, int c, std::int32_t left, std::int32_t right) {
    switch (mode) {
    case kStereoLeftSide:
        return c == 0 ? left : left - right;
    case kStereoSideRight:
        return c == 0 ? left - right : right;
    case kStereoMidSide:
        return c == 0 ? (left + right) >> 1 : left - right;
    default:
        return c == 0 ? left : right;
    }
}

// First frame of partition i of 2^p in a block of n frames. Partitions of order p are
// exactly pairs of those of order p + 1, whatever n is.
constexpr std::uint32_t SoundPartitionStart(std::uint32_t n, int p, std::uint32_t i) {
    return std::uint32_t((std::uint64_t(i) * n) >> p);
}

// Fixed predictors of order 0..4 as coefficients of the last values (most recent first).
inline constexpr std::int32_t kFixedCoefficients[kFixedMaxOrder + 1][kFixedMaxOrder] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1}};

} // namespace quaver
