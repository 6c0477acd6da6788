// Huffman coders (velutil) against their decoder: trees and codes written through a VELFILE
// and read back bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "compressor/format/huff_decoder.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_huff.h"

namespace {

using quaver::BitReader;
using quaver::HuffDecoder;

// One coder event of a script: a symbol for coder `coder`, or (coder < 0) HuffInitLasts on
// every coder, as after a frame.
struct Op {
    int coder;
    uint32_t symbol;
};
constexpr Op kEndFrame{-1, 0};

// A file name of this process's own: the test cases run as parallel processes, and other
// checkouts on the machine use the same temporary folder.
std::string ScratchName(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

struct Encoded {
    std::vector<int32_t> header_values;
    std::vector<uint8_t> bytes; // trees, byte-aligned, then the codes
    size_t codes_start = 0;     // first byte of the codes
};

// Both passes over the script, as the compressor runs them.
Encoded Encode(int coders, const std::vector<Op>& script) {
    const std::string path = ScratchName("huff_roundtrip.bin");
    VELFILE* f = VELFileCreate(65536, path.c_str());
    EXPECT_NE(f, nullptr);
    std::vector<HUFFCODER*> c(coders);
    for (auto& h : c) {
        h = HuffOpen(0);
        HuffSetOutput(h, f);
        HuffInitStats(h);
    }
    auto run = [&](bool encode) {
        for (const Op& op : script) {
            if (op.coder < 0) {
                for (auto* h : c)
                    HuffInitLasts(h);
            } else if (encode) {
                EXPECT_EQ(HuffEncode(c[op.coder], op.symbol), 1);
            } else {
                HuffAddStat(c[op.coder], op.symbol);
            }
        }
    };
    run(false);
    Encoded out;
    for (auto* h : c)
        out.header_values.push_back(HuffStartEncode(h));
    VELFileByteAlign(f);
    out.codes_start = static_cast<size_t>(VELFileGetPos(f));
    run(true);
    for (auto* h : c) {
        EXPECT_EQ(HuffFailed(h), 0);
        HuffClose(h);
    }
    EXPECT_EQ(VELFileClose(f), 0);
    out.bytes = ReadWholeFile(path);
    std::remove(path.c_str());
    return out;
}

// Reads the trees and decodes the script back; returns the longest code length seen.
int DecodeAndCheck(const Encoded& e, const std::vector<Op>& script) {
    std::vector<HuffDecoder> d(e.header_values.size());
    BitReader trees = quaver::MakeBitReader(e.bytes.data(), e.codes_start);
    for (size_t i = 0; i < d.size(); ++i) {
        std::string error;
        EXPECT_TRUE(quaver::HuffReadTree(d[i], trees, static_cast<uint32_t>(e.header_values[i]), error))
            << error;
    }
    EXPECT_EQ(quaver::BytePosition(trees), e.codes_start);
    int longest = 0;
    for (const HuffDecoder& h : d)
        for (int len = 1; len <= quaver::kHuffMaxCodeLength; ++len)
            if (h.per_length[len]) longest = std::max(longest, len);

    BitReader bits = quaver::MakeBitReader(e.bytes.data() + e.codes_start, e.bytes.size() - e.codes_start);
    size_t n = 0;
    for (const Op& op : script) {
        if (op.coder < 0) {
            for (auto& h : d)
                quaver::HuffDecoderInitLasts(h);
            continue;
        }
        uint16_t s = 0;
        EXPECT_TRUE(quaver::HuffDecodeSymbol(d[op.coder], bits, s)) << "event " << n;
        EXPECT_EQ(s, op.symbol & 0xFFFF) << "event " << n;
        if (::testing::Test::HasFailure()) break;
        ++n;
    }
    EXPECT_EQ(quaver::BytePosition(bits), e.bytes.size() - e.codes_start) << "all code bytes used";
    return longest;
}

std::vector<Op> SkewedStream(int coders, int frames, int per_frame, uint32_t alphabet, double repeat_share,
                             unsigned seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<uint32_t> skew(0.05);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Op> s;
    std::vector<uint32_t> last(coders, 0);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < per_frame; ++i) {
            const int c = static_cast<int>(rng() % coders);
            uint32_t v = (skew(rng) * 2654435761u) % alphabet;
            if (unit(rng) < repeat_share) v = last[c];
            last[c] = v;
            s.push_back({c, v});
        }
        s.push_back(kEndFrame);
    }
    return s;
}

