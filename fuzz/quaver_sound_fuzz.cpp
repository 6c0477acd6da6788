// Fuzz target: the sound chunk decoder, both headers (a length that is a multiple of 4: the
// wide header, with the running or the block coding; any other: the compact header, with the
// block coding, a constant frame or silence). The first byte picks the sound's form (bit 0
// stereo, bit 1 16-bit samples); the rest is one chunk as a frame hands it out. The decoder
// must refuse or decode anything without reading outside the chunk, and a chunk it accepts
// must give exactly the sample count its header states.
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
        quaver::SoundChunkHeader header;
        if (!quaver::ReadSoundChunkHeader(format, data + 1, size - 1, header, error)) std::abort();
        if (pcm.size() != std::size_t{header.frames} * format.channels * (format.bits / 8)) std::abort();
    }
    return 0;
}
