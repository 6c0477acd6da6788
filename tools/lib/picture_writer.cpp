/*
 * Encodes top-down RGB pixel vectors into picture files held in memory. The BMP and TGA writers
 * build their headers byte by byte with the little-endian put16 and put32 helpers, then store
 * pixels as blue, green, red, bottom row first except for top-origin run-length TGA; the indexed
 * forms first reduce the picture to a table of its distinct colours with colour_table. PNG goes
 * through encode_png_rgb and JPEG through stb_image_write, both reading the Rgb vector as one
 * packed byte array.
 */
#include "tools/lib/picture_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/png_writer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// The writers take an Rgb array as packed red, green, blue bytes.
static_assert(sizeof(Rgb) == 3);

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    // Low half first, keeping the whole value little-endian.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_rows_bottom_up(std::vector<uint8_t>& b, int width, int height, const std::vector<Rgb>& top_down,
                        int row_size) {
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            // y runs from the last row up, the bottom-up order the uncompressed BMP and TGA
            // writers use.
            const Rgb& p = top_down[static_cast<size_t>(y) * width + x];
            b.push_back(p.b);
            b.push_back(p.g);
            b.push_back(p.r);
        }
        // Zero bytes fill each row out to row_size; for TGA row_size is 3 * width, so nothing is
        // added.
        for (int pad = 3 * width; pad < row_size; ++pad)
            b.push_back(0);
    }
}

// The picture's distinct colours in order of first appearance, and each pixel's index among them.
std::vector<Rgb> colour_table(const std::vector<Rgb>& pixels, std::vector<uint8_t>& indices) {
    std::vector<Rgb> table;
    for (const Rgb& p : pixels) {
        auto same = [&](const Rgb& q) { return q.r == p.r && q.g == p.g && q.b == p.b; };
        // A linear search per pixel, so the cost grows with pixels times distinct colours; indices
        // is appended to, so callers pass it empty.
        auto at = std::find_if(table.begin(), table.end(), same);
        if (at == table.end()) {
            table.push_back(p);
            at = table.end() - 1;
        }
        indices.push_back(static_cast<uint8_t>(at - table.begin()));
    }
    return table;
}

bool same_rgb(const Rgb& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

std::vector<uint8_t> bmp_24(int width, int height, const std::vector<Rgb>& top_down) {
    // Rows round up to a multiple of 4 bytes: a width of 3 needs 9 bytes and gets 12.
    const int row_size = (3 * width + 3) / 4 * 4;
    const uint32_t data_size = static_cast<uint32_t>(row_size) * height;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header; the file size and the pixel
    // offset both count from it.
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
    // Image type 2 at byte 2; zero colour-map fields and x, y origins fill the rest of the 12
    // bytes before width.
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, static_cast<uint32_t>(width));
    put16(b, static_cast<uint32_t>(height));
    b.push_back(24);
    // Descriptor 0: no alpha bits and a bottom-left origin.
    b.push_back(0);
    put_rows_bottom_up(b, width, height, top_down, 3 * width);
    return b;
}

std::vector<uint8_t> bmp_8(int width, int height, const std::vector<Rgb>& top_down) {
    std::vector<uint8_t> indices;
    const std::vector<Rgb> table = colour_table(top_down, indices);
    const int row_size = (width + 3) / 4 * 4;
    const uint32_t table_size = 4 * static_cast<uint32_t>(table.size());
    const uint32_t data_size = static_cast<uint32_t>(row_size) * height;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, 54 + table_size + data_size);
    put32(b, 0);
    // Pixel data starts after the colour table, each entry 4 bytes: blue, green, red and a zero.
    put32(b, 54 + table_size);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    put32(b, data_size);
    put32(b, 2835);
    put32(b, 2835);
    // Colours used is set to the table's size so readers take only that many entries.
    put32(b, static_cast<uint32_t>(table.size()));
    put32(b, 0);
    for (const Rgb& c : table) {
        b.insert(b.end(), {c.b, c.g, c.r, 0});
    }
    for (int y = height - 1; y >= 0; --y) {
        // One index byte per pixel, then zeros out to row_size: width 3 gives rows of 4 bytes.
        for (int x = 0; x < row_size; ++x)
            b.push_back(x < width ? indices[static_cast<size_t>(y) * width + x] : 0);
    }
    return b;
}

std::vector<uint8_t> tga_8_mapped(int width, int height, const std::vector<Rgb>& top_down) {
    std::vector<uint8_t> indices;
    const std::vector<Rgb> table = colour_table(top_down, indices);
    // Id length 0, colour-map type 1, image type 1, then first map entry 0 as two bytes; the map
    // length and 24-bit entry size follow.
    std::vector<uint8_t> b = {0, 1, 1, 0, 0};
    put16(b, static_cast<uint32_t>(table.size()));
    b.push_back(24);
    put16(b, 0);
    put16(b, 0);
    put16(b, static_cast<uint32_t>(width));
    put16(b, static_cast<uint32_t>(height));
    b.push_back(8);
    b.push_back(0);
    // Map entries are 3 bytes each in blue, green, red order, matching the 24-bit entry size.
    for (const Rgb& c : table)
        b.insert(b.end(), {c.b, c.g, c.r});
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            b.push_back(indices[static_cast<size_t>(y) * width + x]);
    return b;
}

std::vector<uint8_t> tga_24_rle(int width, int height, const std::vector<Rgb>& top_down, bool top_row_first) {
    std::vector<uint8_t> b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, static_cast<uint32_t>(width));
    put16(b, static_cast<uint32_t>(height));
    b.push_back(24);
    // Bit 5 of the descriptor marks a top-left origin, and the row order below follows the same
    // flag.
    b.push_back(top_row_first ? 0x20 : 0);
    for (int i = 0; i < height; ++i) {
        const Rgb* row = &top_down[static_cast<size_t>(top_row_first ? i : height - 1 - i) * width];
        // Runs of up to 128 equal pixels; single pixels as raw packets of one.
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 128 && same_rgb(row[x + run], row[x]))
                ++run;
            // A header of 0x80 | (run - 1) repeats the one pixel after it run times, and 0 is a
            // raw packet of one pixel. Example: five equal pixels give 0x84 and one triple; 128 is
            // the most a 7-bit count holds. Runs never cross a row end.
            b.push_back(static_cast<uint8_t>(run > 1 ? 0x80 | (run - 1) : 0));
            b.insert(b.end(), {row[x].b, row[x].g, row[x].r});
            x += run;
        }
    }
    return b;
}

std::vector<uint8_t> png_rgb(int width, int height, const std::vector<Rgb>& top_down) {
    std::vector<uint8_t> out;
    std::string error;
    // The stride is width * 3 since Rgb is packed, so &top_down[0].r reads the vector as one byte
    // array.
    encode_png_rgb(width, height, &top_down[0].r, static_cast<size_t>(width) * 3, out, error);
    return out;
}

std::vector<uint8_t> jpeg_rgb(int width, int height, const std::vector<Rgb>& top_down, int quality) {
    std::vector<uint8_t> out;
    // stb calls this with each piece of encoded output; context is &out, so the pieces append in
    // order.
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    stbi_write_jpg_to_func(append, &out, width, height, 3, &top_down[0].r, quality);
    return out;
}
