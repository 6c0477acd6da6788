// PNG map pictures through libpng, decoded straight into the block. Every
// form is brought to 8-bit blue, green, red: palettes and grey expanded,
// 16-bit samples cut to 8, alpha dropped (a map's colours stay as painted
// under any transparency). No gamma is applied: samples are taken as the file
// holds them, as for the other formats. libpng reports errors by jumping back
// here.
#include <cstdlib>
#include <cstring>
#include <string>

#include <png.h>

#include "converter/driver/checked_alloc.h"
#include "converter/import/picture_decoder_parts.h"

namespace {

struct MemoryRead {
    const uint8_t* bytes;
    size_t size, at;
};

void read_bytes(png_structp png, png_bytep into, png_size_t count) {
    auto* from = static_cast<MemoryRead*>(png_get_io_ptr(png));
    if (count > from->size - from->at) png_error(png, "file cut short");
    std::memcpy(into, from->bytes + from->at, count);
    from->at += count;
}

void on_error(png_structp png, png_const_charp message) {
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    *why = message != nullptr ? message : "damaged";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

} // namespace

// The first chunk of a PNG file is its header: width and height, big-endian,
// at bytes 16 and 20.
bool png_picture_size(const uint8_t* bytes, size_t size, int* width, int* height) {
    if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    };
    if (be32(16) > 0x7FFFFFFF || be32(20) > 0x7FFFFFFF) return false;
    *width = static_cast<int>(be32(16));
    *height = static_cast<int>(be32(20));
    return true;
}

namespace {

// libpng allocates a text chunk's block from its length field before it reads
// the bytes, so a damaged file of a few hundred bytes can ask for gigabytes.
// Every chunk must fit in the file: false when one claims more than is left.
bool png_chunks_fit(const uint8_t* bytes, size_t size) {
    size_t at = 8;
    while (at + 8 <= size) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                                uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
        if (length > size - at - 8) return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    return true;
}

} // namespace

bool decode_png_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why) {
    if (!png_chunks_fit(bytes, size)) {
        *why = "a chunk is longer than the file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, on_error, on_warning);
    if (png == nullptr) {
        *why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Set after the jump point and read after a jump: volatile.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        discard_picture_block(pixels);
        if (why->empty()) *why = "out of memory";
        return false;
    }
    MemoryRead from{bytes, size, 0};
    png_set_read_fn(png, &from, read_bytes);
    // Sizes a TextureImage cannot keep are refused with the header.
    png_set_user_limits(png, 0x3FFF, 0xFFFF);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!decoded_size_allowed(width, height, why) || png_get_rowbytes(png, info) != size_t(width) * 3) {
        if (why->empty()) *why = "unexpected row size";
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Interlaced pictures come in passes over all rows, so every row is given
    // its place in the block at once.
    PictureBlock block = begin_picture_block(width, height);
    pixels = block.pixels;
    rows = static_cast<png_bytep*>(checked_malloc(height * sizeof(png_bytep)));
    for (size_t r = 0; r < height; ++r)
        rows[r] = picture_block_row(block, r);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    finish_picture_block(block, image);
    return true;
}
