// Placeholder until the sound coder exists: files carry no sound yet, so every sound word
// reads as "no sound" and a chunk cannot be decoded.
#include "compressor/format/sound_decoder.h"

namespace quaver {

bool SoundFormatFromWord(std::uint32_t, SoundFormat&) {
    return false;
}

bool DecodeSoundChunk(const SoundFormat&, const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&,
                      std::string& error) {
    error = "sound chunks cannot be decoded yet";
    return false;
}

} // namespace quaver
