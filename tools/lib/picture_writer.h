// Small pictures in memory, for fixtures and samples: uncompressed 24-bit BMP
// and TGA, and the forms map pictures also come in (8-bit BMP, colour-mapped
// and run-length TGA, PNG, JPEG). Pixels are given top row first as red,
// green, blue triples; each writer stores them in its format's own order.
#pragma once

#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

// BITMAPFILEHEADER + BITMAPINFOHEADER (54 bytes), rows padded to 4 bytes.
std::vector<uint8_t> bmp_24(int width, int height, const std::vector<Rgb>& top_down);
// 18-byte header, image type 2, 24 bits, origin bottom-left, no id field.
std::vector<uint8_t> tga_24(int width, int height, const std::vector<Rgb>& top_down);

// 8 bits per pixel with a colour table of the picture's distinct colours (at
// most 256), rows bottom first, padded to 4 bytes.
std::vector<uint8_t> bmp_8(int width, int height, const std::vector<Rgb>& top_down);
// Image type 1: 8-bit indices into a 24-bit colour map of the distinct colours, origin bottom-left.
std::vector<uint8_t> tga_8_mapped(int width, int height, const std::vector<Rgb>& top_down);
// Image type 10: run-length 24-bit true colour, runs within a row; origin
// top-left (descriptor bit 5) when top_row_first, else bottom-left.
std::vector<uint8_t> tga_24_rle(int width, int height, const std::vector<Rgb>& top_down, bool top_row_first);
// 8-bit RGB PNG.
std::vector<uint8_t> png_rgb(int width, int height, const std::vector<Rgb>& top_down);
// Baseline JPEG; quality above 90 keeps the colour planes at full resolution.
std::vector<uint8_t> jpeg_rgb(int width, int height, const std::vector<Rgb>& top_down, int quality);
