// Constants shared by the Quaver encoder (compressor/) and decoder (compressor/format/).
// Anything that both sides must agree on lives here and only here; see docs/quaver-format.md
// for the byte layouts these values describe.
#pragma once

#include <array>
#include <cstdint>

namespace quaver {

// ---------------------------------------------------------------------------
// File header (104 bytes, all fields little-endian).
// ---------------------------------------------------------------------------
inline constexpr char kSignature[4] = {'Q', 'V', 'R', '4'};
inline constexpr std::uint32_t kHeaderSize = 104;

// Byte offsets of the header fields.
inline constexpr std::uint32_t kHdrSignature = 0;
inline constexpr std::uint32_t kHdrWidth = 4;
inline constexpr std::uint32_t kHdrHeight = 8;      // coded height
inline constexpr std::uint32_t kHdrFrameCount = 12; // frames written, ring frame not counted
inline constexpr std::uint32_t kHdrFrameRate = 16;  // signed: <0 = 1/100000 s units, >0 = ms
inline constexpr std::uint32_t kHdrFlags = 20;
inline constexpr std::uint32_t kHdrSoundSizes = 24; // 7 x u32, entry 0 used
inline constexpr std::uint32_t kHdrTreeAreaSize = 52;
inline constexpr std::uint32_t kHdrMonoMapTree = 56; // HuffStartEncode value, mono map coder
inline constexpr std::uint32_t kHdrMonoColourTree = 60;
inline constexpr std::uint32_t kHdrFullTree = 64;
inline constexpr std::uint32_t kHdrTypeTree = 68;
inline constexpr std::uint32_t kHdrSoundWords = 72; // 7 x u32, entry 0 used
inline constexpr std::uint32_t kHdrReserved = 100;
inline constexpr int kSoundTracks = 7;

// Header flags (offset 20).
inline constexpr std::uint32_t kFlagRingFrame = 1u << 0;  // /G: a ring frame follows the last frame
inline constexpr std::uint32_t kFlagInterlaced = 1u << 1; // /P 1: only even lines coded
inline constexpr std::uint32_t kFlagDoubled = 1u << 2;    // /P 2: each coded line shown twice

// Sound word of track 0 (offset 72).
inline constexpr std::uint32_t kSoundRateMask = 0x00FFFFFFu;
inline constexpr std::uint32_t kSoundAltLow = 1u << 26;  // alternative coding, level < 200
inline constexpr std::uint32_t kSoundAltHigh = 1u << 27; // alternative coding, level >= 200
inline constexpr std::uint32_t kSoundStereo = 1u << 28;
inline constexpr std::uint32_t kSound16Bit = 1u << 29;
inline constexpr std::uint32_t kSoundStandard = 1u << 30; // cleared with the alternative coding
inline constexpr std::uint32_t kSoundPresent = 1u << 31;

// Frame size table entry: bit 0 marks a key frame; the size is entry & ~1 (a multiple of 4).
inline constexpr std::uint32_t kFrameKeyBit = 1u;
// Frame type table entry bits.
inline constexpr std::uint8_t kFrameTypePalette = 1u << 0;
inline constexpr std::uint8_t kFrameTypeSound = 1u << 1;

// The tree area ends on this boundary; frames start there and stay 4-byte aligned.
inline constexpr std::uint32_t kTreeAreaAlign = 512;
inline constexpr std::uint32_t kFrameAlign = 4;

// ---------------------------------------------------------------------------
// Blocks.
// ---------------------------------------------------------------------------
inline constexpr int kBlockSide = 4;
inline constexpr int kBlockPixels = 16;

// File type codes: bits 0-1 of a type code symbol and of a work-file type byte.
inline constexpr int kTypeMono = 0;
inline constexpr int kTypeMulti = 1; // full, double and half; mode bits tell them apart
inline constexpr int kTypeVoid = 2;
inline constexpr int kTypeSolid = 3;

// The six kinds, in the order the emitters run in one round.
enum class BlockKind : std::uint8_t { full, half, double_, solid, void_, mono };

// Block map entry, first 16 bits (little-endian), by kind. A mono entry is the mask itself
// (1..0x7FFF, bit 15 clear); every other kind has bit 15 set or is 0 (full).
inline constexpr std::uint16_t kMapFull = 0x0000;
inline constexpr std::uint16_t kMapSolid = 0x8000; // + colour
inline constexpr std::uint16_t kMapVoid = 0x8100;
inline constexpr std::uint16_t kMapDouble = 0x8200;
inline constexpr std::uint16_t kMapHalf = 0x8300;
inline constexpr std::uint16_t kMonoMaskMax = 0x7FFF;

// Kind of a block map entry's first 16 bits.
constexpr BlockKind KindOfMapEntry(std::uint16_t e) {
    if (e == kMapFull) return BlockKind::full;
    if ((e & 0x8000u) == 0) return BlockKind::mono;
    if ((e & 0xFF00u) == kMapSolid) return BlockKind::solid;
    if (e == kMapVoid) return BlockKind::void_;
    if (e == kMapDouble) return BlockKind::double_;
    return BlockKind::half; // kMapHalf
}

// Mode bits written with VELFilePutBits right after a kTypeMulti type code:
//   full:   one write of value 0, 2 bits
//   double: one write of value 1, 1 bit
//   half:   value 0, 1 bit, then value 1, 1 bit
// Read back one bit at a time: 1 -> double; 0,1 -> half; 0,0 -> full.
inline constexpr std::uint32_t kModeFullValue = 0, kModeFullBits = 2;
inline constexpr std::uint32_t kModeDoubleValue = 1, kModeDoubleBits = 1;

// Work-file mode byte after a kTypeMulti type byte.
inline constexpr std::uint8_t kRecordFull = 0;
inline constexpr std::uint8_t kRecordDouble = 1;
inline constexpr std::uint8_t kRecordHalf = 2; // the reader takes any other value as half

// Bytes of side data per block.
inline constexpr int kDoubleCellBytes = 4; // TL, TR, BL, BR
inline constexpr int kHalfCellBytes = 8;   // rows 0-1 columns 0-3, rows 2-3 columns 0-3
inline constexpr int kMapEntryBytes = 4;

// ---------------------------------------------------------------------------
// Runs.
// ---------------------------------------------------------------------------
inline constexpr int kRunTableSize = 64;
inline constexpr std::array<std::uint16_t, kRunTableSize> kRunTable = [] {
    std::array<std::uint16_t, kRunTableSize> t{};
    for (int i = 0; i < 59; ++i)
        t[i] = static_cast<std::uint16_t>(i + 1);
    t[59] = 128;
    t[60] = 256;
    t[61] = 512;
    t[62] = 1024;
    t[63] = 2048;
    return t;
}();

// Run-table index of the largest piece that a run of `run` (> 0) blocks starts with.
constexpr int RunPieceIndex(std::uint32_t run) {
    if (run >= 2048) return 63;
    if (run >= 1024) return 62;
    if (run >= 512) return 61;
    if (run >= 256) return 60;
    if (run >= 128) return 59;
    if (run >= 59) return 58;
    return static_cast<int>(run) - 1;
}

// Type code symbol (type coder): bits 0-1 file type, bits 2-7 run index, bits 8-15 solid colour.
constexpr std::uint16_t MakeTypeCode(int file_type, int run_index, std::uint8_t colour = 0) {
    return static_cast<std::uint16_t>((file_type & 3) | ((run_index & 63) << 2) | (colour << 8));
}
constexpr int TypeCodeFileType(std::uint16_t code) {
    return code & 3;
}
constexpr int TypeCodeRunIndex(std::uint16_t code) {
    return (code >> 2) & 63;
}
constexpr std::uint8_t TypeCodeColour(std::uint16_t code) {
    return static_cast<std::uint8_t>(code >> 8);
}
// Work-file type byte: run index x 4 + file type (the low 8 bits of a type code).
constexpr std::uint8_t MakeTypeByte(int file_type, int run_index) {
    return static_cast<std::uint8_t>((file_type & 3) | ((run_index & 63) << 2));
}

// ---------------------------------------------------------------------------
// Huffman coders (encoder: compressor/velutil/huff_*.cpp, decoder: huff_decoder.cpp).
// ---------------------------------------------------------------------------
// Recent values remembered between HuffInitLasts calls.
inline constexpr int kHuffLasts = 4;
// Events: symbols 0..65535, then kHuffLasts repeat events (kHuffRepeatBase + place).
inline constexpr std::uint32_t kHuffRepeatBase = 65536;
inline constexpr std::uint32_t kHuffEvents = kHuffRepeatBase + kHuffLasts;
// Longest code the encoder builds and the decoder accepts.
inline constexpr int kHuffMaxCodeLength = 20;
// Tree description: code length field width (lengths 1..kHuffMaxCodeLength, stored as-is).
inline constexpr int kHuffLengthBits = 5;

// The list of recently coded values, most recent first. Encoder and decoder update it in
// the same way after every event, so both sides always hold the same list.
struct HuffLasts {
    std::uint16_t value[kHuffLasts];
    int count; // valid entries, 0 after a reset
};
constexpr void HuffLastsReset(HuffLasts& l) {
    l.count = 0;
}
// Place of v in the list, or -1.
constexpr int HuffLastsFind(const HuffLasts& l, std::uint16_t v) {
    for (int i = 0; i < l.count; ++i)
        if (l.value[i] == v) return i;
    return -1;
}
// Moves v to the front (inserting it when absent and dropping the oldest when full).
constexpr void HuffLastsTouch(HuffLasts& l, std::uint16_t v) {
    int i = HuffLastsFind(l, v);
    if (i < 0) i = l.count < kHuffLasts ? l.count++ : kHuffLasts - 1;
    for (; i > 0; --i)
        l.value[i] = l.value[i - 1];
    l.value[0] = v;
}

// ---------------------------------------------------------------------------
// Palette chunk.
// ---------------------------------------------------------------------------
inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 768;
inline constexpr std::uint8_t kPalSkipBase = 0x80; // 0x80 + (k-1): keep k entries, k = 1..128
inline constexpr int kPalSkipMax = 128;
inline constexpr std::uint8_t kPalCopyBase = 0x40; // 0x40 + (k-1), s: copy k entries from s
inline constexpr int kPalCopyMax = 64;
// A first byte below 0x40 is a literal: r, g, b in 6-bit components (8-bit value >> 2).
inline constexpr int kPalChunkMaxBytes = 772; // 256 literals + L, padded

} // namespace quaver
