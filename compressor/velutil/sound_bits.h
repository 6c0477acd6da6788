// LSB-first bit writer for the sound chunks, the bit order of VELFilePutBits: the first bit
// is bit 0 of the first byte, a field of n bits goes lowest bit first. compressor/format/
// stream_bits.h reads it back.
#pragma once

#include <cstdint>
#include <vector>

struct SoundBitSink {
    std::vector<uint8_t>* out = nullptr;
    uint64_t word = 0; // pending bits, first bit lowest
    int count = 0;     // pending bits in `word` (below 8 after every put)

    // n (0..57) bits of `value`; the bits above n must be 0.
    void put(uint64_t value, int n) {
        word |= value << count;
        count += n;
        while (count >= 8) {
            out->push_back(uint8_t(word));
            word >>= 8;
            count -= 8;
        }
    }
    // The low n (0..32) bits of a signed value (two's complement).
    void put_signed(int32_t value, int n) {
        if (n > 0) put(uint64_t(uint32_t(value)) & ((uint64_t{1} << n) - 1), n);
    }
    // Zero bits to the next byte boundary.
    void align() {
        if (count > 0) out->push_back(uint8_t(word));
        word = 0;
        count = 0;
    }
};
