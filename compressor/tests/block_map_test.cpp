/*
 * Tests the block map from a frame's per-block codings to the pieces, symbols and records that
 * carry them. Maps are filled by hand: a 16-bit entry sits in the low two bytes of each block's
 * four-byte slot, and double and half cells sit in separate arrays at 4 and 8 bytes per block. The
 * entry chooses the kind: 0 is full, a high bit marks solid with the colour in the low byte, the
 * kMap constants mark void, double and half, and any other value is a mono mask. Pieces from
 * SplitFrameRuns feed both PieceSymbols, checked through a recorder that logs each coder call as
 * text, and AppendRunRecord, whose bytes must read back into an equal map. StoreBlockCoding is
 * checked against the picture each kind leaves.
 */
#include "compressor/block_candidates.h"
#include "compressor/block_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using quaver::BlockKind;

namespace {

// A map of one block row.
BlockMap RowMap(uint32_t blocks) {
    BlockMap map;
    // Geometry is width, height and row stride in pixels, giving a single row of blocks.
    InitBlockMap(map, {4 * blocks, 4, 4 * blocks});
    return map;
}

// Writes the entry little-endian into bytes 0 and 1 of the block's slot and leaves bytes 2 and 3
// untouched.
void Set16(BlockMap& map, uint32_t b, uint16_t v) {
    map.entries[4 * b] = uint8_t(v);
    map.entries[4 * b + 1] = uint8_t(v >> 8);
}

std::vector<int> Lengths(const std::vector<RunPiece>& pieces) {
    std::vector<int> out;
    for (const RunPiece& p : pieces)
        out.push_back(int(p.count));
    return out;
}

// Runs are cut into pieces drawn from a fixed length table, largest fitting length first. From
// these cases, indices up to 58 stand for lengths one above the index, and 59, 60, 61 and 63 stand
// for 128, 256, 512 and 2048. For example, 5000 = 2048 + 2048 + 512 + 256 + 128 + 8.
TEST(BlockRunsTest, RunsSplitLargestPieceFirst) {
    struct Case {
        uint32_t run;
        std::vector<int> lengths;
        std::vector<int> indices;
    };
    const Case cases[] = {
        {300, {256, 44}, {60, 43}},
        {100, {59, 41}, {58, 40}},
        {59, {59}, {58}},
        {5000, {2048, 2048, 512, 256, 128, 8}, {63, 63, 61, 60, 59, 7}},
    };
    for (const Case& c : cases) {
        BlockMap map = RowMap(c.run);
        for (uint32_t b = 0; b < c.run; ++b)
            Set16(map, b, quaver::kMapVoid);
        const std::vector<RunPiece> pieces = SplitFrameRuns(map);
        EXPECT_EQ(Lengths(pieces), c.lengths) << c.run;
        std::vector<int> indices;
        uint32_t next = 0;
        for (const RunPiece& p : pieces) {
            indices.push_back(p.run_index);
            EXPECT_EQ(p.kind, BlockKind::void_);
            // Pieces must tile the row in order, each starting where the previous one ended.
            EXPECT_EQ(p.first, next);
            next += p.count;
        }
        EXPECT_EQ(indices, c.indices) << c.run;
    }
}

// Equal neighbouring solid entries merge into one piece of two, while solid 6 starts a new piece
// because its colour differs. Nine blocks therefore give eight pieces.
TEST(BlockRunsTest, EmitterRoundsAndSolidColours) {
    // full, half, double, solid 5, solid 5, solid 6, void, mono, full
    BlockMap map = RowMap(9);
    const uint16_t entries[] = {
        0, quaver::kMapHalf, quaver::kMapDouble, 0x8005, 0x8005, 0x8006, quaver::kMapVoid, 0x1234, 0};
    for (uint32_t b = 0; b < 9; ++b)
        Set16(map, b, entries[b]);
    const std::vector<RunPiece> pieces = SplitFrameRuns(map);
    const BlockKind kinds[] = {BlockKind::full,  BlockKind::half,  BlockKind::double_, BlockKind::solid,
                               BlockKind::solid, BlockKind::void_, BlockKind::mono,    BlockKind::full};
    const int counts[] = {1, 1, 1, 2, 1, 1, 1, 1};
    ASSERT_EQ(pieces.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(pieces[i].kind, kinds[i]) << i;
        EXPECT_EQ(int(pieces[i].count), counts[i]) << i;
    }
    EXPECT_EQ(pieces[3].colour, 5);
    EXPECT_EQ(pieces[4].colour, 6);
}

// Stands in for the coders, recording each call as text. The names array follows the SymbolCoder
// numbering.
struct Recorder {
    std::vector<std::string> events;
    void symbol(SymbolCoder coder, uint16_t value) {
        static const char* names[] = {"map", "colour", "full", "type"};
        events.push_back(std::string(names[int(coder)]) + ":" + std::to_string(value));
    }
    void mode_bits(uint32_t value, int bits) {
        events.push_back("bits:" + std::to_string(value) + "/" + std::to_string(bits));
    }
};

// A 2x1-block frame: block 0 full with distinct pixels, block 1 given per test.
struct TwoBlockFrame {
    BlockMap map;
    // Four coded rows at stride 16 reach index 55, inside the 64-byte buffer. Each pixel holds 10
    // * row + col, so every symbol value shows where it came from.
    uint8_t frame[2 * 16 * 2] = {}; // 8 pixels wide, coded rows at stride 16 (every other line)
    uint8_t blocks[32] = {};
    TwoBlockFrame() {
        InitBlockMap(map, {8, 4, 16});
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 8; ++col)
                frame[16 * row + col] = uint8_t(10 * row + col);
        // Copies the frame into 16-byte blocks in block order, the layout the true flag of
        // FullPixelSource reads.
        GatherBlocks(map.geometry, frame, blocks);
    }
};

