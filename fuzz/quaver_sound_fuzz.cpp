// Fuzz target: the sound chunk decoder, both codings (the chunk's format bit 2 picks the
// block coding). The first byte picks the sound's form (bit 0 stereo, bit 1 16-bit
// samples); the rest is one chunk as a frame hands it out. The decoder must refuse or
// decode anything without reading outside the chunk, and a chunk it accepts must give
// exactly its sample count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compressor/format/sound_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    quaver::SoundFormat format;
    format.rate = 22050;
    format.channels = (data[0] & 1) ? 2 : 1;
    format.bits = (data[0] & 2) ? 16 : 8;
    std::vector<std::uint8_t> pcm;
    std::string error;
    if (quaver::DecodeSoundChunk(format, data + 1, size - 1, pcm, error)) {
        const std::uint32_t frames = data[5] | data[6] << 8 | data[7] << 16 | std::uint32_t(data[8]) << 24;
        if (pcm.size() != std::size_t{frames} * format.channels * (format.bits / 8)) std::abort();
    }
    return 0;
}