TEST(HuffRoundTrip, SymbolStreams) {
    struct Case {
        const char* name;
        int coders;
        std::vector<Op> script;
    };
    std::vector<Op> one_symbol(500, Op{0, 0xFFFF});
    one_symbol.push_back(kEndFrame);
    one_symbol.push_back({0, 0xFFFF});
    std::vector<Op> extremes;
    for (int i = 0; i < 300; ++i) {
        extremes.push_back({0, i % 3 ? 0u : 0xFFFFu});
        extremes.push_back({0, 0x8000u + static_cast<uint32_t>(i % 7)});
        if (i % 50 == 49) extremes.push_back(kEndFrame);
    }
    // Every 16-bit value once, so the tree describes the whole alphabet.
    std::vector<Op> all_values;
    for (uint32_t v = 0; v < 65536; ++v)
        all_values.push_back({0, (v * 40503u) & 0xFFFF});
    // Cycles longer than the recent-value list, then cycles that fit in it.
    std::vector<Op> cycles;
    for (int i = 0; i < 400; ++i)
        cycles.push_back({0, static_cast<uint32_t>(i % (i < 200 ? 5 : 4))});

    const Case cases[] = {
        {"skewed, four coders interleaved", 4, SkewedStream(4, 20, 400, 65536, 0.0, 1)},
        {"skewed with many repeats", 2, SkewedStream(2, 20, 400, 300, 0.6, 2)},
        {"one symbol, max value", 1, one_symbol},
        {"0 and 0xFFFF", 1, extremes},
        {"whole alphabet", 1, all_values},
        {"recent-value cycles", 1, cycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Encoded e = Encode(c.coders, c.script);
        DecodeAndCheck(e, c.script);
    }
}

TEST(HuffRoundTrip, ByteFormIsStable) {
    // 5, 5, 5, 7: events 5, repeat 0, repeat 0, 7. Lengths: repeat 0 -> 1, 5 and 7 -> 2.
    // Tree: gamma(6) len 2, gamma(2) len 2, gamma(65529) len 1; codes 10, 0, 0, 11.
    const std::vector<Op> script = {{0, 5}, {0, 5}, {0, 5}, {0, 7}, kEndFrame};
    const Encoded e = Encode(1, script);
    EXPECT_EQ(e.header_values[0], 3);
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{0x54, 0x48, 0x00, 0x00, 0xE6, 0xFF, 0x03, 0x31}));
    DecodeAndCheck(e, script);
}

TEST(HuffRoundTrip, RepeatsOfRecentValuesAreCheap) {
    // Four values taking turns: after the first round every symbol is a repeat, so the whole
    // stream needs only a handful of short codes instead of one per value.
    std::vector<Op> script;
    for (int i = 0; i < 4000; ++i)
        script.push_back({0, 1000u + static_cast<uint32_t>(i % 4) * 77});
    const Encoded e = Encode(1, script);
    DecodeAndCheck(e, script);
    EXPECT_LE(e.header_values[0], 4 + quaver::kHuffLasts);
    EXPECT_LT(e.bytes.size() - e.codes_start, 4000 * 2 / 8 + 8); // about 2 bits per symbol
}