// Piece fields, as the cases use them, are kind, run index, first block, count and colour. The
// type symbol is the file type (mono 0, multi 1, void 2, solid 3) plus 4 times the run index plus
// 256 times the colour.
TEST(BlockSymbolsTest, EveryKindInCodingOrder) {
    TwoBlockFrame f;
    // Block 0 is full (entry 0). Its symbols are the right pair then the left pair of each row.
    const std::vector<std::string> full_symbols = {"type:1",
                                                   "bits:0/2",
                                                   "full:" + std::to_string(2 + 256 * 3),
                                                   "full:" + std::to_string(0 + 256 * 1),
                                                   "full:" + std::to_string(12 + 256 * 13),
                                                   "full:" + std::to_string(10 + 256 * 11),
                                                   "full:" + std::to_string(22 + 256 * 23),
                                                   "full:" + std::to_string(20 + 256 * 21),
                                                   "full:" + std::to_string(32 + 256 * 33),
                                                   "full:" + std::to_string(30 + 256 * 31)};
    // The gathered blocks and the frame read at its stride must give identical symbols.
    for (bool block_order : {true, false}) {
        Recorder r;
        FullPixelSource src{block_order ? f.blocks : f.frame, block_order};
        PieceSymbols(f.map, src, {BlockKind::full, 0, 0, 1, 0}, r);
        EXPECT_EQ(r.events, full_symbols);
    }

    // Block 1's mono slot holds mask 0x1234 (4660) and colours 7 (clear bits) and 9 (set bits), so
    // a mono piece emits the colour pair 7 + 256 * 9 and then the mask.
    const uint8_t mono[4] = {0x34, 0x12, 7, 9};
    std::memcpy(&f.map.entries[4], mono, 4);
    const uint8_t dbl[4] = {1, 2, 3, 4};
    std::memcpy(&f.map.double_cells[4], dbl, 4);
    const uint8_t half[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(&f.map.half_cells[8], half, 8);

    struct Case {
        RunPiece piece;
        std::vector<std::string> events;
    };
    // Multi kinds follow the type with mode bits: one 1 bit for double, 0 then 1 for half, and two
    // 0 bits for full. Cell pairs go to the full coder right pair first, as full rows do.
    const Case cases[] = {
        {{BlockKind::mono, 0, 1, 1, 0}, {"type:0", "colour:" + std::to_string(7 + 256 * 9), "map:4660"}},
        {{BlockKind::double_, 0, 1, 1, 0},
         {"type:1", "bits:1/1", "full:" + std::to_string(1 + 256 * 2),
          "full:" + std::to_string(3 + 256 * 4)}},
        {{BlockKind::half, 0, 1, 1, 0},
         {"type:1", "bits:0/1", "bits:1/1", "full:" + std::to_string(3 + 256 * 4),
          "full:" + std::to_string(1 + 256 * 2), "full:" + std::to_string(7 + 256 * 8),
          "full:" + std::to_string(5 + 256 * 6)}},
        {{BlockKind::solid, 4, 1, 5, 200}, {"type:" + std::to_string(3 + 4 * 4 + 256 * 200)}},
        {{BlockKind::void_, 63, 1, 2048, 0}, {"type:" + std::to_string(2 + 63 * 4)}},
    };
    for (const Case& c : cases) {
        Recorder r;
        PieceSymbols(f.map, {f.blocks, true}, c.piece, r);
        EXPECT_EQ(r.events, c.events) << int(c.piece.kind);
    }
}

// A mixed frame: every kind, runs of several lengths.
BlockMap MixedMap() {
    BlockMap map;
    InitBlockMap(map, {4 * 40, 8, 4 * 40}); // 80 blocks
    for (uint32_t b = 0; b < 80; ++b) {
        uint8_t* e = &map.entries[4 * b];
        switch (b % 8) {
        case 0:
            break; // full
        case 1:
            Set16(map, b, quaver::kMapVoid);
            break;
        case 2:
            Set16(map, b, uint16_t(0x8000 + b));
            break;
        case 3:
            e[0] = uint8_t(b);
            e[1] = 0x11;
            e[2] = 3;
            e[3] = uint8_t(b);
            break;
        case 4:
        case 5:
            Set16(map, b, quaver::kMapDouble);
            for (int i = 0; i < 4; ++i)
                map.double_cells[4 * b + i] = uint8_t(b + i);
            break;
        default:
            Set16(map, b, quaver::kMapHalf);
            for (int i = 0; i < 8; ++i)
                map.half_cells[8 * b + i] = uint8_t(b * 3 + i);
        }
    }
    // Block 57 is void by the cycle, but 58 and 59 are not, so blocks 60..79 give a separate void
    // run of 20.
    for (uint32_t b = 60; b < 80; ++b)
        Set16(map, b, quaver::kMapVoid); // a longer run
    return map;
}

TEST(BlockRecordsTest, RecordsReadBackIntoTheSameMap) {
    const BlockMap map = MixedMap();
    std::vector<uint8_t> records;
    for (const RunPiece& p : SplitFrameRuns(map))
        AppendRunRecord(map, p, records);
    // A trailing byte checks that the reader stops at the end of this frame's records and reports
    // only the bytes it used.
    records.push_back(0xEE); // the next frame's data follows in the work file

    BlockMap back;
    InitBlockMap(back, map.geometry);
    // Filling with 0x55 means every entry that matches must have been written by the reader.
    std::fill(back.entries.begin(), back.entries.end(), 0x55);
    size_t used = 0;
    ASSERT_TRUE(ReadBlockRecords(records.data(), records.size(), &used, back));
    EXPECT_EQ(used, records.size() - 1);
    for (uint32_t b = 0; b < 80; ++b) {
        ASSERT_EQ(MapEntry16(back, b), MapEntry16(map, b)) << b;
        if (MapKind(map, b) == BlockKind::mono) {
            EXPECT_EQ(0, std::memcmp(&back.entries[4 * b], &map.entries[4 * b], 4)) << b;
        } else if (MapKind(map, b) == BlockKind::double_) {
            EXPECT_EQ(0, std::memcmp(&back.double_cells[4 * b], &map.double_cells[4 * b], 4)) << b;
        } else if (MapKind(map, b) == BlockKind::half) {
            EXPECT_EQ(0, std::memcmp(&back.half_cells[8 * b], &map.half_cells[8 * b], 8)) << b;
        }
    }
    // The walk over the read-back map gives the same pieces, so the second pass codes what the
    // first counted.
    const auto a = SplitFrameRuns(map), c = SplitFrameRuns(back);
    ASSERT_EQ(a.size(), c.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].count, c[i].count);

    // Every truncated prefix fails cleanly.
    for (size_t n = 0; n + 1 < records.size(); ++n)
        EXPECT_FALSE(ReadBlockRecords(records.data(), n, nullptr, back)) << n;
}

