/*
 * Tests BuildPaletteChunk, which writes the changes from a reference palette to the current one as
 * a chunk of bytes. The tests cover three things: an unchanged palette gives no chunk unless
 * restricted, small cases must give fixed byte sequences, and random changes must come back as the
 * current palette once ApplyChunk replays them. ApplyChunk models a player: it reads the length
 * byte, then skip, copy and literal codes, over all 256 entries.
 */
#include "compressor/palette_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Palette = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

// Every entry a different colour: entry n = (n, 255 - n, 128).
Palette Distinct() {
    // 256 entries of three 8-bit components each, 768 bytes in all.
    Palette p(768);
    for (int n = 0; n < 256; ++n) {
        p[3 * n] = uint8_t(n);
        p[3 * n + 1] = uint8_t(255 - n);
        p[3 * n + 2] = 128;
    }
    return p;
}

void SetEntry(Palette& p, int n, uint8_t r, uint8_t g, uint8_t b) {
    p[3 * n] = r;
    p[3 * n + 1] = g;
    p[3 * n + 2] = b;
}

Bytes Chunk(const Palette& reference, const Palette& current, bool restricted) {
    Bytes out;
    EXPECT_TRUE(BuildPaletteChunk(reference.data(), current.data(), restricted, out));
    return out;
}

// What a player does with a chunk: its palette holds 6-bit components.
bool ApplyChunk(const Bytes& chunk, const Palette& reference6, Palette& out6) {
    // The first byte is the chunk's length in units of 4 bytes; a full chunk of 772 bytes starts
    // with 193.
    if (chunk.empty() || chunk[0] * 4u != chunk.size()) return false;
    out6 = reference6;
    size_t pos = 1;
    int i = 0;
    while (i < 256) {
        if (pos >= chunk.size()) return false;
        const uint8_t c = chunk[pos++];
        // A skip keeps c - 0x7F reference entries: 0x80 keeps one, 0xFF keeps 128.
        if (c >= 0x80) {
            i += c - 0x7F;
        } else if (c >= 0x40) {
            // A copy takes k = c - 0x3F entries from reference entry s onward, so 0x40 copies one;
            // runs past entry 255 on either side are rejected.
            const int k = c - 0x3F, s = chunk[pos++];
            if (i + k > 256 || s + k > 256) return false;
            std::memcpy(&out6[3 * i], &reference6[3 * s], 3 * size_t(k));
            i += k;
        } else {
            out6[3 * i] = c;
            out6[3 * i + 1] = chunk[pos++];
            out6[3 * i + 2] = chunk[pos++];
            ++i;
        }
    }
    // The bytes after the last code are padding up to the 4-byte length and must be zero.
    while (pos < chunk.size())
        EXPECT_EQ(chunk[pos++], 0);
    // The codes must cover exactly 256 entries; a skip that overshoots fails here.
    return i == 256;
}

Palette SixBit(const Palette& p) {
    Palette out(p);
    for (auto& v : out)
        v >>= 2;
    return out;
}

TEST(PaletteChunkTest, UnchangedPaletteWritesNothingUnlessRestricted) {
    const Palette p = Distinct();
    // The byte already in out shows that a false result appends nothing.
    Bytes out = {0xAB};
    EXPECT_FALSE(BuildPaletteChunk(p.data(), p.data(), false, out));
    EXPECT_EQ(out, Bytes{0xAB});

    const Bytes full = Chunk(p, p, true);
    // One length byte plus 256 literals of 3 bytes is 769 bytes, padded to 772 = 193 * 4.
    ASSERT_EQ(full.size(), 772u);
    EXPECT_EQ(full[0], 193);
    EXPECT_EQ(full[1 + 3 * 7], 7 >> 2);             // entry 7 red
    EXPECT_EQ(full[1 + 3 * 7 + 1], (255 - 7) >> 2); // entry 7 green
    EXPECT_EQ(full.back(), 0);
}

