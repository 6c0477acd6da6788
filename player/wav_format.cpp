/*
 * Builds the 44-byte PCM WAV header in little-endian order, field by field; the caller appends the
 * samples.
 */
#include "player/wav_format.h"

namespace {

// Appends the low `bytes` bytes of v, least significant first: Put(b, 0x1234, 2) adds 0x34, 0x12.
void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Tag(std::vector<std::uint8_t>& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

} // namespace

std::vector<std::uint8_t> WavHeader(std::uint32_t rate, int bits, int channels, std::uint32_t data_bytes) {
    // Bytes per sample frame: 2 channels of 16 bits give 4.
    const std::uint32_t block = static_cast<std::uint32_t>(channels * bits / 8);
    std::vector<std::uint8_t> b;
    Tag(b, "RIFF");
    Put(b, 36 + data_bytes, 4);
    Tag(b, "WAVE");
    Tag(b, "fmt ");
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, static_cast<std::uint32_t>(channels), 2);
    Put(b, rate, 4);
    Put(b, rate * block, 4);
    Put(b, block, 2);
    Put(b, static_cast<std::uint32_t>(bits), 2);
    Tag(b, "data");
    Put(b, data_bytes, 4);
    return b;
}
