// The frame decoder on small files written by the test writer, and on damaged files.
#include <gtest/gtest.h>

#include <random>

#include "compressor/format/quaver_decoder.h"
#include "quaver_test_writer.h"

namespace {

using quaver::BlockKind;
using quaver_test::TestFile;
using quaver_test::TestFrame;
using quaver_test::AddFrame;
using quaver_test::RandomPalette6;

// The six block kinds the decoder handles; tests pass {kAllKinds, kAllKinds + 6} to AddFrame as a
// frame's kind pattern.
constexpr BlockKind kAllKinds[] = {BlockKind::full,  BlockKind::half,  BlockKind::double_,
                                   BlockKind::solid, BlockKind::void_, BlockKind::mono};

// Copies the decoder's palette into a vector so EXPECT_EQ can compare it with the palettes the
// test builds.
std::vector<std::uint8_t> Palette(const quaver::QuaverDecoder& d) {
    return {d.palette.begin(), d.palette.end()};
}

// Three frames are written and then decoded in order, and the picture, palette, palette_changed
// flag and sound of each are checked against what the test writer was given.
TEST(QuaverDecoder, DecodesEveryKindPaletteAndSound) {
    std::mt19937 rng(7);
    TestFile file; // 16 x 8: 8 blocks
    const std::vector<std::uint8_t> pal0 = RandomPalette6(rng);
    TestFrame& f0 = AddFrame(file, {kAllKinds, kAllKinds + 6}, rng);
    f0.palette_chunk = quaver_test::LiteralPaletteChunk(pal0);
    f0.key = true;
    // Frame 1: a sound chunk of odd length, and a small palette chunk that keeps 255 entries
    // and sets entry 255: L = 2, skip 128, skip 127, literal (1, 2, 3), 2 padding bytes.
    TestFrame& f1 = AddFrame(
        file, {BlockKind::void_, BlockKind::mono, BlockKind::solid, BlockKind::solid, BlockKind::half}, rng);
    f1.sound = quaver_test::SoundChunk(13, 40);
    f1.palette_chunk = {2, 0xFF, 0xFE, 1, 2, 3, 0, 0};
    // Frame 2: no palette, no sound, mostly void.
    AddFrame(file, {BlockKind::void_, BlockKind::void_, BlockKind::double_}, rng);

    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, quaver_test::WriteTestFile(file), error)) << error;
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.header.width, 16u);
    EXPECT_EQ(d.header.height, 8u);
    EXPECT_EQ(d.header.frame_rate, 66);
    EXPECT_EQ(d.header.sound_size, 17u);
    EXPECT_TRUE(d.frames[0].key);
    EXPECT_FALSE(d.frames[1].key);
    // The frame type carries a palette bit when the frame has a palette chunk and a sound bit when
    // it has sound; frame 2 has neither, so its type is 0.
    EXPECT_EQ(d.frames[0].type, quaver::kFrameTypePalette);
    EXPECT_EQ(d.frames[1].type, quaver::kFrameTypePalette | quaver::kFrameTypeSound);
    EXPECT_EQ(d.frames[2].type, 0);

    // Frame 1's chunk sets entry 255, whose three components are bytes 765..767; frame 2 has no
    // chunk and so keeps pal1.
    std::vector<std::uint8_t> pal1 = pal0;
    pal1[765] = 1, pal1[766] = 2, pal1[767] = 3;
    const std::vector<std::uint8_t>* palettes[] = {&pal0, &pal1, &pal1};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        EXPECT_EQ(d.picture, file.frames[i].picture);
        EXPECT_EQ(Palette(d), *palettes[i]);
        // palette_changed is set only for frames that carry a palette chunk, so it must be false
        // for frame 2.
        EXPECT_EQ(d.palette_changed, !file.frames[i].palette_chunk.empty());
        EXPECT_EQ(d.sound, file.frames[i].sound);
    }
    // There are only three frames, so a fourth decode must fail.
    EXPECT_FALSE(quaver::QuaverDecodeNext(d, error));
}

