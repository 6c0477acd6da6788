/*
 * Encodes 8-bit pictures as PNG bytes in memory through libpng, and writes byte buffers to disk
 * through a temporary file that is renamed over the target. The three public encoders check their
 * own inputs, then share one encode routine. That routine sends libpng's output into a byte vector
 * through a write callback, and catches libpng failures with setjmp. The error callback stores
 * libpng's message in a string that encode then reports. write_file_bytes does not depend on the
 * encoders.
 */
#include "common/png_writer.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The I/O pointer handed to libpng; sink_write recovers it to append each chunk libpng produces to
// the caller's vector.
struct PngSink {
    std::vector<std::uint8_t>* out;
};

void sink_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

// Output stays in memory, so there is nothing to flush.
void sink_flush(png_structp) {}

// libpng reports errors through longjmp; the message is kept here before the jump.
void on_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the encoding.
void on_warning(png_structp, png_const_charp) {}

// One encoder for every kind: `colour_type` PNG_COLOR_TYPE_RGB, _RGB_ALPHA or _PALETTE.
bool encode(int width, int height, const std::uint8_t* rows, std::size_t stride, int colour_type,
            const std::uint8_t* palette_rgb, int palette_count, std::vector<std::uint8_t>& out,
            std::string& error) {
    out.clear();
    if (width <= 0 || height <= 0) {
        error = "picture size is not positive";
        return false;
    }
    std::string png_error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_error, on_error, on_warning);
    if (!png) {
        error = "cannot start libpng";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot start libpng";
        return false;
    }
    PngSink sink{&out};
    // Control comes back here with a nonzero value when on_error jumps; the structs are freed and
    // out is cleared so no partial picture is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        error = png_error.empty() ? "libpng error" : png_error;
        return false;
    }
    png_set_write_fn(png, &sink, sink_write, sink_flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // entries holds 256 colours, so palette_count must be at most 256, as encode_png_indexed
    // checks before calling.
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_color entries[256];
        for (int i = 0; i < palette_count; ++i) {
            entries[i].red = palette_rgb[3 * i];
            entries[i].green = palette_rgb[3 * i + 1];
            entries[i].blue = palette_rgb[3 * i + 2];
        }
        png_set_PLTE(png, info, entries, palette_count);
    }
    png_write_info(png, info);
    // Row y starts y × stride bytes in; for example, with stride 12, row 2 starts at byte 24.
    // libpng reads only width × bytes-per-pixel bytes of each row, so any padding is ignored.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rows + std::size_t(y) * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool encode_png_rgb(int width, int height, const std::uint8_t* rgb, std::size_t stride,
                    std::vector<std::uint8_t>& out, std::string& error) {
    return encode(width, height, rgb, stride, PNG_COLOR_TYPE_RGB, nullptr, 0, out, error);
}

bool encode_png_rgba(int width, int height, const std::uint8_t* rgba, std::size_t stride,
                     std::vector<std::uint8_t>& out, std::string& error) {
    return encode(width, height, rgba, stride, PNG_COLOR_TYPE_RGB_ALPHA, nullptr, 0, out, error);
}

bool encode_png_indexed(int width, int height, const std::uint8_t* indices, std::size_t stride,
                        const std::uint8_t* palette_rgb, int palette_count,
                        std::vector<std::uint8_t>& out, std::string& error) {
    if (palette_count < 1 || palette_count > 256) {
        error = "palette must hold 1 to 256 colours";
        return false;
    }
    // An index past the palette would make a picture no reader accepts.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (indices[std::size_t(y) * stride + std::size_t(x)] >= palette_count) {
                error = "pixel index outside the palette";
                return false;
            }
    return encode(width, height, indices, stride, PNG_COLOR_TYPE_PALETTE, palette_rgb, palette_count, out, error);
}

bool write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    // The process id and the counter keep temporary names apart across processes and across calls,
    // giving names such as "a.png.1234-0.tmp".
    static unsigned counter = 0;
    std::string temp = path + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // An empty vector writes nothing and still succeeds, leaving an empty file.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // errno is taken right after fwrite so fclose cannot overwrite the cause of a short write.
    int saved = errno;
    // A close failure counts only when the write had succeeded, since close can report an error
    // deferred from the write.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // The target is replaced only after every byte is written and the file closed.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        // On any failure the temporary file is removed, and the message names the target path
        // rather than the temporary one.
        std::remove(temp.c_str());
        error = path + ": " + std::strerror(saved);
    }
    return ok;
}
