// The two passes over one frame's block map through the real coders, read back with the
// decoder's tree reader and symbol decoder.
#include "compressor/block_map.h"
#include "compressor/format/huff_decoder.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_huff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using quaver::BlockKind;

namespace {

// Reads the whole file a byte at a time; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& name) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// Writes the 16-bit entry into both halves of the block's four-byte slot.
void Set16(BlockMap& map, uint32_t b, uint16_t v) {
    for (int i = 0; i < 4; i += 2) {
        map.entries[4 * b + i] = uint8_t(v);
        map.entries[4 * b + i + 1] = uint8_t(v >> 8);
    }
}

TEST(BlockStreamTest, BothPassesCodeWhatTheDecoderRebuilds) {
    // 16 x 8 pixels coded on every other line of a 16 x 16 frame (row stride 32): 8 blocks.
    const BlockGeometry geometry{16, 8, 32};
    std::vector<uint8_t> frame(16 * 16);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> block_buffer(16 * geometry.block_count());
    GatherBlocks(geometry, frame.data(), block_buffer.data());

    BlockMap map;
    InitBlockMap(map, geometry);
    // full, full, mono, solid 9, solid 9, void, double, half
    const uint8_t mono[4] = {0x5A, 0x3C, 4, 200};
    // Block 2's slot takes mask 0x3C5A with colours 4 (clear) and 200 (set). Double cells for
    // block 6 begin at 4 * 6 = 24, and half cells for block 7 at 8 * 7 = 56.
    std::memcpy(&map.entries[8], mono, 4);
    Set16(map, 3, 0x8009);
    Set16(map, 4, 0x8009);
    Set16(map, 5, quaver::kMapVoid);
    Set16(map, 6, quaver::kMapDouble);
    const uint8_t dbl[4] = {11, 12, 13, 14};
    std::memcpy(&map.double_cells[24], dbl, 4);
    Set16(map, 7, quaver::kMapHalf);
    const uint8_t half[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    std::memcpy(&map.half_cells[56], half, 8);

    // The player's picture before the frame, and the picture the encoder expects it to show.
    std::vector<uint8_t> expected(16 * 8, 77);
    // Block b sits at block row b / 4 and block column b % 4 of the 16-wide picture. Its 4x4
    // pixels are copied out, rebuilt from the map, and written back.
    for (uint32_t b = 0; b < geometry.block_count(); ++b) {
        uint8_t recon[16];
        for (int row = 0; row < 4; ++row)
            std::memcpy(recon + 4 * row, &expected[(4 * (b / 4) + row) * 16 + 4 * (b % 4)], 4);
        ReconstructBlock(map, b, &block_buffer[16 * b], recon);
        for (int row = 0; row < 4; ++row)
            std::memcpy(&expected[(4 * (b / 4) + row) * 16 + 4 * (b % 4)], recon + 4 * row, 4);
    }

    // The process id keeps the names of concurrent runs apart.
    const std::string work_name = testing::TempDir() + std::to_string(getpid()) + "_h8_blocks.work";
    const std::string out_name = testing::TempDir() + std::to_string(getpid()) + "_h8_blocks.out";
    VELFILE* work = VELFileCreate(4096, work_name.c_str());
    VELFILE* out = VELFileCreate(4096, out_name.c_str());
    ASSERT_TRUE(work && out);
    // Coder order mono_map, mono_colour, full, type gives indices 0..3, which the decoding loop
    // below uses in next().
    BlockCoders coders{HuffOpen(0), HuffOpen(0), HuffOpen(0), HuffOpen(0)};
    HUFFCODER* all[4] = {coders.mono_map, coders.mono_colour, coders.full, coders.type};
    for (HUFFCODER* h : all) {
        HuffSetOutput(h, out);
        HuffInitStats(h);
    }

    // Analysis pass: statistics and records, twice (two frames of the same picture).
    for (int pass_frame = 0; pass_frame < 2; ++pass_frame) {
        // The statistics pass counts symbols and writes the map records to the work file. Lasts
        // are reset after each frame, as the decoder resets its own at each frame start.
        EmitFrameBlocks(map, {block_buffer.data(), true}, EmitMode::statistics, coders, work);
        for (HUFFCODER* h : all)
            HuffInitLasts(h);
    }

    // Encoding pass: trees, then each frame from its records and the frame's own pixels.
    uint32_t tree_values[4];
    for (int c = 0; c < 4; ++c) {
        // HuffStartEncode builds a tree and writes it to the output; a negative result is a
        // failure. The returned value is needed later by HuffReadTree.
        const int32_t v = HuffStartEncode(all[c]);
        ASSERT_GE(v, 0);
        tree_values[c] = uint32_t(v);
    }
    // Byte alignment puts the end of the trees and each frame start on byte offsets that the
    // reader can be pointed at.
    VELFileByteAlign(out);
    const int64_t trees_end = VELFileGetPos(out);
    // Records are read back in the order the statistics pass wrote them.
    VELFileSetPos(work, 0);
    std::vector<int64_t> frame_starts;
    for (int pass_frame = 0; pass_frame < 2; ++pass_frame) {
        BlockMap back;
        InitBlockMap(back, geometry);
        ASSERT_TRUE(ReadBlockRecords(work, back));
        frame_starts.push_back(VELFileGetPos(out));
        // The encoding pass reads pixels from the frame at its stride rather than from gathered
        // blocks, yet must code the same symbols that were counted.
        EmitFrameBlocks(back, {frame.data(), false}, EmitMode::encoding, coders, out);
        for (HUFFCODER* h : all)
            HuffInitLasts(h);
        VELFileByteAlign(out);
    }
    // Both frames' records must consume the work file exactly.
    EXPECT_TRUE(VELFileAtEnd(work));
    for (HUFFCODER* h : all) {
        EXPECT_FALSE(HuffFailed(h));
        HuffClose(h);
    }
    EXPECT_EQ(VELFileClose(out), 0);
    EXPECT_EQ(VELFileClose(work), 0);

    const std::vector<uint8_t> bytes = ReadAll(out_name);
    std::remove(out_name.c_str());
    std::remove(work_name.c_str());

    quaver::HuffDecoder decoders[4];
    // The trees occupy the bytes before trees_end and are read with the values HuffStartEncode
    // returned.
    quaver::BitReader trees = quaver::MakeBitReader(bytes.data(), size_t(trees_end));
    std::string error;
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(quaver::HuffReadTree(decoders[c], trees, tree_values[c], error)) << error;

    for (int64_t start : frame_starts) {
        quaver::BitReader bits = quaver::MakeBitReader(bytes.data() + start, bytes.size() - size_t(start));
        for (auto& d : decoders)
            quaver::HuffDecoderInitLasts(d);
        std::vector<uint8_t> picture(16 * 8, 77);
        auto next = [&](int coder) {
            uint16_t s = 0;
            EXPECT_TRUE(quaver::HuffDecodeSymbol(decoders[coder], bits, s));
            return s;
        };
        uint32_t block = 0;
        // Each type symbol gives a run length from kRunTable and a file type. For multi, a first
        // mode bit of 1 means double, otherwise a second bit of 1 means half, and otherwise full.
        while (block < 8) {
            const uint16_t code = next(3);
            const uint32_t n = quaver::kRunTable[quaver::TypeCodeRunIndex(code)];
            ASSERT_LE(n, 8 - block);
            int type = quaver::TypeCodeFileType(code);
            int mode = 0; // 0 full, 1 double, 2 half
            if (type == quaver::kTypeMulti)
                mode = quaver::ReadBit(bits) ? 1 : (quaver::ReadBit(bits) ? 2 : 0);
            for (uint32_t end = block + n; block < end; ++block) {
                uint8_t px[16];
                uint8_t* origin = &picture[(4 * (block / 4)) * 16 + 4 * (block % 4)];
                for (int k = 0; k < 16; ++k)
                    px[k] = origin[(k / 4) * 16 + k % 4];
                if (type == quaver::kTypeSolid) {
                    std::memset(px, quaver::TypeCodeColour(code), 16);
                } else if (type == quaver::kTypeMono) {
                    // The low byte of the colour pair is the clear-bit colour and the high byte
                    // the set-bit colour.
                    const uint16_t colours = next(1), mask = next(0);
                    for (int k = 0; k < 16; ++k)
                        px[k] = uint8_t((mask >> k) & 1 ? colours >> 8 : colours);
                } else if (type == quaver::kTypeMulti && mode == 0) {
                    for (int row = 0; row < 4; ++row) {
                        // Each row's right pair arrives before its left pair, and each pair holds
                        // its first pixel in the low byte.
                        const uint16_t right = next(2), left = next(2);
                        px[4 * row] = uint8_t(left), px[4 * row + 1] = uint8_t(left >> 8);
                        px[4 * row + 2] = uint8_t(right), px[4 * row + 3] = uint8_t(right >> 8);
                    }
                } else if (type == quaver::kTypeMulti && mode == 1) {
                    const uint16_t top = next(2), bottom = next(2);
                    for (int k = 0; k < 16; ++k) {
                        const uint16_t cells = k < 8 ? top : bottom;
                        px[k] = uint8_t((k % 4) < 2 ? cells : cells >> 8);
                    }
                } else if (type == quaver::kTypeMulti) {
                    uint16_t w[4];
                    // Pairs arrive top-right, top-left, bottom-right, bottom-left, so w[i] ends up
                    // holding cells 2i (low byte) and 2i + 1 (high byte).
                    w[1] = next(2), w[0] = next(2), w[3] = next(2), w[2] = next(2);
                    for (int k = 0; k < 16; ++k) {
                        const int cell = (k < 8 ? 0 : 4) + k % 4;
                        px[k] = uint8_t(w[cell / 2] >> (8 * (cell % 2)));
                    }
                }
                for (int k = 0; k < 16; ++k)
                    origin[(k / 4) * 16 + k % 4] = px[k];
            }
        }
        // The reader must not run past the bytes, and both frames must rebuild the picture the
        // encoder expected.
        EXPECT_FALSE(bits.overrun);
        EXPECT_EQ(picture, expected);
    }
}

} // namespace