// Starting at a key frame whose palette did not change (it has no chunk), and starting over at
// frame 0, whose chunk is coded against the all-zero palette.
TEST(QuaverDecoder, SeekSetsThePaletteInForce) {
    std::mt19937 rng(13);
    TestFile file;
    const std::vector<std::uint8_t> pal0 = RandomPalette6(rng);
    TestFrame& f0 = AddFrame(file, {BlockKind::full, BlockKind::solid}, rng);
    f0.palette_chunk = quaver_test::LiteralPaletteChunk(pal0);
    f0.key = true;
    // Entry 0 := reference entry 5, the rest kept: L = 2, copy 1 from 5, skip 128, skip 127.
    const std::vector<std::uint8_t> chunk1 = {2, 0x40, 5, 0xFF, 0xFE, 0, 0, 0};
    AddFrame(file, {BlockKind::void_, BlockKind::mono}, rng).palette_chunk = chunk1;
    AddFrame(file, {BlockKind::full, BlockKind::double_}, rng).key = true;
    std::vector<std::uint8_t> pal1 = pal0;
    // Entry 5 starts at byte 5 * 3 = 15, so pal1 is pal0 with entry 0 replaced by bytes 15..17 of
    // pal0.
    std::copy(pal0.begin() + 15, pal0.begin() + 18, pal1.begin());

    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, quaver_test::WriteTestFile(file), error)) << error;
    // Frame 2 is a key frame with no palette chunk, so the seek itself must bring in frame 1's
    // change (pal1), not leave pal0 or zeros.
    ASSERT_TRUE(quaver::QuaverSeek(d, 2));
    EXPECT_EQ(Palette(d), pal1);
    ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
    EXPECT_EQ(d.picture, file.frames[2].picture);
    EXPECT_EQ(Palette(d), pal1);
    // Frame 2 carries no chunk, so the palette does not count as changed even though the seek
    // moved it.
    EXPECT_FALSE(d.palette_changed);

    // Seeking to frame 0 resets the palette to all zeros, the base that frame 0's literal chunk is
    // decoded against.
    ASSERT_TRUE(quaver::QuaverSeek(d, 0));
    EXPECT_EQ(Palette(d), std::vector<std::uint8_t>(768, 0));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        EXPECT_EQ(d.picture, file.frames[i].picture) << i;
        EXPECT_EQ(Palette(d), i == 0 ? pal0 : pal1) << i;
    }
    // An index past the three frames is refused.
    EXPECT_FALSE(quaver::QuaverSeek(d, 4));
}

// The picture is 30 x 10 blocks of 4 x 4 pixels. Twelve frames cycle through five kind patterns,
// so frames 2 and 7 are all void.
TEST(QuaverDecoder, LongRunsAndManyFrames) {
    // 120 x 40 = 300 blocks: one kind runs across rows and splits into run-table pieces; the
    // recent values of the coders are reset between frames on both sides.
    std::mt19937 rng(11);
    TestFile file;
    file.width = 120;
    file.height = 40;
    const std::vector<std::vector<BlockKind>> patterns = {{BlockKind::full},
                                                          {BlockKind::solid},
                                                          {BlockKind::void_},
                                                          {BlockKind::mono, BlockKind::mono, BlockKind::half},
                                                          {kAllKinds, kAllKinds + 6}};
    for (int i = 0; i < 12; ++i)
        AddFrame(file, patterns[i % patterns.size()], rng);
    // Solid blocks of one colour make one long run.
    for (std::size_t b = 0; b < 300; ++b) {
        TestFrame& f = file.frames[1];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                f.picture[(b / 30 * 4 + y) * 120 + b % 30 * 4 + x] = 9;
    }
    // The loop runs after frame 1 is rewritten, so frame 2 copies the solid-9 picture. Frame 7
    // copies frame 6, which is already final because the loop goes upward.
    for (std::size_t i = 2; i < file.frames.size(); ++i) // keep void blocks true to frame 1
        if (file.frames[i].kinds[0] == BlockKind::void_) file.frames[i].picture = file.frames[i - 1].picture;

    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, quaver_test::WriteTestFile(file), error)) << error;
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        ASSERT_EQ(d.picture, file.frames[i].picture) << "frame " << i;
    }
}

