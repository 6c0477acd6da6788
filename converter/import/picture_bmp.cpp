// Uncompressed 24-bit BMP. Only three header fields are used: the low 16 bits
// of the width (offset 18) and of the height (offset 22) and the bit count
// (offset 28, low byte). Pixel rows follow the 54-byte header directly, bottom
// row first, each padded to a multiple of four bytes.
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/picture_file.h"
#include "converter/import/pictures.h"

namespace {

constexpr size_t kBmpHeaderSize = 54;

unsigned read_u16(const uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

} // namespace

bool load_bmp(const char* path, TextureImage* image) {
    FILE* file = open_picture_file(path);
    if (!file) {
        console_print("BMP not found ");
        return false;
    }
    uint8_t header[kBmpHeaderSize] = {};
    read_picture_bytes(file, header, kBmpHeaderSize);
    unsigned width = read_u16(header + 18), height = read_u16(header + 22);
    if (header[28] != 24 || !picture_size_supported(width, height)) {
        std::fclose(file);
        console_print("unknown BMP format ");
        return false;
    }

    size_t size = size_t(width) * height * 4;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(size));
    size_t row_bytes = size_t(width) * 3;
    // Whole four-byte units: each stored row is read with its padding, which
    // lands where the next row goes and is overwritten by it. The block has
    // room for the last row's padding.
    size_t stored_row = (row_bytes / 4 + (row_bytes % 4 != 0 ? 1 : 0)) * 4;
    size_t filled = 0; // bytes of pixel data (padding excluded) at the start of the block
    for (size_t row = 0; row < height; ++row) {
        size_t at = row * row_bytes;
        size_t want = stored_row < size - at ? stored_row : size - at;
        size_t got = read_picture_bytes(file, pixels + at, want);
        filled = at + (got < row_bytes ? got : row_bytes);
        if (got < want) break;
    }
    std::fclose(file);
    // A short file: what it did not supply is zero (padding of the last full row included).
    std::memset(pixels + filled, 0, size - filled);

    image->pixels = pixels;
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    image->row_stride = uint16_t(row_bytes);
    expand_to_32bit(image);
    return true;
}
