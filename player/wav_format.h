// The RIFF WAVE header of a PCM sound file (44 bytes, little-endian):
//
//   "RIFF", 36 + data bytes, "WAVE",
//   "fmt ", 16, format 1 (PCM), channels, rate, rate x block, block = channels x bits / 8, bits,
//   "data", data bytes, then the samples (8-bit unsigned or 16-bit signed, channels interleaved).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kWavHeaderBytes = 44;
// The RIFF size field holds 32 bits; longer sound does not fit one file.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

std::vector<std::uint8_t> WavHeader(std::uint32_t rate, int bits, int channels, std::uint32_t data_bytes);