TEST(QuaverDecoder, RingFrameAndHeightModes) {
    std::mt19937 rng(5);
    // Each height mode runs with the ring-frame flag: plain, interlaced and doubled.
    for (std::uint32_t mode : {0u, quaver::kFlagInterlaced, quaver::kFlagDoubled}) {
        TestFile file;
        file.flags = quaver::kFlagRingFrame | mode;
        AddFrame(file, {BlockKind::full, BlockKind::mono}, rng).key = true;
        AddFrame(file, {BlockKind::void_, BlockKind::solid}, rng);
        // The ring frame shows frame 0 again, coded against frame 1.
        TestFrame ring;
        ring.picture = file.frames[0].picture;
        ring.kinds.assign(8, BlockKind::full);
        file.frames.push_back(ring);

        quaver::QuaverDecoder d;
        std::string error;
        ASSERT_TRUE(quaver::QuaverOpen(d, quaver_test::WriteTestFile(file), error)) << error;
        // The header counts two frames while the frame table holds three, so the ring frame is not
        // included in frame_count.
        EXPECT_EQ(d.header.frame_count, 2u);
        ASSERT_EQ(d.frames.size(), 3u);
        EXPECT_EQ(quaver::QuaverLoopFrame(d), 1u);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << error;
        // After the third decode the picture must equal frame 0 again.
        EXPECT_EQ(d.picture, file.frames[0].picture);

        std::vector<std::uint8_t> shown;
        // 250 is the fill value, expected only in the rows that interlaced mode leaves empty.
        quaver::QuaverExpandPicture(d, shown, 250);
        ASSERT_EQ(shown.size(), 16u * quaver::QuaverDisplayHeight(d.header));
        for (std::uint32_t y = 0; y < quaver::QuaverDisplayHeight(d.header); ++y) {
            const std::uint8_t* row = shown.data() + y * 16;
            // In both extra modes display row y shows coded row y / 2. For example, y = 5 shows
            // coded row 2 when doubled and the fill 250 when interlaced, because 5 is odd.
            const std::uint32_t coded = mode ? y / 2 : y;
            const bool gap = mode == quaver::kFlagInterlaced && y % 2 == 1;
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(row[x], gap ? 250 : d.picture[coded * 16 + x]) << "mode " << mode << " y " << y;
        }
    }
}