TEST(HuffRoundTrip, EmptyCoderWritesNothing) {
    const Encoded e = Encode(2, {{1, 7}, {1, 7}, kEndFrame});
    EXPECT_EQ(e.header_values[0], 0);
    DecodeAndCheck(e, {{1, 7}, {1, 7}, kEndFrame});
    HuffDecoder d;
    BitReader none = quaver::MakeBitReader(nullptr, 0);
    std::string error;
    ASSERT_TRUE(quaver::HuffReadTree(d, none, 0, error));
    uint16_t s;
    EXPECT_FALSE(quaver::HuffDecodeSymbol(d, none, s)); // nothing can be decoded from it
}

TEST(HuffRoundTrip, LengthLimitUnderFibonacciCounts) {
    // Counts 1, 1, 2, 3, 5, ... make an unlimited Huffman code one level deeper per symbol.
    // HuffInitLasts before each symbol keeps every event a plain symbol.
    std::vector<Op> script;
    uint32_t a = 1, b = 1;
    for (uint32_t sym = 0; sym < 27; ++sym) {
        for (uint32_t k = 0; k < a; ++k) {
            script.push_back(kEndFrame);
            script.push_back({0, sym * 1000});
        }
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    const Encoded e = Encode(1, script);
    ASSERT_EQ(e.header_values[0], 27);
    EXPECT_EQ(DecodeAndCheck(e, script), quaver::kHuffMaxCodeLength);
}

TEST(HuffRoundTrip, EncodingAnUncountedSymbolFails) {
    const std::string path = ScratchName("huff_uncounted.bin");
    VELFILE* f = VELFileCreate(4096, path.c_str());
    HUFFCODER* h = HuffOpen(0);
    HuffSetOutput(h, f);
    HuffInitStats(h);
    HuffAddStat(h, 5);
    HuffAddStat(h, 6);
    ASSERT_EQ(HuffStartEncode(h), 2);
    EXPECT_EQ(HuffEncode(h, 5), 1);
    EXPECT_EQ(HuffEncode(h, 9), 0);
    EXPECT_EQ(HuffFailed(h), 1);
    HuffClose(h);
    VELFileClose(f);
    std::remove(path.c_str());
}

TEST(HuffRoundTrip, DamagedTreesAreRejected) {
    const std::vector<Op> script = SkewedStream(1, 2, 300, 5000, 0.2, 3);
    const Encoded e = Encode(1, script);
    const uint32_t n = static_cast<uint32_t>(e.header_values[0]);
    // Every cut of the tree description fails cleanly.
    size_t tree_bits = 0;
    {
        HuffDecoder d;
        BitReader r = quaver::MakeBitReader(e.bytes.data(), e.codes_start);
        std::string error;
        ASSERT_TRUE(quaver::HuffReadTree(d, r, n, error));
        tree_bits = r.bit_pos;
    }
    for (size_t cut = 0; cut * 8 < tree_bits; ++cut) {
        HuffDecoder d;
        BitReader r = quaver::MakeBitReader(e.bytes.data(), cut);
        std::string error;
        EXPECT_FALSE(quaver::HuffReadTree(d, r, n, error)) << "cut at byte " << cut;
    }
    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t count;
    };
    const Bad bad[] = {
        {"count above the alphabet", {0xFF, 0xFF, 0xFF, 0xFF}, quaver::kHuffEvents + 1},
        // gamma 1 (event 0) then length 0
        {"length 0", {0x01, 0x00}, 1},
        // gamma 1 then length 21
        {"length above the limit", {0x01 | (21 << 1), 0x00}, 1},
        // three events of length 1: oversubscribed
        {"too many short codes", {0xC3, 0x30, 0x00}, 3},
        // 18 zero bits: no event index is that long
        {"overlong gap", {0, 0, 0, 0xFF}, 1},
    };
    for (const Bad& b : bad) {
        HuffDecoder d;
        BitReader r = quaver::MakeBitReader(b.bytes.data(), b.bytes.size());
        std::string error;
        EXPECT_FALSE(quaver::HuffReadTree(d, r, b.count, error)) << b.name;
        EXPECT_FALSE(error.empty()) << b.name;
    }
}

} // namespace
