// Readers for uncompressed 24-bit BMP and TGA pictures, kept as 32-bit pixel
// blocks, and the grey (gloss) and slope (dudv) maps derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/import/model.h"

// Both readers fill a record the caller owns and print their console text on
// failure ("BMP not found ", "unknown BMP format ", "TGA not found ",
// "unknown TGA format "); then nothing is allocated and the record is left as
// it was. Accepted: 24 bits per pixel (TGA: image type 2, uncompressed true
// colour), width 1 to 16383 (4 x width must fit row_stride), height 1 to
// 65535. A file shorter than the pixels its header promises is refused
// ("<name> is cut short (<size> of <needed> bytes) "; a BMP may lack the last
// row's padding), and so is a FIFO, device or folder ("<name> is not a
// regular file "). BMP: top-down pictures (negative height) are turned bottom
// row first; the pixels are read from the header's pixel-data offset when it
// lies past the 54-byte header. TGA: the origin bits are not interpreted, rows
// are kept as stored.
bool load_bmp(const char* path, TextureImage* image);
bool load_tga(const char* path, TextureImage* image);

// The same readers, telling a missing file from one in a form they do not
// take (which the decoder may read) and from one they refused as damaged.
enum class PictureRead : uint8_t { loaded, not_found, unknown_format, refused };
PictureRead read_bmp_picture(const char* path, TextureImage* image);
PictureRead read_tga_picture(const char* path, TextureImage* image);

// Pictures the two readers do not take, read with decoding libraries: JPEG
// (libjpeg-turbo; grey, colour, CMYK and YCCK), PNG (libpng), and BMP and TGA
// beyond uncompressed 24-bit (colour-mapped, run-length, grey, 16- and
// 32-bit; stb_image). The result is what the readers would give for the same
// pixels stored as 24-bit: the 32-bit block, bottom row first (the file's own
// row order and TGA origin bits honoured), alpha dropped, no gamma applied.
// Silent. Returns the format read ("JPEG", "PNG", "BMP", "TGA"), or nullptr
// when the file cannot be opened or decoded, its size is outside the limits
// above or above kMaxDecodedPixels, or an uncompressed BMP or TGA is shorter
// than its pixels; then nothing is allocated and the record is left as it
// was, and `failure` (when given) says why.
struct DecoderFailure {
    bool missing = false; // no file there to read
    std::string reason;   // "could not read <name> as <format>: <why>", or "could not read <name>: <why>"
};
const char* load_picture_by_decoder(const char* path, TextureImage* image, DecoderFailure* failure = nullptr);

// The same for a file's bytes in memory; why (when given) receives on
// failure what follows the file's name in the failure's reason:
// " as <format>: <why>", or ": no BMP, TGA, JPEG or PNG picture (<why>)".
const char* decode_picture(const uint8_t* bytes, size_t size, TextureImage* image,
                           std::string* why = nullptr);

// No map picture has more pixels than this (8192 x 8192; game maps are a
// few hundred pixels wide, a detailed model's maps a few thousand). A
// damaged header can claim up to 16383 x 65535, a block of 4 GB; the
// decoder refuses such a picture before it allocates anything.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 26;

// The width and height a picture file's header gives, without decoding it;
// false when the decoder does not take the file.
bool decoded_picture_size(const uint8_t* bytes, size_t size, int* width, int* height);

// Spreads the 3-byte pixels a reader left at the start of the block into
// 4-byte pixels in place; sets row_stride and stride_shift.
void expand_to_32bit(TextureImage* image);

// Grey := mean of blue, green, red rounded half up. Allocates map->pixels.
void make_gloss_map(const TextureImage* image, GlossMap* map);

// Slopes of the integer lightness over the tiled picture. Allocates map->pixels.
void make_dudv_map(const TextureImage* image, DudvMap* map);
