// Readers for uncompressed 24-bit BMP and TGA pictures, kept as 32-bit pixel
// blocks, and the grey (gloss) and slope (dudv) maps derived from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/model.h"

// Both readers fill a record the caller owns and print their console text on
// failure ("BMP not found ", "unknown BMP format ", "TGA not found ",
// "unknown TGA format "); then nothing is allocated and the record is left as
// it was. Accepted: 24 bits per pixel (TGA: image type 2, uncompressed true
// colour), width 1 to 16383 (4 x width must fit row_stride), height 1 to 65535. A file shorter than its
// header promises reads what is there; the rest of the pixel block is zero. BMP: top-down pictures (negative
// height) are turned bottom row first; the pixels are read from the header's pixel-data offset when it lies
// past the 54-byte header. TGA: the origin bits are not interpreted, rows are kept as stored.
bool load_bmp(const char* path, TextureImage* image);
bool load_tga(const char* path, TextureImage* image);

// The same readers, telling a missing file from one they do not take.
enum class PictureRead : uint8_t { loaded, not_found, unknown_format };
PictureRead read_bmp_picture(const char* path, TextureImage* image);
PictureRead read_tga_picture(const char* path, TextureImage* image);

// Pictures the two readers do not take, read with decoding libraries: JPEG
// (libjpeg-turbo), PNG (libpng), and BMP and TGA beyond uncompressed 24-bit
// (colour-mapped, run-length, grey, 16- and 32-bit; stb_image). The result is
// what the readers would give for the same pixels stored as 24-bit: the
// 32-bit block, bottom row first (the file's own row order and TGA origin
// bits honoured), alpha dropped, no gamma applied. Silent. Returns the format
// read ("JPEG", "PNG", "BMP", "TGA"), or nullptr when the file cannot be
// opened or decoded or its size is outside the limits above; then nothing is
// allocated and the record is left as it was.
const char* load_picture_by_decoder(const char* path, TextureImage* image);

// The same for a file's bytes in memory.
const char* decode_picture(const uint8_t* bytes, size_t size, TextureImage* image);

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
