// Decoder of the sound chunks of Quaver files. The chunk's inner form, the sound word and
// the sound's timing are described in docs/quaver-sound.md; every chunk decodes on its own.
//
//   quaver::SoundFormat f;
//   if (quaver::SoundFormatFromWord(d.header.sound_word, f)) ...
//   std::vector<std::uint8_t> pcm;
//   if (!quaver::DecodeSoundChunk(f, d.sound.data(), d.sound.size(), pcm, error)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quaver {

struct SoundFormat {
    std::uint32_t rate = 0; // samples per second
    int bits = 8;           // 8 (unsigned samples) or 16 (signed, little-endian)
    int channels = 1;       // 1 or 2, interleaved
    bool alternative = false;
};

// Reads the header's sound word. False when the word says there is no sound (bit 31 clear)
// or describes a form this decoder does not know (no rate, bits 24-25 set, not exactly one
// of the standard and the two alternative coding bits).
bool SoundFormatFromWord(std::uint32_t sound_word, SoundFormat& format);

// What a chunk's header says (either header; docs/quaver-sound.md, "Chunk layout").
enum class SoundChunkCoding { running, blocks, constant, silence };
struct SoundChunkHeader {
    std::uint32_t length = 0; // bytes of the whole chunk, its length word included
    std::uint32_t frames = 0; // sample frames it decodes to
    std::uint32_t body = 0;   // offset of what follows the header
    std::int32_t step = 1;    // quantiser step
    bool compact = false;     // the compact header (else the wide one)
    SoundChunkCoding coding = SoundChunkCoding::blocks;
};

// Reads and checks a chunk's header against the file's sound. False with a message when it
// is damaged or does not match `format`.
bool ReadSoundChunkHeader(const SoundFormat& format, const std::uint8_t* chunk, std::size_t size,
                          SoundChunkHeader& header, std::string& error);

// Decodes one chunk as the picture decoder hands it out (its 32-bit length word included)
// and appends its samples to `pcm` as interleaved PCM in `format`'s bits and channels
// (8-bit unsigned, 16-bit signed little-endian). Bytes past the chunk's own length are not
// read. False with a message for a damaged chunk; `pcm` is then left as it was.
bool DecodeSoundChunk(const SoundFormat& format, const std::uint8_t* chunk, std::size_t size,
                      std::vector<std::uint8_t>& pcm, std::string& error);

} // namespace quaver
