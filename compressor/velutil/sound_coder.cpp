// Sound chunk encoder: the compact chunk header, then the block coding's bit stream
// (sound_blocks.cpp), or nothing more for a chunk of one repeated sample frame. The decoder
// is compressor/format/sound_decoder.cpp.
#include "compressor/velutil/sound_coder.h"

#include <algorithm>
#include <cassert>

#include "compressor/format/sound_tables.h"

uint16_t SoundStepForLevel(int level, int bits) {
    level = std::clamp(level, 0, quaver::kSoundLevels - 1);
    return bits == 16 ? quaver::kSoundStep16[level] : quaver::kSoundStep8[level];
}

namespace {

// What a chunk of these samples needs: the block coding, or none when every frame is the
// same (silence, or one constant frame).
int ChunkContent(const std::vector<int32_t> (&in)[2], uint32_t frames, int channels, uint16_t step) {
    bool zero = true;
    for (int c = 0; c < channels; ++c) {
        const int32_t first = frames ? in[c][0] : 0;
        if (std::any_of(in[c].begin(), in[c].begin() + frames, [&](int32_t v) { return v != first; }))
            return step > 1 ? quaver::kContentLossy : quaver::kContentLossless;
        zero = zero && first == 0;
    }
    return zero ? quaver::kContentSilence : quaver::kContentConstant;
}

} // namespace

void SoundEncodeChunk(const uint8_t* pcm, uint32_t frames, int bits, int channels, uint16_t step,
                      std::vector<uint8_t>& out, const SoundSearch& search) {
    assert((bits == 8 || bits == 16) && (channels == 1 || channels == 2));
    assert(step >= 1 && step <= quaver::kSoundMaxStep);
    assert(frames <= quaver::kBlockChunkMaxFrames);
    std::vector<int32_t> in[2];
    for (int c = 0; c < channels; ++c)
        in[c].resize(frames);
    const int bytes = bits / 8;
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const uint8_t* p = pcm + (size_t{n} * channels + c) * bytes;
            in[c][n] = bits == 16 ? int32_t(int16_t(uint16_t(p[0] | p[1] << 8))) : int32_t(p[0]) - 128;
        }
    // A constant or silent chunk is exact at every step, so it carries none.
    const int content = ChunkContent(in, frames, channels, step);

    // The compact header; the length is filled in at the end.
    const size_t start = out.size();
    out.insert(out.end(), 4, 0);
    out.push_back(uint8_t(content | (frames & 63) << quaver::kSoundContentBits));
    uint32_t rest = frames >> quaver::kSoundHeadFrameBits;
    do { // 7 bits a byte, lowest first; bit 7 says another byte follows
        out.push_back(uint8_t((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
        rest >>= 7;
    } while (rest);
    if (content == quaver::kContentLossy) {
        out.push_back(uint8_t(step));
        out.push_back(uint8_t(step >> 8));
    }
    if (content == quaver::kContentConstant)
        out.insert(out.end(), pcm, pcm + size_t(channels) * bytes);
    else if (content != quaver::kContentSilence)
        SoundEncodeBlocks(in, frames, bits, channels, step, search, out);
    // A length that is a multiple of 4 would be read as the wide header.
    if ((out.size() - start) % quaver::kSoundChunkAlign == 0) out.push_back(0);
    const uint32_t length = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = uint8_t(length >> (8 * i));
}
