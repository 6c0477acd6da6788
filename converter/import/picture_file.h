// What the BMP and TGA readers share: opening a picture, reading into a block
// without running past the file, and the size limits of a TextureImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

FILE* open_picture_file(const char* path);

// Reads up to count bytes; returns how many were read (short at end of file).
size_t read_picture_bytes(FILE* file, void* into, size_t count);

// row_stride is 16 bits wide and holds 4 x width, so wider pictures cannot be
// kept; zero-sized pictures have nothing to sample.
constexpr unsigned kMaxPictureWidth = 0xFFFF / 4;
inline bool picture_size_supported(unsigned width, unsigned height) {
    return width != 0 && height != 0 && width <= kMaxPictureWidth;
}
