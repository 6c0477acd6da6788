// Maps derived from a loaded picture: the grey map of a shininess map and the
// slope map of a bump map. Both keep the picture's row order and size.
#include <cstddef>

#include "converter/driver/checked_alloc.h"
#include "converter/import/pictures.h"

namespace {

// Integer lightness of the pixel at index i (truncated mean of blue, green, red).
int lightness(const uint8_t* pixels, size_t i) {
    const uint8_t* p = pixels + 4 * i;
    return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
}

// x / 4 + 0.5 truncated towards zero, kept in a signed byte. The one value
// past the byte's range, 128 (two opposite full-contrast edges), saturates
// rather than wrapping to -128, which would invert the bump.
int8_t slope(int x) {
    int s = int(double(x) / 4.0 + 0.5);
    return int8_t(s > 127 ? 127 : s);
}

} // namespace

void make_gloss_map(const TextureImage* image, GlossMap* map) {
    size_t count = size_t(image->width) * image->height;
    map->width = image->width;
    map->height = image->height;
    map->pixels = static_cast<uint8_t*>(checked_malloc(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image->pixels + 4 * i;
        // The mean rounded half up; a sum of three integers is never k + 1/2,
        // so (sum + 1) / 3 rounds exactly as mean + 0.5 truncated does.
        map->pixels[i] = uint8_t((int(p[0]) + int(p[1]) + int(p[2]) + 1) / 3);
    }
}

void make_dudv_map(const TextureImage* image, DudvMap* map) {
    size_t width = image->width, height = image->height;
    map->width = image->width;
    map->height = image->height;
    map->vertical_scale = width == 0 ? 0.0 : double(height / width);
    map->pixels = static_cast<int8_t*>(checked_malloc(width * height * 2));
    for (size_t i = 0; i < height; ++i) {
        size_t next_row = i + 1 == height ? 0 : i + 1; // the map tiles
        for (size_t j = 0; j < width; ++j) {
            size_t next_column = j + 1 == width ? 0 : j + 1;
            int l0 = lightness(image->pixels, i * width + j);
            int l1 = lightness(image->pixels, i * width + next_column);
            int l2 = lightness(image->pixels, next_row * width + j);
            int l3 = lightness(image->pixels, next_row * width + next_column);
            int8_t* out = map->pixels + 2 * (i * width + j);
            out[0] = slope(l0 - l1 + l2 - l3);
            out[1] = slope(l0 - l2 + l1 - l3);
        }
    }
}
