// The sound chunk coder: PCM in, one self-contained chunk out (layout in
// docs/quaver-sound.md). It writes the compact header and the block coding: per block the best of constant,
// verbatim, fixed and linear predictors with partitioned Rice codes and a stereo mode; with a
// quantiser step above 1 (the lossy levels) every residual is rounded to the step.
#pragma once

#include <cstdint>
#include <vector>

#include "compressor/velutil/sound_blocks.h"

// Appends one chunk holding `frames` sample frames of interleaved PCM (`bits` 8: unsigned
// bytes; 16: signed little-endian; `channels` 1 or 2) coded with quantiser `step` (1 to
// quaver::kSoundMaxStep) to `out`. The chunk has the compact header: it starts with its own
// length word, and that length is never a multiple of 4. `frames` is at most
// quaver::kBlockChunkMaxFrames.
void SoundEncodeChunk(const uint8_t* pcm, uint32_t frames, int bits, int channels, uint16_t step,
                      std::vector<uint8_t>& out, const SoundSearch& search = SoundSearch{});

// The quantiser step of lossy level 0..9 (the /L number) for `bits`-bit samples.
uint16_t SoundStepForLevel(int level, int bits);
