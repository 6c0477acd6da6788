// The viewer's three small generated pictures: A (40 x 40) textures two of
// the mirror balls, B (5 x 5) textures the third and wraps the generated
// sky, C (10 x 10) gives the built-in materials' specular and slope maps.
#pragma once

#include <cstdint>

#include "converter/import/model.h"

// Fills a picture of width x height (4 bytes per pixel, row stride 4 x width,
// pixels through checked_malloc, empty sampler cache). Pixel (x, y):
// k = trunc(sin(0.1 (y + 1)) sin(0.01 (x + 1)) factor), kept in 16 signed
// bits; index = k rem 216 (sign of k) in an unsigned byte; red, green, blue
// = index mod 6, (index div 6) mod 6, index div 36, each / 5 x 255 and kept
// in 8 bits. Indices past 215 give blue above 1, which wraps in its byte.
void make_procedural_picture(TextureImage* picture, uint16_t width, uint16_t height, double factor);

// The generated pictures and the slope map of C, made once per run.
struct ViewerPictures {
    TextureImage a, b, c;
    DudvMap c_dudv;
};

// A 40 x 40 factor 1000, B 5 x 5 factor 10000, C 10 x 10 factor 1000000.
void make_viewer_pictures(ViewerPictures* pictures);
