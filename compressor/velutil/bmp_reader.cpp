// 8-bit BMP reader. Layout: 14-byte file header ("BM", size, reserved, pixel offset),
// then an info header (12-byte OS/2 core header or 40+ byte Windows header), the palette
// (3 or 4 bytes per entry, blue green red order) and rows padded to 4 bytes, bottom-up
// unless the height is negative.
#include "compressor/velutil/bmp_reader.h"
#include "compressor/velutil/reader_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

uint32_t u16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

bool bmp_decode(const uint8_t* data, size_t size, BmpPicture* out, std::string* error, bool header_only) {
    if (size < 26) return FailWith(error, "too short for a BMP file");
    if (data[0] != 'B' || data[1] != 'M') return FailWith(error, "not a BMP file");
    uint32_t pixel_offset = u32(data + 10);
    uint32_t info_size = u32(data + 14);
    int64_t width, height;
    uint32_t bpp, compression = 0, colours = 0;
    size_t entry_size;
    if (info_size == 12) {
        width = u16(data + 18);
        height = static_cast<int16_t>(u16(data + 20));
        bpp = u16(data + 24);
        entry_size = 3;
    } else if (info_size >= 40 && info_size <= 1024) {
        if (size < 14 + static_cast<size_t>(info_size)) return FailWith(error, "truncated header");
        width = static_cast<int32_t>(u32(data + 18));
        height = static_cast<int32_t>(u32(data + 22));
        bpp = u16(data + 28);
        compression = u32(data + 30);
        colours = u32(data + 46);
        entry_size = 4;
    } else {
        return FailWith(error, "unknown BMP header");
    }
    bool top_down = height < 0;
    if (top_down) height = -height;
    if (bpp != 8) return FailWith(error, "not an 8-bit palettised picture");
    if (compression != 0) return FailWith(error, "compressed BMP files are not supported");
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        width * height > kMaxPicturePixels)
        return FailWith(error, "bad picture size");
    if (colours == 0 || colours > 256) colours = 256;
    size_t palette_at = 14 + info_size;
    // Some writers store fewer entries than they declare; read what lies before the pixels.
    size_t room = pixel_offset > palette_at ? (pixel_offset - palette_at) / entry_size : 0;
    if (room < colours) colours = static_cast<uint32_t>(room);
    if (palette_at + colours * entry_size > size) return FailWith(error, "truncated palette");
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    std::memset(out->palette, 0, sizeof out->palette);
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* e = data + palette_at + i * entry_size;
        out->palette[i * 3 + 0] = e[2];
        out->palette[i * 3 + 1] = e[1];
        out->palette[i * 3 + 2] = e[0];
    }
    size_t stride = (static_cast<size_t>(width) + 3) & ~size_t(3);
    if (pixel_offset < palette_at || pixel_offset > size ||
        (size - pixel_offset) / stride < static_cast<size_t>(height) - 1 ||
        size - pixel_offset < stride * (static_cast<size_t>(height) - 1) + static_cast<size_t>(width))
        return FailWith(error, "truncated pixel data");
    if (header_only) return true;
    out->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y) {
        int64_t src_row = top_down ? y : height - 1 - y;
        std::memcpy(out->pixels.data() + y * width, data + pixel_offset + src_row * stride,
                    static_cast<size_t>(width));
    }
    return true;
}

bool bmp_load(const char* path, BmpPicture* out, std::string* error, bool header_only) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        if (error) *error = std::string("cannot open the file (") + std::strerror(errno) + ")";
        return false;
    }
    std::vector<uint8_t> data;
    // The header check needs the whole pixel area too (its size is validated), so read all:
    // in one read of the file's size where it is known (a series reads hundreds of these), then
    // whatever follows, should the file have grown.
    struct stat info {};
    if (fstat(fileno(f), &info) == 0 && info.st_size > 0 && info.st_size <= (off_t(1) << 30)) {
        data.resize(size_t(info.st_size));
        data.resize(std::fread(data.data(), 1, data.size(), f));
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > (size_t(1) << 30)) {
            std::fclose(f);
            return FailWith(error, "file too large");
        }
    }
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return FailWith(error, "read error");
    return bmp_decode(data.data(), data.size(), out, error, header_only);
}
