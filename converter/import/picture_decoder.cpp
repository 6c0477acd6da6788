// Pictures in the formats the BMP and TGA readers do not take, decoded with
// stb_image (Debian's libstb-dev). Only the decoders for the formats map
// pictures come in are built: JPEG, PNG, BMP and TGA. The file is read into
// memory here, so the library never opens a path itself.
#include <cstdlib>
#include <cstring>

#include "converter/driver/checked_alloc.h"
#include "converter/import/picture_file.h"
#include "converter/import/pictures.h"

#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// A TextureImage holds at most 16383 x 65535 pixels; a header promising more
// is turned down before any pixel memory is asked for.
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

// The whole file, or false when it cannot be opened or read. A picture file
// larger than this is no map picture (and the decoder takes sizes as int).
constexpr size_t kMaxPictureFile = size_t(1) << 30;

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

// The decoder tries the formats in this order (JPEG, PNG, BMP, then TGA,
// which has no signature), and so does the name given to what it read.
const char* format_name(const uint8_t* bytes, size_t size) {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return "JPEG";
    }
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) == 0) {
        return "PNG";
    }
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return "BMP";
    }
    return "TGA";
}

} // namespace

bool decoded_picture_size(const uint8_t* bytes, size_t size, int* width, int* height) {
    int channels = 0;
    return size > 0 && size < kMaxPictureFile &&
           stbi_info_from_memory(bytes, static_cast<int>(size), width, height, &channels) != 0;
}

const char* decode_picture(const uint8_t* bytes, size_t size, TextureImage* image) {
    int width = 0, height = 0, channels = 0;
    if (!decoded_picture_size(bytes, size, &width, &height) ||
        !picture_size_supported(unsigned(width), unsigned(height)) || height > 0xFFFF) {
        return nullptr;
    }
    stbi_uc* rgb = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 3);
    if (rgb == nullptr || !picture_size_supported(unsigned(width), unsigned(height)) || height > 0xFFFF) {
        stbi_image_free(rgb);
        return nullptr;
    }

    // The decoder gives the top row first as red, green, blue; lay the rows
    // out as a 24-bit file holds them (bottom row first, blue, green, red) and
    // widen them exactly as the readers do. The rest of the block is zero, as
    // the readers leave it.
    const size_t w = size_t(width), h = size_t(height);
    const size_t block = w * h * 4;
    uint8_t* pixels = static_cast<uint8_t*>(checked_malloc(block));
    for (size_t row = 0; row < h; ++row) {
        const stbi_uc* from = rgb + (h - 1 - row) * w * 3;
        uint8_t* to = pixels + row * w * 3;
        for (size_t x = 0; x < w; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    std::memset(pixels + w * h * 3, 0, block - w * h * 3);
    stbi_image_free(rgb);

    image->pixels = pixels;
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    image->row_stride = uint16_t(w * 3);
    expand_to_32bit(image);
    return format_name(bytes, size);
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
