// Hashing exact positions: the bits of a double (with -0.0 and 0.0 as one
// position) and a mix that spreads every input bit over the low bits.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t double_bits(double d) {
    if (d == 0.0) d = 0.0; // -0.0 equals 0.0, so both must hash alike
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// The splitmix64 finaliser: every input bit reaches the low bits used as the
// slot. Positions widened from 32-bit floats have 29 zero low bits, so a
// weaker mix would crowd them into few slots.
inline uint64_t mix_bits(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}
