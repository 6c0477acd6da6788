// Uncompressed 24-bit BMP and TGA pictures in memory, for fixtures and samples.
// Pixels are given top row first as red, green, blue triples; the writers
// store them bottom row first in blue, green, red order as both formats do.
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
