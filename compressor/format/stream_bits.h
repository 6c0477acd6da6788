// A fast reader of the LSB-first bit streams of the block-coded sound chunks: the first bit is
// bit 0 of the first byte, and a field of n bits has its lowest bit first. It keeps up to 64
// bits in a word and fills it eight bytes at a time. Past the end it feeds zero bytes and
// counts them, so reading never touches memory outside the span; `Overrun` tells whether any
// of those zero bits were taken, which the caller checks once per unit of work.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quaver {

struct StreamBits {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t word = 0; // the next `avail` bits, first bit lowest
    int avail = 0;
    std::size_t padding = 0; // zero bytes fed past the end
};

inline StreamBits MakeStreamBits(const std::uint8_t* data, std::size_t size) {
    StreamBits s;
    s.p = data;
    s.end = data + size;
    return s;
}

// Brings `avail` to at least 56 bits.
inline void Refill(StreamBits& s) {
    if (s.end - s.p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, s.p, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        s.word |= v << s.avail;
        s.p += (63 - s.avail) >> 3;
        s.avail |= 56;
        return;
    }
    while (s.avail <= 56) {
        std::uint64_t b = 0;
        if (s.p < s.end)
            b = *s.p++;
        else
            ++s.padding;
        s.word |= b << s.avail;
        s.avail += 8;
    }
}

// True when bits past the end of the span have been taken.
inline bool Overrun(const StreamBits& s) {
    return s.padding * 8 > std::size_t(s.avail);
}

// The next n bits (0..32) as an unsigned number.
inline std::uint32_t GetBits(StreamBits& s, int n) {
    if (s.avail < n) Refill(s);
    const std::uint32_t v = std::uint32_t(s.word & ((std::uint64_t{1} << n) - 1));
    s.word >>= n;
    s.avail -= n;
    return v;
}

// The next n bits (0..32) as a two's complement number; 0 bits read as 0.
inline std::int32_t GetSigned(StreamBits& s, int n) {
    if (n == 0) return 0;
    const std::uint32_t v = GetBits(s, n);
    return std::int32_t(v << (32 - n)) >> (32 - n);
}

} // namespace quaver
