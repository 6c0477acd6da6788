// Pictures in the formats the BMP and TGA readers do not take, each through a
// decoding library kept in Debian: JPEG through libjpeg-turbo, PNG through
// libpng, and the BMP and TGA forms beyond uncompressed 24-bit through
// stb_image (libstb-dev), of which only the BMP and TGA decoders are built.
// The file is read into memory here, so no library opens a path itself.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/path_text.h"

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

// The whole file, or false when it cannot be opened or read or is empty
// (failure says which).
bool read_whole_file(const char* path, uint8_t** bytes, size_t* size, DecoderFailure* failure) {
    RegularFile opened = open_picture_file(path);
    FILE* file = opened.file;
    if (file == nullptr) {
        failure->missing = !opened.not_regular && (errno == ENOENT || errno == ENOTDIR);
        failure->reason = opened.not_regular ? "not a regular file" : std::strerror(errno);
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
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error || length >= kMaxPictureFile || length == 0) {
        failure->reason = read_error    ? "the file cannot be read"
                          : length == 0 ? "the file is empty"
                                        : "the file is larger than any map picture";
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

uint32_t little_endian(const uint8_t* p, int count) {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The fewest bytes a BMP or TGA file of this size can hold its pixels in,
// from the fields stb_image reads: the whole pixel data when it is stored
// uncompressed, and for a run-length TGA one packet (a count byte and one
// pixel) per 128 pixels. 0 where no bound is known.
uint64_t stb_bytes_needed(Format format, const uint8_t* bytes, size_t size, uint64_t width, uint64_t height) {
    if (format == Format::bmp) {
        if (size < 30) return 0;
        const uint32_t info_size = little_endian(bytes + 14, 4);
        const uint32_t bits = info_size == 12 ? little_endian(bytes + 24, 2) : little_endian(bytes + 28, 2);
        const uint32_t compression = info_size == 12 || size < 34 ? 0 : little_endian(bytes + 30, 4);
        // BI_RGB, BI_BITFIELDS and BI_ALPHABITFIELDS store rows as they are.
        if (compression != 0 && compression != 3 && compression != 6) return 0;
        const uint64_t row = (width * bits + 31) / 32 * 4;
        return 14 + uint64_t(info_size) + row * (height - 1) + (width * bits + 7) / 8;
    }
    if (size < 18) return 0;
    const uint64_t pixel_bytes = (uint64_t(bytes[16]) + 7) / 8;
    const uint64_t colour_map =
        bytes[1] != 0 ? uint64_t(little_endian(bytes + 5, 2)) * ((uint64_t(bytes[7]) + 7) / 8) : 0;
    const uint64_t start = 18 + uint64_t(bytes[0]) + colour_map;
    switch (bytes[2]) {
    case 1:
    case 2:
    case 3:
        return start + width * height * pixel_bytes;
    case 9:
    case 10:
    case 11:
        return start + (width * height + 127) / 128 * (1 + pixel_bytes);
    default:
        return 0;
    }
}

// stb_image gives the picture top row first as red, green, blue.
bool decode_stb_picture(Format format, const uint8_t* bytes, size_t size, TextureImage* image,
                        std::string* why) {
    int width = 0, height = 0, channels = 0;
    if (!stb_picture_size(bytes, size, &width, &height)) {
        *why = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "not a picture";
        return false;
    }
    if (!decoded_size_allowed(width, height, why)) {
        return false;
    }
    const uint64_t needed = stb_bytes_needed(format, bytes, size, uint64_t(width), uint64_t(height));
    if (size < needed) {
        *why = "cut short (" + std::to_string(size) + " of " + std::to_string(needed) + " bytes)";
        return false;
    }
    stbi_uc* rgb = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 3);
    if (rgb == nullptr) {
        *why = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "not a picture";
        return false;
    }
    if (!decoded_size_allowed(width, height, why)) {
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

bool decoded_size_allowed(unsigned long long width, unsigned long long height, std::string* why) {
    if (width > kMaxPictureWidth || height > 0xFFFF ||
        !picture_size_supported(unsigned(width), unsigned(height))) {
        *why = std::to_string(width) + " x " + std::to_string(height) +
               " pixels (a map picture is 1 to 16383 pixels wide and 1 to 65535 high)";
        return false;
    }
    if (width * height > kMaxDecodedPixels) {
        *why = std::to_string(width) + " x " + std::to_string(height) +
               " pixels, more than any map picture has (at most " + std::to_string(kMaxDecodedPixels) + ")";
        return false;
    }
    return true;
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

const char* decode_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why) {
    const Format format = format_of(bytes, size);
    std::string reason;
    bool decoded = false;
    switch (format) {
    case Format::jpeg:
        decoded = decode_jpeg_picture(bytes, size, image, &reason);
        break;
    case Format::png:
        decoded = decode_png_picture(bytes, size, image, &reason);
        break;
    case Format::bmp:
    case Format::tga:
        decoded = decode_stb_picture(format, bytes, size, image, &reason);
        break;
    }
    if (!decoded && why != nullptr) {
        // TGA has no signature: any file the other formats do not claim ends
        // there, so a file whose header is no TGA header either is called
        // what it is rather than a damaged TGA.
        int width = 0, height = 0;
        const bool unknown = format == Format::tga && !stb_picture_size(bytes, size, &width, &height);
        *why = unknown ? ": no BMP, TGA, JPEG or PNG picture (" + reason + ")"
                       : std::string(" as ") + format_name(format) + ": " + reason;
    }
    return decoded ? format_name(format) : nullptr;
}

const char* load_picture_by_decoder(const char* path, TextureImage* image, DecoderFailure* failure) {
    DecoderFailure ignored;
    if (failure == nullptr) {
        failure = &ignored;
    }
    *failure = DecoderFailure{};
    const std::string name = path_name_part(path);
    uint8_t* bytes;
    size_t size;
    if (!read_whole_file(path, &bytes, &size, failure)) {
        failure->reason = "could not read " + name + ": " + failure->reason;
        return nullptr;
    }
    std::string why;
    const char* format = decode_picture(bytes, size, image, &why);
    std::free(bytes);
    if (format == nullptr) {
        failure->reason = "could not read " + name + why;
    }
    return format;
}