TEST(PaletteChunkTest, GoldenByteSequences) {
    const Palette ref = Distinct();

    Palette literal200 = ref;
    SetEntry(literal200, 200, 3, 7, 255); // a colour not in the reference; components below 4 give 0
    Palette copy200 = ref;
    SetEntry(copy200, 200, 10, 245, 128); // reference entry 10

    Palette shifted(768);
    for (int n = 0; n < 255; ++n)
        std::memcpy(&shifted[3 * n], &ref[3 * (n + 1)], 3);
    SetEntry(shifted, 255, 1, 2, 3);

    Palette first_frame(768, 0); // against the all-zero reference: black entries are skipped
    SetEntry(first_frame, 10, 255, 255, 255);
    const Palette zero(768, 0);

    // Runs of the reference that repeat a colour: the copy search takes the longest run, and
    // does not retry the position where a run broke.
    Palette repeat_ref = ref;
    SetEntry(repeat_ref, 3, 0, 255, 128);   // = entry 0
    SetEntry(repeat_ref, 4, 1, 254, 128);   // = entry 1
    SetEntry(repeat_ref, 21, 20, 235, 128); // = entry 20
    Palette repeat = repeat_ref;
    // entries 100-102 := reference 0, 1, 5: reference 0-1 matches two, 3-5 matches three
    std::memcpy(&repeat[3 * 100], &ref[0], 6);
    std::memcpy(&repeat[3 * 102], &ref[3 * 5], 3);
    // entries 150-151 := reference 20, 22: start 20 breaks at 21, start 21 is never tried
    std::memcpy(&repeat[3 * 150], &ref[3 * 20], 3);
    std::memcpy(&repeat[3 * 151], &ref[3 * 22], 3);

    struct Case {
        const char* name;
        const Palette& reference;
        const Palette& current;
        Bytes expected;
    };
    // In "literal at 200", 0xFF skips 128 and 0xC7 skips 72 to reach entry 200. The literal (3, 7,
    // 255) >> 2 follows, then 0xB6 skips 55 more to end at 256, in 8 bytes of length 2.
    const Case cases[] = {
        {"literal at 200", ref, literal200, {2, 0xFF, 0xC7, 0, 1, 63, 0xB6, 0}},
        {"copy at 200", ref, copy200, {2, 0xFF, 0xC7, 0x40, 10, 0xB6, 0, 0}},
        {"shifted by one", ref, shifted, {3, 0x7F, 1, 0x7F, 65, 0x7F, 129, 0x7E, 193, 0, 0, 0}},
        {"first frame", zero, first_frame, {2, 0x89, 63, 63, 63, 0xFF, 0xF4, 0}},
        {"copy search", repeat_ref, repeat, {3, 0xE3, 0x42, 3, 0xAE, 0x40, 20, 0x40, 22, 0xE7, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chunk(c.reference, c.current, false), c.expected) << c.name;
    }
}

TEST(PaletteChunkTest, PlayerRebuildsThePaletteFromRandomChanges) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Palette ref(768), cur(768);
        for (auto& v : ref)
            v = uint8_t(rng() % 6 * 50); // few colours, so copies and repeats occur
        cur = ref;
        const int changes = int(rng() % 300);
        for (int n = 0; n < changes; ++n) {
            const int e = int(rng() % 256);
            if (rng() % 2)
                std::memcpy(&cur[3 * e], &ref[3 * (rng() % 256)], 3);
            else
                SetEntry(cur, e, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
        }
        for (bool restricted : {false, true}) {
            Bytes chunk;
            // False is allowed only when the palette is unchanged and the chunk is not restricted.
            if (!BuildPaletteChunk(ref.data(), cur.data(), restricted, chunk)) {
                EXPECT_FALSE(restricted);
                EXPECT_EQ(ref, cur);
                continue;
            }
            // A chunk is never larger than the full restricted chunk.
            EXPECT_LE(chunk.size(), 772u);
            Palette out6;
            ASSERT_TRUE(ApplyChunk(chunk, SixBit(ref), out6)) << round;
            EXPECT_EQ(out6, SixBit(cur)) << round;
        }
    }
}

} // namespace
