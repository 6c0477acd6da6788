// Uncompressed true-colour TGA (image type 2) with 24 bits per pixel. Header:
// identification length at 0, image type at 2, width at 12, height at 14, bits
// per pixel at 16; 18 bytes, then the identification field, then the pixels.
// The origin bits and colour map description are not interpreted, so rows are
// taken as stored, bottom row first.
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/picture_file.h"
#include "converter/import/pictures.h"

namespace {

constexpr size_t kTgaHeaderSize = 18;

unsigned read_u16(const uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

} // namespace

PictureRead read_tga_picture(const char* path, TextureImage* image) {
    RegularFile opened = open_picture_file(path);
    FILE* file = opened.file;
    if (opened.not_regular) {
        say_picture_refused(path, "is not a regular file");
        return PictureRead::refused;
    }
    if (!file) {
        console_print("TGA not found ");
        return PictureRead::not_found;
    }
    uint8_t header[kTgaHeaderSize] = {};
    read_picture_bytes(file, header, kTgaHeaderSize);
    unsigned width = read_u16(header + 12), height = read_u16(header + 14);
    if (header[2] != 2 || header[16] != 24 || !picture_size_supported(width, height)) {
        std::fclose(file);
        console_print("unknown TGA format ");
        return PictureRead::unknown_format;
    }

    if (picture_file_cut_short(path, opened.size,
                               kTgaHeaderSize + header[0] + uint64_t(width) * height * 3)) {
        std::fclose(file);
        return PictureRead::refused;
    }
    size_t size = size_t(width) * height * 4;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(size));
    if (header[0] != 0) std::fseek(file, long(header[0]), SEEK_CUR);
    size_t got = read_picture_bytes(file, pixels, size_t(width) * height * 3);
    std::fclose(file);
    // The file shrank since it was measured: what it did not supply is zero.
    std::memset(pixels + got, 0, size - got);

    image->pixels = pixels;
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    image->row_stride = uint16_t(width * 3);
    expand_to_32bit(image);
    return PictureRead::loaded;
}

bool load_tga(const char* path, TextureImage* image) {
    return read_tga_picture(path, image) == PictureRead::loaded;
}