// Decodes palette chunks directly against a reference palette whose components, (i * 5) % 64, all
// stay within 0..63.
TEST(QuaverDecoder, PaletteChunks) {
    std::array<std::uint8_t, quaver::kPaletteBytes> reference{};
    for (int i = 0; i < 768; ++i)
        reference[i] = static_cast<std::uint8_t>((i * 5) % 64);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> chunk;
        int changed_entry;
    };
    // Entry 200 copied from reference entry 3 (a copy command of length 1): L, 0xFF, 0xC7,
    // 0x40 3, 0xB6, pad to 8.
    const Case cases[] = {
        {"skip, copy, skip", {2, 0xFF, 0xC7, 0x40, 3, 0xB6, 0, 0}, 200},
        {"skip, literal, skip", {2, 0xFF, 0xC7, 10, 20, 30, 0xB6, 0}, 200},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, quaver::kPaletteBytes> p = reference;
        std::size_t used = 0;
        std::string error;
        ASSERT_TRUE(quaver::DecodePaletteChunk(c.chunk.data(), c.chunk.size(), p, used, error))
            << c.name << ": " << error;
        EXPECT_EQ(used, c.chunk.size()) << c.name;
        // Byte 3 is the command after the skips: 0x40 marks the copy case and 10 the literal case,
        // so values below 0x40 here mean a literal.
        const bool literal = c.chunk[3] < 0x40;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p[200 * 3 + k], literal ? c.chunk[3 + k] : reference[3 * 3 + k]) << c.name;
        // Every entry other than 200 must be left as it was in the reference.
        for (int i = 0; i < 256; ++i) {
            if (i == c.changed_entry) continue;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p[i * 3 + k], reference[i * 3 + k]) << c.name;
        }
    }
    { // the copy reads the reference, not entries this chunk already changed
        std::array<std::uint8_t, quaver::kPaletteBytes> p = reference;
        // The chunk moves each entry down by one and puts old entry 0 into entry 255. This only
        // works if copies read the palette as it was before the chunk.
        const std::vector<std::uint8_t> shift = {4,   0x7F, 1, 0x7F, 65, 0x7F, 129, 0x7E,
                                                 193, 0x40, 0, 0,    0,  0,    0,   0};
        std::size_t used = 0;
        std::string error;
        ASSERT_TRUE(quaver::DecodePaletteChunk(shift.data(), shift.size(), p, used, error)) << error;
        for (int i = 0; i < 255; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(p[i * 3 + k], reference[(i + 1) * 3 + k]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p[765 + k], reference[k]); // entry 255 := old entry 0
    }
    // changed_entry is not used for the bad cases; each of them must fail and set an error
    // message.
    const Case bad[] = {
        {"length 0", {0, 0xFF, 0xFF, 0, 0}, 0},
        {"longer than the data", {3, 0xFF, 0xFF, 0}, 0},
        {"skips past 255", {1, 0xFF, 0xFE, 0x81}, 0},
        {"copies past 255", {2, 0xFF, 0xFE, 0x41, 255, 0, 0, 0}, 0},
        {"component above 63", {2, 0xFF, 0xFE, 1, 64, 1, 0, 0}, 0},
        {"ends before 256 entries", {1, 0xFF, 0, 0}, 0},
    };
    for (const Case& c : bad) {
        std::array<std::uint8_t, quaver::kPaletteBytes> p = reference;
        std::size_t used = 0;
        std::string error;
        EXPECT_FALSE(quaver::DecodePaletteChunk(c.chunk.data(), c.chunk.size(), p, used, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// A file with all kinds, palette and sound, used by the damage tests.
std::vector<std::uint8_t> SampleFile() {
    std::mt19937 rng(3);
    TestFile file;
    AddFrame(file, {kAllKinds, kAllKinds + 6}, rng).palette_chunk =
        quaver_test::LiteralPaletteChunk(RandomPalette6(rng));
    AddFrame(file, {BlockKind::mono, BlockKind::void_}, rng).sound = quaver_test::SoundChunk(6, 1);
    AddFrame(file, {BlockKind::full}, rng);
    return quaver_test::WriteTestFile(file);
}

// Opens the file and decodes frames until next_frame reaches the table size, stopping at the first
// error. The bytes are taken by value so they can be moved into QuaverOpen.
bool DecodeAll(std::vector<std::uint8_t> bytes, std::string& error) {
    quaver::QuaverDecoder d;
    if (!quaver::QuaverOpen(d, std::move(bytes), error)) return false;
    while (d.next_frame < d.frames.size())
        if (!quaver::QuaverDecodeNext(d, error)) return false;
    return true;
}

TEST(QuaverDecoder, RejectsDamagedFiles) {
    const std::vector<std::uint8_t> good = SampleFile();
    std::string error;
    ASSERT_TRUE(DecodeAll(good, error)) << error;

    // Every truncated prefix.
    for (std::size_t n = 0; n < good.size(); ++n) {
        error.clear();
        // Every prefix shorter than the file fails with a message, including the empty one.
        EXPECT_FALSE(DecodeAll({good.begin(), good.begin() + static_cast<long>(n)}, error)) << n;
        EXPECT_FALSE(error.empty()) << n;
    }

    // Frames cut short with the tables made to agree: the frame's own data must run out.
    quaver::QuaverDecoder d;
    ASSERT_TRUE(quaver::QuaverOpen(d, good, error));
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        // The cut goes in steps of 4 up to the frame's whole size. The frame's table entry, 4
        // little-endian bytes at kHeaderSize + 4 * i, is rewritten to the shorter size with the
        // key flag put back in bit 0. For example, a key frame of 40 bytes cut by 8 gets 32 | 1 =
        // 33.
        for (std::uint32_t cut = 4; cut <= d.frames[i].size; cut += 4) {
            std::vector<std::uint8_t> bytes = good;
            const std::uint64_t end = d.frames[i].offset + d.frames[i].size;
            bytes.erase(bytes.begin() + static_cast<long>(end - cut), bytes.begin() + static_cast<long>(end));
            const std::size_t entry = quaver::kHeaderSize + 4 * i;
            const std::uint32_t size = (d.frames[i].size - cut) | (d.frames[i].key ? 1u : 0u);
            for (int k = 0; k < 4; ++k)
                bytes[entry + k] = static_cast<std::uint8_t>(size >> (8 * k));
            EXPECT_FALSE(DecodeAll(bytes, error)) << "frame " << i << " cut " << cut;
        }
    }

    // Header and layout faults, each on its own.
    struct Patch {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    };
    // Each patch writes one 32-bit little-endian value over an intact file. "more frames than the
    // tables" claims 4 frames where there are 3.
    const Patch patches[] = {
        {"signature", 0, 0x34525651 + 1},
        {"height not a multiple of 4", quaver::kHdrHeight, 6},
        {"zero width", quaver::kHdrWidth, 0},
        {"width not a multiple of 4", quaver::kHdrWidth, 14},
        {"huge picture", quaver::kHdrWidth, 0x10000000},
        {"unknown flag", quaver::kHdrFlags, 8},
        {"more frames than the tables", quaver::kHdrFrameCount, 4},
        {"tree area off the boundary", quaver::kHdrTreeAreaSize, 100},
        {"tree value too large", quaver::kHdrTypeTree, 0x7FFFFFFF},
    };
    for (const Patch& p : patches) {
        std::vector<std::uint8_t> bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[p.offset + k] = static_cast<std::uint8_t>(p.value >> (8 * k));
        EXPECT_FALSE(DecodeAll(bytes, error)) << p.name;
    }

    // Random byte damage anywhere: decoding ends cleanly one way or the other.
    std::mt19937 rng(99);
    for (int round = 0; round < 1000; ++round) {
        std::vector<std::uint8_t> bytes = good;
        // One to four bytes are hit per round, each XORed with a nonzero mask, so a byte hit once
        // always changes.
        for (int k = 0; k < 1 + round % 4; ++k)
            bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        // The result is not checked, because some damage still decodes. The test only requires
        // that decoding returns.
        DecodeAll(bytes, error);
    }
}

} // namespace
