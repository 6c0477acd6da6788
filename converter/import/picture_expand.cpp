#include <cstddef>

#include "converter/import/pictures.h"

void expand_to_32bit(TextureImage* image) {
    // Backwards, so that every pixel is moved before a later one lands on it.
    // Pixel 0 is already in place; the fourth byte of each pixel is left as it was.
    size_t count = size_t(image->width) * image->height;
    uint8_t* p = image->pixels;
    for (size_t i = count; i-- > 1;) {
        // Source and destination overlap for the first pixels: read all three first.
        uint8_t b = p[3 * i], g = p[3 * i + 1], r = p[3 * i + 2];
        p[4 * i] = b;
        p[4 * i + 1] = g;
        p[4 * i + 2] = r;
    }
    image->row_stride = uint16_t(4u * image->width);
    uint8_t shift = 0;
    for (unsigned s = image->row_stride; s > 1; s /= 2)
        ++shift;
    image->stride_shift = shift;
}
