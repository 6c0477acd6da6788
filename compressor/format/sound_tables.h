// Constants and the small per-sample steps shared by the sound chunk encoder
// (compressor/velutil/sound_coder.cpp) and decoder (compressor/format/sound_decoder.cpp).
// Every function here runs on both sides with the same inputs, so both sides always hold
// the same predictor history and the same Rice parameter; docs/quaver-sound.md describes
// the chunk these steps produce.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace quaver {

// Chunk header: length u32, sample frames u32, step u16, format byte, reserved byte.
inline constexpr std::uint32_t kSoundChunkHeader = 12;
inline constexpr std::uint32_t kSoundChunkAlign = 4; // chunk lengths are multiples of 4
// Format byte of a chunk: what the sound word says, repeated so a chunk can be checked alone.
inline constexpr std::uint8_t kSoundChunkStereo = 1u << 0;
inline constexpr std::uint8_t kSoundChunk16Bit = 1u << 1;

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
    case 1: return h1;
    case 2: return 2 * h1 - h2;
    case 3: return 3 * h1 - 3 * h2 + h3;
    default: return 0;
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

} // namespace quaver
