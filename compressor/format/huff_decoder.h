// Decoder of the Huffman coders' tree descriptions and codes (mirror of
// compressor/velutil/huff_coder.cpp; byte forms in docs/quaver-format.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/bit_reader.h"
#include "compressor/format/quaver_tables.h"

namespace quaver {

// Codes up to this length decode with one table look-up; longer ones bit by bit.
inline constexpr int kHuffFastBits = 10;

struct HuffDecoder {
    std::uint32_t event_count = 0; // the header value: events that have a code
    std::uint32_t per_length[kHuffMaxCodeLength + 1] = {};
    std::vector<std::uint32_t> sorted; // events by (length, event): canonical order
    std::vector<std::uint32_t> fast;   // by next kHuffFastBits stream bits: event << 5 | length
    HuffLasts lasts{};
};

// Reads one tree description of `header_value` coded events from the bit stream.
// False with a message when it is damaged or outside the decoder's limits.
bool HuffReadTree(HuffDecoder& d, BitReader& bits, std::uint32_t header_value, std::string& error);

// Decodes one symbol and updates the recent values. False for a code that the tree does
// not have, a repeat of an empty place, or the end of the data.
bool HuffDecodeSymbol(HuffDecoder& d, BitReader& bits, std::uint16_t& symbol);

// Mirror of HuffInitLasts: after every frame.
inline void HuffDecoderInitLasts(HuffDecoder& d) {
    HuffLastsReset(d.lasts);
}

} // namespace quaver
