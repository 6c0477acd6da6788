// A small Quaver file writer for the decoder's tests: it lays out the header, tables, trees
// and frames as the compressor does and codes wanted pictures with chosen block kinds through
// velutil's Huffman coders and bit writer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compressor/format/quaver_tables.h"

namespace quaver_test {

struct TestFrame {
    std::vector<std::uint8_t> palette_chunk; // raw chunk bytes; empty: none
    std::vector<std::uint8_t> sound;         // raw chunk bytes (with its length word); empty: none
    std::vector<quaver::BlockKind> kinds;    // one per block
    std::vector<std::uint8_t> picture;       // width x height; each block fits its kind
    bool key = false;
};

struct TestFile {
    std::uint32_t width = 16;
    std::uint32_t height = 8;
    std::uint32_t flags = 0;
    std::int32_t frame_rate = 66;
    std::uint32_t sound_word = 0;
    std::vector<TestFrame> frames; // ring frame included when the flag is set
};

// Writes the whole file (through a temporary VELFILE) and returns its bytes.
std::vector<std::uint8_t> WriteTestFile(const TestFile& file);

// Fills block b of `picture` with random content that its kind represents exactly. Void
// blocks copy the block from `previous`.
void FillBlock(std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& previous,
               std::uint32_t width, std::uint32_t b, quaver::BlockKind kind, std::mt19937& rng);

// Adds a frame whose blocks take the given kinds (repeated over the picture) with random
// content; void blocks show the previous frame's picture.
TestFrame& AddFrame(TestFile& file, const std::vector<quaver::BlockKind>& pattern, std::mt19937& rng);

// A palette of random 6-bit components.
std::vector<std::uint8_t> RandomPalette6(std::mt19937& rng);

// A chunk of 256 literals for a palette of 6-bit components (L = 193).
std::vector<std::uint8_t> LiteralPaletteChunk(const std::vector<std::uint8_t>& palette6);

// A sound chunk of `payload` bytes after its 4-byte length.
std::vector<std::uint8_t> SoundChunk(std::uint32_t payload, std::uint8_t seed);

} // namespace quaver_test
