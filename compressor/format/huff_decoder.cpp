// Mirrors compressor/velutil/huff_coder.cpp step by step; keep the two in step.
#include "compressor/format/huff_decoder.h"

namespace quaver {
namespace {

// Mirror of PutGamma: (bits - 1) zeros, a one, then the low (bits - 1) bits as one field.
bool ReadGamma(BitReader& r, std::uint32_t& v) {
    int zeros = 0;
    while (ReadBit(r) == 0) {
        if (r.overrun || ++zeros > 17) return false; // no event index needs more than 17 bits
    }
    if (r.overrun) return false;
    v = (1u << zeros) | ReadBits(r, zeros);
    return !r.overrun;
}

std::uint32_t ReverseBits(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i)
        r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

} // namespace

bool HuffReadTree(HuffDecoder& d, BitReader& bits, std::uint32_t header_value, std::string& error) {
    d = HuffDecoder{};
    if (header_value > kHuffEvents) {
        error = "tree value " + std::to_string(header_value) + " is larger than the decoder allows";
        return false;
    }
    d.event_count = header_value;
    std::vector<std::uint8_t> lengths(kHuffEvents, 0);
    // Mirror of the description loop in HuffStartEncode.
    std::uint32_t previous_plus_one = 0;
    for (std::uint32_t i = 0; i < header_value; ++i) {
        std::uint32_t gap_plus_one = 0;
        if (!ReadGamma(bits, gap_plus_one)) {
            error = "tree description is damaged";
            return false;
        }
        const std::uint64_t e = std::uint64_t{previous_plus_one} + gap_plus_one - 1;
        const std::uint32_t len = ReadBits(bits, kHuffLengthBits);
        if (bits.overrun || e >= kHuffEvents || len < 1 || len > kHuffMaxCodeLength) {
            error = "tree description is damaged";
            return false;
        }
        lengths[e] = static_cast<std::uint8_t>(len);
        ++d.per_length[len];
        previous_plus_one = static_cast<std::uint32_t>(e) + 1;
    }
    // The lengths must describe a prefix code (Kraft sum at most 1).
    std::uint64_t kraft = 0;
    for (int len = 1; len <= kHuffMaxCodeLength; ++len)
        kraft += std::uint64_t{d.per_length[len]} << (kHuffMaxCodeLength - len);
    if (kraft > (std::uint64_t{1} << kHuffMaxCodeLength)) {
        error = "tree description has too many short codes";
        return false;
    }

    // Mirror of AssignCodes: canonical order is by length, then by event.
    std::uint32_t offset[kHuffMaxCodeLength + 2] = {};
    for (int len = 1; len <= kHuffMaxCodeLength; ++len)
        offset[len + 1] = offset[len] + d.per_length[len];
    d.sorted.assign(header_value, 0);
    std::uint32_t next_code[kHuffMaxCodeLength + 1] = {};
    std::uint32_t code = 0;
    for (int len = 1; len <= kHuffMaxCodeLength; ++len) {
        code = (code + d.per_length[len - 1]) << 1;
        next_code[len] = code;
    }
    d.fast.assign(std::size_t{1} << kHuffFastBits, 0);
    for (std::uint32_t e = 0; e < kHuffEvents; ++e) {
        const int len = lengths[e];
        if (!len) continue;
        d.sorted[offset[len]++] = e;
        const std::uint32_t c = next_code[len]++;
        if (len <= kHuffFastBits) {
            const std::uint32_t stream = ReverseBits(c, len); // first code bit is the lowest bit
            for (std::uint32_t high = 0; high < (1u << (kHuffFastBits - len)); ++high)
                d.fast[stream | (high << len)] = (e << 5) | static_cast<std::uint32_t>(len);
        }
    }
    return true;
}

bool HuffDecodeSymbol(HuffDecoder& d, BitReader& bits, std::uint16_t& symbol) {
    if (d.event_count == 0) return false;
    std::uint32_t event = 0;
    const std::uint32_t entry = d.fast[PeekBits(bits, kHuffFastBits)];
    if (entry) {
        event = entry >> 5;
        SkipBits(bits, static_cast<int>(entry & 31));
    } else {
        // Canonical decoding one bit at a time: codes of length len are the values
        // first .. first + per_length[len] - 1.
        std::uint32_t code = 0, first = 0, index = 0;
        int len = 1;
        for (; len <= kHuffMaxCodeLength; ++len) {
            code |= ReadBit(bits);
            const std::uint32_t count = d.per_length[len];
            if (code - first < count) break;
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        if (len > kHuffMaxCodeLength) return false;
        event = d.sorted[index + (code - first)];
    }
    if (bits.overrun) return false;
    // Mirror of NextEvent in the encoder.
    if (event >= kHuffRepeatBase) {
        const int place = static_cast<int>(event - kHuffRepeatBase);
        if (place >= d.lasts.count) return false;
        symbol = d.lasts.value[place];
    } else {
        symbol = static_cast<std::uint16_t>(event);
    }
    HuffLastsTouch(d.lasts, symbol);
    return true;
}

} // namespace quaver
