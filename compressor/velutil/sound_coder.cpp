// Sound chunk encoder: the chunk header, then the block coding's bit stream
// (sound_blocks.cpp). The decoder is compressor/format/sound_decoder.cpp.
#include "compressor/velutil/sound_coder.h"

#include <algorithm>
#include <cassert>

#include "compressor/format/sound_tables.h"

uint16_t SoundStepForLevel(int level, int bits) {
    level = std::clamp(level, 0, quaver::kSoundLevels - 1);
    return bits == 16 ? quaver::kSoundStep16[level] : quaver::kSoundStep8[level];
}

void SoundEncodeChunk(const uint8_t* pcm, uint32_t frames, int bits, int channels, uint16_t step,
                      std::vector<uint8_t>& out, const SoundSearch& search) {
    assert((bits == 8 || bits == 16) && (channels == 1 || channels == 2));
    assert(step >= 1 && step <= quaver::kSoundMaxStep);
    assert(frames <= quaver::kBlockChunkMaxFrames);
    const size_t start = out.size();
    // Header; the length is filled in at the end.
    for (int i = 0; i < 4; ++i)
        out.push_back(0);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(frames >> (8 * i)));
    out.push_back(uint8_t(step));
    out.push_back(uint8_t(step >> 8));
    out.push_back(uint8_t((channels == 2 ? quaver::kSoundChunkStereo : 0) |
                          (bits == 16 ? quaver::kSoundChunk16Bit : 0) | quaver::kSoundChunkBlocks));
    out.push_back(0);

    std::vector<int32_t> in[2];
    for (int c = 0; c < channels; ++c)
        in[c].resize(frames);
    const int bytes = bits / 8;
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const uint8_t* p = pcm + (size_t{n} * channels + c) * bytes;
            in[c][n] = bits == 16 ? int32_t(int16_t(uint16_t(p[0] | p[1] << 8))) : int32_t(p[0]) - 128;
        }
    SoundEncodeBlocks(in, frames, bits, channels, step, search, out);
    while ((out.size() - start) % quaver::kSoundChunkAlign)
        out.push_back(0);
    const uint32_t length = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = uint8_t(length >> (8 * i));
}
