// The parts of the picture decoder, one per library, all filling the block a
// TextureImage keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/import/model.h"

// A TextureImage block being filled with rows as a 24-bit file stores them:
// bottom row first, three bytes a pixel in the order blue, green, red.
struct PictureBlock {
    uint8_t* pixels; // width x height x 4 bytes, as the readers allocate
    size_t width, height;
};

// Whether a picture of this size can be kept (see picture_size_supported)
// and is no larger than kMaxDecodedPixels; otherwise why says so.
bool decoded_size_allowed(unsigned long long width, unsigned long long height, std::string* why);

// Allocates the block for a picture of a supported size.
PictureBlock begin_picture_block(size_t width, size_t height);
// Where row `top_row` of the picture (0 = its top row) goes: width x 3 bytes.
inline uint8_t* picture_block_row(const PictureBlock& block, size_t top_row) {
    return block.pixels + (block.height - 1 - top_row) * block.width * 3;
}
// Hands the block to the image: the rest of the block zeroed and the pixels
// widened to four bytes exactly as the readers do.
void finish_picture_block(PictureBlock& block, TextureImage* image);
// Frees a block that is not finished; a block never begun is left alone.
void discard_picture_block(uint8_t* pixels);

// JPEG through libjpeg-turbo, PNG through libpng. The size functions read the
// header only. Each is silent and false when the file is not one it reads;
// the decoders then put the reason in why (never null).
bool jpeg_picture_size(const uint8_t* bytes, size_t size, int* width, int* height);
bool decode_jpeg_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why);
bool png_picture_size(const uint8_t* bytes, size_t size, int* width, int* height);
bool decode_png_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why);