TEST(BlockRecordsTest, DamagedRecordsAreRejected) {
    BlockMap map = RowMap(3);
    // In each record the first byte holds the kind in its low two bits and the run index above
    // them. Mono records carry two mask bytes and two colours, and solid records carry one colour.
    const std::vector<std::vector<uint8_t>> bad = {
        {uint8_t(4 * 3 + 2)},             // void run of 4 in a frame of 3
        {0, 0x00, 0x00, 1, 2, 2 + 4 * 1}, // mono entry with mask 0
        {0, 0x00, 0x80, 1, 2, 2 + 4 * 1}, // mono entry with bit 15
        {3, 9, 2, uint8_t(2 + 4 * 63)},   // 2048 blocks after 2
    };
    for (const auto& r : bad)
        EXPECT_FALSE(ReadBlockRecords(r.data(), r.size(), nullptr, map));
}

TEST(BlockReconstructionTest, EachKindShowsItsPicture) {
    BlockMap map = RowMap(1);
    BlockCandidate cand;
    cand.solid_colour = 9;
    // Set bits take description[3] (6) and clear bits take description[2] (4).
    const uint8_t mono[4] = {0x21, 0x00, 4, 6}; // pixels 0 and 5 set
    std::memcpy(cand.mono_description, mono, 4);
    const uint8_t dbl[4] = {1, 2, 3, 4};
    std::memcpy(cand.double_cells, dbl, 4);
    const uint8_t half[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(cand.half_cells, half, 8);
    uint8_t own[16];
    for (int k = 0; k < 16; ++k)
        own[k] = uint8_t(100 + k);

    struct Case {
        BlockKind kind;
        uint16_t entry;
        std::vector<uint8_t> recon;
    };
    const std::vector<uint8_t> previous(16, 77);
    const Case cases[] = {
        {BlockKind::void_, quaver::kMapVoid, previous},
        {BlockKind::solid, 0x8009, std::vector<uint8_t>(16, 9)},
        {BlockKind::mono, 0x0021, {6, 4, 4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        {BlockKind::double_, quaver::kMapDouble, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {BlockKind::half, quaver::kMapHalf, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}},
        {BlockKind::full, 0, std::vector<uint8_t>(own, own + 16)},
    };
    for (const Case& c : cases) {
        // The picture is reset for every case, so void is judged against the untouched previous
        // picture.
        std::vector<uint8_t> recon = previous;
        StoreBlockCoding(map, 0, c.kind, cand, own, recon.data());
        EXPECT_EQ(MapEntry16(map, 0), c.entry) << int(c.kind);
        EXPECT_EQ(MapKind(map, 0), c.kind);
        EXPECT_EQ(recon, c.recon) << int(c.kind);
    }
}

} // namespace
