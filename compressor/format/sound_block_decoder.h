// Decoder of the block coding of sound chunks (format bit 2; docs/quaver-sound.md). Used by
// DecodeSoundChunk, which checks the chunk's header first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quaver {

// Decodes the bit stream after a chunk's header (`stream`, `bytes` long) into `frames`
// sample frames of `bits`-bit samples in `channels` channels, one vector per channel of
// signed sample values after kLpcMaxOrder zeros (the history before the chunk). `compact`:
// the stream of a compact chunk (the even-split bit, coded warm-up values), else of a wide
// one. False with a message when the stream is damaged.
bool DecodeSoundBlocks(const std::uint8_t* stream, std::size_t bytes, std::uint32_t frames, std::int32_t step,
                       int bits, int channels, bool compact, std::vector<std::int32_t> (&out)[2],
                       std::string& error);

} // namespace quaver
