/*
 * Fills the viewer's three procedural pictures. Each pixel's index comes from the product of two
 * sines times a factor, and the index's base-6 digits choose red, green and blue in steps of one
 * fifth of 255.
 */
#include "converter/viewer/procedural_pictures.h"

#include <cmath>

#include "converter/driver/checked_alloc.h"
#include "converter/voxel/surface_sampling.h"

void make_procedural_picture(TextureImage* picture, uint16_t width, uint16_t height, double factor) {
    const uint32_t stride = 4u * width;
    // A zero-sized picture still requests one byte.
    picture->pixels = static_cast<uint8_t*>(checked_malloc(stride * height > 0 ? stride * height : 1));
    picture->width = width;
    picture->height = height;
    picture->row_stride = static_cast<uint16_t>(stride);
    uint8_t shift = 0;
    // stride_shift is floor(log2(stride)); width 40 gives stride 160 and shift 7.
    for (uint32_t s = stride; s > 1; s >>= 1) {
        ++shift;
    }
    picture->stride_shift = shift;
    picture->cached_offset = kNoCachedTexel;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // |k| stays far below 2^31 for the factors used (at most 10^6).
            const long k = static_cast<long>(std::sin(0.1 * (y + 1)) * std::sin(0.01 * (x + 1)) * factor);
            // Keeps the low 16 bits of k, read as a signed value.
            const int16_t low = static_cast<int16_t>(static_cast<uint16_t>(k & 0xFFFF));
            const uint8_t index = static_cast<uint8_t>(low % 216);
            const double red = (index % 6) / 5.0;
            const double green = ((index / 6) % 6) / 5.0;
            const double blue = (index / 36) / 5.0;
            // Bytes are stored blue, green, red, then the fourth.
            uint8_t* p = picture->pixels + y * stride + x * 4;
            p[2] = static_cast<uint8_t>(static_cast<int>(red * 255.0) & 0xFF);
            p[1] = static_cast<uint8_t>(static_cast<int>(green * 255.0) & 0xFF);
            p[0] = static_cast<uint8_t>(static_cast<int>(blue * 255.0) & 0xFF);
            p[3] = 0; // no meaning; set so that copies of the block read defined bytes
        }
    }
}

void make_viewer_pictures(ViewerPictures* pictures) {
    make_procedural_picture(&pictures->a, 40, 40, 1000.0);
    make_procedural_picture(&pictures->b, 5, 5, 10000.0);
    make_procedural_picture(&pictures->c, 10, 10, 1000000.0);
    // c_dudv starts value-initialized, with its cache marked empty like the pictures' caches.
    pictures->c_dudv = DudvMap{};
    pictures->c_dudv.cached_offset = kNoCachedTexel;
}
