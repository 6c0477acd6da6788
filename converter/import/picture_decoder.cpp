// Pictures in the formats the BMP and TGA readers do not take, each through a
// decoding library kept in Debian: JPEG through libjpeg-turbo, PNG through
// libpng, and the BMP and TGA forms beyond uncompressed 24-bit through
// stb_image (libstb-dev), of which only the BMP and TGA decoders are built.
// The file is read into memory here, so no library opens a path itself.
#include <cstdlib>
#include <cstring>

#include "converter/driver/checked_alloc.h"
#include "converter/import/picture_decoder_parts.h"
#include "converter/import/picture_file.h"
#include "converter/import/pictures.h"

// stb_image's blocks start cleared: a picture whose data runs short then
// reads the same on every run instead of showing whatever memory held.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65535
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// A picture file larger than this is no map picture (and stb_image takes
// sizes as int).
constexpr size_t kMaxPictureFile = size_t(1) << 30;

// The whole file, or false when it cannot be opened or read or is empty.
bool read_whole_file(const char* path, uint8_t** bytes, size_t* size) {
    FILE* file = open_picture_file(path);
    if (file == nullptr) {
        return false;
    }
    size_t capacity = 1 << 16, length = 0;
    uint8_t* data = static_cast<uint8_t*>(checked_malloc(capacity));
    for (;;) {
        length += read_picture_bytes(file, data + length, capacity - length);
        if (length < capacity || capacity >= kMaxPictureFile) {
            break;
        }
        capacity *= 2;
        data = static_cast<uint8_t*>(checked_realloc(data, capacity));
    }
    const bool failed = std::ferror(file) != 0 || length >= kMaxPictureFile;
    std::fclose(file);
    if (failed || length == 0) {
        std::free(data);
        return false;
    }
    *bytes = data;
    *size = length;
    return true;
}

enum class Format { jpeg, png, bmp, tga };

// By signature; TGA has none and takes what is left.
Format format_of(const uint8_t* bytes, size_t size) {
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return Format::jpeg;
    }
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) == 0) {
        return Format::png;
    }
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return Format::bmp;
    }
    return Format::tga;
}

const char* format_name(Format format) {
    switch (format) {
    case Format::jpeg:
        return "JPEG";
    case Format::png:
        return "PNG";
    case Format::bmp:
        return "BMP";
    case Format::tga:
        break;
    }
    return "TGA";
}

bool stb_picture_size(const uint8_t* bytes, size_t size, int* width, int* height) {
    int channels = 0;
    return size < kMaxPictureFile &&
           stbi_info_from_memory(bytes, static_cast<int>(size), width, height, &channels) != 0;
}

// stb_image gives the picture top row first as red, green, blue.
bool decode_stb_picture(const uint8_t* bytes, size_t size, TextureImage* image) {
    int width = 0, height = 0, channels = 0;
    if (!stb_picture_size(bytes, size, &width, &height) || !decoded_size_supported(width, height)) {
        return false;
    }
    stbi_uc* rgb = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 3);
    if (rgb == nullptr || !decoded_size_supported(width, height)) {
        stbi_image_free(rgb);
        return false;
    }
    PictureBlock block = begin_picture_block(size_t(width), size_t(height));
    for (size_t r = 0; r < block.height; ++r) {
        const stbi_uc* from = rgb + r * block.width * 3;
        uint8_t* to = picture_block_row(block, r);
        for (size_t x = 0; x < block.width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    stbi_image_free(rgb);
    finish_picture_block(block, image);
    return true;
}

} // namespace

bool decoded_size_supported(unsigned long long width, unsigned long long height) {
    return width <= kMaxPictureWidth && height <= 0xFFFF &&
           picture_size_supported(unsigned(width), unsigned(height));
}

PictureBlock begin_picture_block(size_t width, size_t height) {
    return PictureBlock{static_cast<uint8_t*>(checked_malloc(width * height * 4)), width, height};
}

void finish_picture_block(PictureBlock& block, TextureImage* image) {
    const size_t packed = block.width * block.height * 3;
    std::memset(block.pixels + packed, 0, block.width * block.height * 4 - packed);
    image->pixels = block.pixels;
    image->width = uint16_t(block.width);
    image->height = uint16_t(block.height);
    image->row_stride = uint16_t(block.width * 3);
    expand_to_32bit(image);
    block.pixels = nullptr;
}

void discard_picture_block(uint8_t* pixels) {
    std::free(pixels);
}

bool decoded_picture_size(const uint8_t* bytes, size_t size, int* width, int* height) {
    switch (format_of(bytes, size)) {
    case Format::jpeg:
        return jpeg_picture_size(bytes, size, width, height);
    case Format::png:
        return png_picture_size(bytes, size, width, height);
    case Format::bmp:
    case Format::tga:
        break;
    }
    return stb_picture_size(bytes, size, width, height);
}

const char* decode_picture(const uint8_t* bytes, size_t size, TextureImage* image) {
    const Format format = format_of(bytes, size);
    bool decoded = false;
    switch (format) {
    case Format::jpeg:
        decoded = decode_jpeg_picture(bytes, size, image);
        break;
    case Format::png:
        decoded = decode_png_picture(bytes, size, image);
        break;
    case Format::bmp:
    case Format::tga:
        decoded = decode_stb_picture(bytes, size, image);
        break;
    }
    return decoded ? format_name(format) : nullptr;
}

const char* load_picture_by_decoder(const char* path, TextureImage* image) {
    uint8_t* bytes;
    size_t size;
    if (!read_whole_file(path, &bytes, &size)) {
        return nullptr;
    }
    const char* format = decode_picture(bytes, size, image);
    std::free(bytes);
    return format;
}
