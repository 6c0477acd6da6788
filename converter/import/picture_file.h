// What the BMP and TGA readers and the decoder share: opening a picture,
// reading into a block without running past the file, the console line for a
// file they refuse, and the size limits of a TextureImage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/regular_file.h"

// The picture at path, else at the path in whatever letter case it has on
// disk. Only regular files are opened: a FIFO would block and a device never
// end (see common/regular_file.h).
RegularFile open_picture_file(const char* path);

// Reads up to count bytes; returns how many were read (short at end of file).
size_t read_picture_bytes(FILE* file, void* into, size_t count);

// "<file name> <why> " on the console, the name as console_name shows it.
void say_picture_refused(const char* path, const char* why);

// A file shorter than the pixel data its header promises is refused: what
// it does not hold would be made up, and a header of a few bytes could
// otherwise claim gigabytes. Says "<name> is cut short (<size> of <needed>
// bytes)" and gives true when size is below needed.
bool picture_file_cut_short(const char* path, uint64_t size, uint64_t needed);

// row_stride is 16 bits wide and holds 4 x width, so wider pictures cannot be
// kept; zero-sized pictures have nothing to sample.
constexpr unsigned kMaxPictureWidth = 0xFFFF / 4;
inline bool picture_size_supported(unsigned width, unsigned height) {
    return width != 0 && height != 0 && width <= kMaxPictureWidth;
}
