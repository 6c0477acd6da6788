// Shared by the picture fuzz targets: derive the grey and slope maps from a
// picture just read, and free everything again.
#pragma once

#include <cstdlib>
#include <string>

#include "converter/import/pictures.h"

inline void fuzz_maps(TextureImage& image) {
    GlossMap gloss{};
    DudvMap dudv{};
    make_gloss_map(&image, &gloss);
    make_dudv_map(&image, &dudv);
    std::free(gloss.pixels);
    std::free(dudv.pixels);
    std::free(image.pixels);
}

// Loads one input with the given reader, then the maps.
inline void fuzz_picture(const std::string& path, bool (*load)(const char*, TextureImage*)) {
    TextureImage image{};
    if (load(path.c_str(), &image)) fuzz_maps(image);
}
