/*
 * Tests the encoders of png_writer.h by decoding their output with libpng's simplified reader. The
 * tests check row stride, per-pixel alpha, palette lookup, refusal of bad input, and that
 * write_file_bytes leaves only the target file behind.
 */
#include "common/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

// Reads a PNG from memory with libpng's simplified reader, as 8-bit RGB.
std::vector<std::uint8_t> read_back_rgb(const std::vector<std::uint8_t>& bytes, int& w, int& h) {
    // Setting format to RGB before PNG_IMAGE_SIZE sizes the buffer at width × height × 3. A row
    // stride of 0 in finish_read means packed rows, and palette images are expanded to their
    // colours.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    w = int(image.width);
    h = int(image.height);
    return pixels;
}

TEST(PngWriter, TruecolourKeepsRowOrderAndChannels) {
    // 2 x 2 with a row stride larger than the row: red, green / blue, white.
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 9, 9, 0, 0, 255, 255, 255, 255, 9, 9};
    std::vector<std::uint8_t> out;
    std::string error;
    // A stride of 8 for 6-byte rows makes the two 9s at the end of each row padding, and the
    // decoded pixels must not contain them.
    ASSERT_TRUE(encode_png_rgb(2, 2, rgb, 8, out, error)) << error;
    int w = 0, h = 0;
    auto back = read_back_rgb(out, w, h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(PngWriter, OpacityKeptPerPixel) {
    // 2 x 1: opaque red, fully transparent green.
    const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 0};
    std::vector<std::uint8_t> out;
    std::string error;
    ASSERT_TRUE(encode_png_rgba(2, 1, rgba, 8, out, error)) << error;
    // Offset 25 is the 8-byte signature, the 4-byte chunk length, the 4-byte "IHDR" type, then
    // width 4, height 4 and bit depth 1: 8+4+4+4+4+1.
    EXPECT_EQ(out[25], PNG_COLOR_TYPE_RGB_ALPHA); // colour type byte of IHDR
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, out.data(), out.size()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    // The fully transparent pixel keeps its colour values, 0, 255, 0, rather than being cleared.
    EXPECT_EQ(back, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 0}));
}

TEST(PngWriter, PaletteIndicesMapThroughThePalette) {
    const std::uint8_t indices[] = {0, 1, 2, 1};
    const std::uint8_t palette[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<std::uint8_t> out;
    std::string error;
    // Three palette entries of three bytes each, with an index stride of 2. The indices 0, 1, 2, 1
    // come back as the first, second, third and second colours.
    ASSERT_TRUE(encode_png_indexed(2, 2, indices, 2, palette, 3, out, error)) << error;
    EXPECT_EQ(out[25], PNG_COLOR_TYPE_PALETTE); // colour type byte of IHDR
    int w = 0, h = 0;
    auto back = read_back_rgb(out, w, h);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 40, 50, 60}));
}

TEST(PngWriter, RefusesBadInput) {
    const std::uint8_t indices[] = {0, 5};
    const std::uint8_t palette[] = {0, 0, 0, 1, 1, 1};
    std::vector<std::uint8_t> out;
    std::string error;
    // Index 5 lies beyond the two-entry palette, a palette count of 0 is refused, and so is a
    // width of 0.
    EXPECT_FALSE(encode_png_indexed(2, 1, indices, 2, palette, 2, out, error));
    EXPECT_FALSE(encode_png_indexed(2, 1, indices, 2, palette, 0, out, error));
    EXPECT_FALSE(encode_png_rgb(0, 1, palette, 3, out, error));
}

TEST(PngWriter, FileWriteLeavesNoTemporaryBehind) {
    // The process id in the folder name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("png_writer_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(write_file_bytes((dir / "a.png").string(), {1, 2, 3}, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir / "a.png"), 3u);
    EXPECT_FALSE(write_file_bytes((dir / "missing" / "b.png").string(), {1}, error));
    // The error text names the file that could not be written.
    EXPECT_NE(error.find("b.png"), std::string::npos);
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Exactly one entry remains: neither the good write nor the failed one left another file in
    // the folder.
    EXPECT_EQ(files, 1);
    std::filesystem::remove_all(dir);
}

} // namespace
