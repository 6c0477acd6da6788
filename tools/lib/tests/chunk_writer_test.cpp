/*
 * Checks ChunkWriter's patched lengths and byte offsets in a small nested tree, and the header
 * fields and row order of the 24-bit BMP and TGA writers, by reading bytes at fixed offsets.
 */
#include <gtest/gtest.h>

#include "tools/lib/chunk_writer.h"
#include "tools/lib/picture_writer.h"

namespace {

// Little-endian read matching put_u32.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(ChunkWriter, NestedChunksGetTheirLengthsPatchedWhenClosed) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkObject);
    put_name(w, "ab");
    put_vertices(w, {{1, 2, 3}});
    end_chunk(w);
    put_percent_block(w, kChunkShininess, 300);
    end_chunk(w);

    const std::vector<uint8_t>& b = w.bytes;
    // Main header 6, object 6 + name 3 + vertex chunk (6 + count 2 + one point 12), then the
    // percentage block 6 + (6 + 2): 49 bytes.
    ASSERT_EQ(b.size(), 6u + (6 + 3 + (6 + 2 + 12)) + (6 + 8));
    EXPECT_EQ(b[0] | b[1] << 8, kChunkMain);
    EXPECT_EQ(u32_at(b, 2), b.size());
    EXPECT_EQ(b[6] | b[7] << 8, kChunkObject);
    EXPECT_EQ(u32_at(b, 8), 6u + 3 + 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12]), 3), std::string("ab\0", 3));
    // The vertex chunk starts at 15 (main header 6, object header 6, name 3), so its length is at
    // 17 and its count at 21.
    EXPECT_EQ(u32_at(b, 17), 20u);         // vertex chunk
    EXPECT_EQ(b[21], 1);                   // vertex count, low byte
    EXPECT_EQ(u32_at(b, 23), 0x3F800000u); // 1.0f
    // Percentage block: header, then a 0x0030 sub-chunk of 8 bytes holding 300.
    size_t block = 6 + 29;
    // The block starts at 35, after the main header and the 29-byte object; its length 14 is its
    // header plus the 8-byte sub-chunk.
    EXPECT_EQ(u32_at(b, block + 2), 14u);
    EXPECT_EQ(b[block + 6] | b[block + 7] << 8, kChunkPercentInt);
    EXPECT_EQ(b[block + 12] | b[block + 13] << 8, 300);
    EXPECT_TRUE(w.open.empty());
}

// A 3 x 2 picture: rows of 9 bytes padded to 12, stored bottom row first.
TEST(PictureWriter, BmpAndTgaStoreBottomRowFirstInBlueGreenRedOrder) {
    std::vector<Rgb> top_down = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    std::vector<uint8_t> bmp = bmp_24(3, 2, top_down);
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(u32_at(bmp, 18), 3u);
    EXPECT_EQ(u32_at(bmp, 22), 2u);
    EXPECT_EQ(bmp[28], 24);
    // The first stored pixel is the bottom row's first, {1, 2, 3}, written blue first.
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.begin() + 57), (std::vector<uint8_t>{3, 2, 1}));
    // Byte 66 is 54 + 12, the start of the second stored row, which is the top row beginning with
    // red.
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 66, bmp.begin() + 69), (std::vector<uint8_t>{0, 0, 255}));

    std::vector<uint8_t> tga = tga_24(3, 2, top_down);
    ASSERT_EQ(tga.size(), 18u + 2 * 9);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[12], 3);
    EXPECT_EQ(tga[14], 2);
    EXPECT_EQ(tga[16], 24);
    EXPECT_EQ(std::vector<uint8_t>(tga.begin() + 18, tga.begin() + 21), (std::vector<uint8_t>{3, 2, 1}));
    // TGA rows have no padding, so the top row starts at 18 + 9.
    EXPECT_EQ(std::vector<uint8_t>(tga.begin() + 27, tga.begin() + 30), (std::vector<uint8_t>{0, 0, 255}));
}

} // namespace
