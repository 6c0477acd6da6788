// Reads the bit stream that VELFilePutBits writes: bits are packed LSB-first, so the first
// bit of the stream is bit 0 of the first byte, and a field of n bits written in one call
// reads back with its low bit first. Reading past the end never touches memory outside the
// span: it returns zeros and sets `overrun`, which the caller checks once per unit of work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quaver {

struct BitReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;    // bytes
    std::size_t bit_pos = 0; // next bit, counted from data[0] bit 0
    bool overrun = false;
};

inline BitReader MakeBitReader(const std::uint8_t* data, std::size_t size) {
    BitReader r;
    r.data = data;
    r.size = size;
    return r;
}

inline std::uint32_t ReadBit(BitReader& r) {
    const std::size_t byte = r.bit_pos >> 3;
    if (byte >= r.size) {
        r.overrun = true;
        return 0;
    }
    const std::uint32_t bit = (r.data[byte] >> (r.bit_pos & 7)) & 1u;
    ++r.bit_pos;
    return bit;
}

// Up to 32 next bits without consuming them, first bit lowest (missing bits read as 0).
inline std::uint32_t PeekBits(const BitReader& r, int bits) {
    const std::size_t byte = r.bit_pos >> 3;
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 5 && byte + i < r.size; ++i)
        w |= static_cast<std::uint64_t>(r.data[byte + i]) << (8 * i);
    w >>= (r.bit_pos & 7);
    return static_cast<std::uint32_t>(bits >= 32 ? w : w & ((std::uint64_t{1} << bits) - 1));
}

// Consumes `bits` bits; sets `overrun` when that passes the end.
inline void SkipBits(BitReader& r, int bits) {
    r.bit_pos += static_cast<std::size_t>(bits);
    if (r.bit_pos > r.size * 8) {
        r.bit_pos = r.size * 8;
        r.overrun = true;
    }
}

// A field of `bits` (0..32) bits written by one VELFilePutBits call.
inline std::uint32_t ReadBits(BitReader& r, int bits) {
    const std::uint32_t v = PeekBits(r, bits);
    SkipBits(r, bits);
    return v;
}

// Mirror of VELFileByteAlign: skips to the next byte boundary.
inline void AlignToByte(BitReader& r) {
    r.bit_pos = (r.bit_pos + 7) & ~std::size_t{7};
}

inline std::size_t BytePosition(const BitReader& r) {
    return (r.bit_pos + 7) >> 3;
}

} // namespace quaver
