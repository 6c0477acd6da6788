// The sound chunk coder: PCM in, one self-contained chunk out (layout in
// docs/quaver-sound.md). Prediction from the last decoded samples, residuals rounded to a
// quantiser step (step 1: lossless) and adaptive Rice codes.
#pragma once

#include <cstdint>
#include <vector>

// Appends one chunk holding `frames` sample frames of interleaved PCM (`bits` 8: unsigned
// bytes; 16: signed little-endian; `channels` 1 or 2) coded with quantiser `step` (1 to
// quaver::kSoundMaxStep) to `out`. The chunk starts with its own length word and its
// length is a multiple of 4.
void SoundEncodeChunk(const uint8_t* pcm, uint32_t frames, int bits, int channels, uint16_t step,
                      std::vector<uint8_t>& out);

// The quantiser step of lossy level 0..9 (the /L number) for `bits`-bit samples.
uint16_t SoundStepForLevel(int level, int bits);
