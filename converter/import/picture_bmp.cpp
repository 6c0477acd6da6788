// Uncompressed 24-bit BMP. Header fields used: the pixel-data offset (10,
// 32 bits), the low 16 bits of the width (18), the height (22, 32 bits signed:
// negative for a picture stored top row first) and the bit count (28, low
// byte). Rows are padded to a multiple of four bytes. The block always holds
// the bottom row first.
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

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Turns a block of rows stored top first into bottom first.
void reverse_rows(uint8_t* pixels, size_t row_bytes, size_t rows) {
    for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + top * row_bytes;
        uint8_t* b = pixels + bottom * row_bytes;
        for (size_t i = 0; i < row_bytes; ++i) {
            uint8_t swap = a[i];
            a[i] = b[i];
            b[i] = swap;
        }
    }
}

} // namespace

PictureRead read_bmp_picture(const char* path, TextureImage* image) {
    RegularFile opened = open_picture_file(path);
    FILE* file = opened.file;
    if (opened.not_regular) {
        say_picture_refused(path, "is not a regular file");
        return PictureRead::refused;
    }
    if (!file) {
        console_print("BMP not found ");
        return PictureRead::not_found;
    }
    uint8_t header[kBmpHeaderSize] = {};
    read_picture_bytes(file, header, kBmpHeaderSize);
    unsigned width = read_u16(header + 18), height = read_u16(header + 22);
    // A negative height marks rows stored top first; its size is the magnitude.
    int32_t signed_height = int32_t(read_u32(header + 22));
    bool top_down = signed_height < 0;
    if (top_down) height = signed_height < -0xFFFF ? 0 : unsigned(-signed_height);
    if (header[28] != 24 || !picture_size_supported(width, height)) {
        std::fclose(file);
        console_print("unknown BMP format ");
        return PictureRead::unknown_format;
    }

    // Writers with the longer info headers put the pixels further on; an offset
    // inside the 54-byte header is taken as pointing right after it.
    uint32_t pixel_offset = read_u32(header + 10);
    uint64_t pixels_start = pixel_offset > kBmpHeaderSize ? pixel_offset : kBmpHeaderSize;
    size_t row_bytes = size_t(width) * 3;
    // Whole four-byte units: each stored row is read with its padding, which
    // lands where the next row goes and is overwritten by it. The block has
    // room for the last row's padding.
    size_t stored_row = (row_bytes / 4 + (row_bytes % 4 != 0 ? 1 : 0)) * 4;
    // The last row's padding may be missing: some writers leave it out.
    if (picture_file_cut_short(path, opened.size,
                               pixels_start + uint64_t(stored_row) * (height - 1) + row_bytes)) {
        std::fclose(file);
        return PictureRead::refused;
    }
    if (pixel_offset > kBmpHeaderSize) std::fseek(file, long(pixel_offset), SEEK_SET);

    size_t size = size_t(width) * height * 4;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(size));
    size_t filled = 0; // bytes of pixel data (padding excluded) at the start of the block
    for (size_t row = 0; row < height; ++row) {
        size_t at = row * row_bytes;
        size_t want = stored_row < size - at ? stored_row : size - at;
        size_t got = read_picture_bytes(file, pixels + at, want);
        filled = at + (got < row_bytes ? got : row_bytes);
        if (got < want) break;
    }
    std::fclose(file);
    // The file shrank since it was measured: what it did not supply is zero.
    std::memset(pixels + filled, 0, size - filled);

    image->pixels = pixels;
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    image->row_stride = uint16_t(row_bytes);
    expand_to_32bit(image);
    if (top_down) reverse_rows(pixels, image->row_stride, height);
    return PictureRead::loaded;
}

bool load_bmp(const char* path, TextureImage* image) {
    return read_bmp_picture(path, image) == PictureRead::loaded;
}
