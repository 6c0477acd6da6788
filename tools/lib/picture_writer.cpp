#include "tools/lib/picture_writer.h"

#include <cstddef>

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_rows_bottom_up(std::vector<uint8_t>& b, int width, int height, const std::vector<Rgb>& top_down,
                        int row_size) {
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& p = top_down[static_cast<size_t>(y) * width + x];
            b.push_back(p.b);
            b.push_back(p.g);
            b.push_back(p.r);
        }
        for (int pad = 3 * width; pad < row_size; ++pad)
            b.push_back(0);
    }
}

} // namespace

std::vector<uint8_t> bmp_24(int width, int height, const std::vector<Rgb>& top_down) {
    const int row_size = (3 * width + 3) / 4 * 4;
    const uint32_t data_size = static_cast<uint32_t>(row_size) * height;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, 54 + data_size);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0); // no compression
    put32(b, data_size);
    put32(b, 2835); // 72 dpi
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    put_rows_bottom_up(b, width, height, top_down, row_size);
    return b;
}

std::vector<uint8_t> tga_24(int width, int height, const std::vector<Rgb>& top_down) {
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, static_cast<uint32_t>(width));
    put16(b, static_cast<uint32_t>(height));
    b.push_back(24);
    b.push_back(0);
    put_rows_bottom_up(b, width, height, top_down, 3 * width);
    return b;
}
