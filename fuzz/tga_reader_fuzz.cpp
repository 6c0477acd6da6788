// Fuzz target: reads the input as a TGA picture and derives the grey and
// slope maps from it.
#include <cstdlib>

#include "converter/import/pictures.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each input quick: a header may promise a picture of gigabytes,
    // which is legal but only slows the search down.
    if (size >= 16 && size_t(data[12] | data[13] << 8) * size_t(data[14] | data[15] << 8) > (1u << 20))
        return 0;
    std::string path = fuzz_input_file("input.tga", data, size);
    TextureImage image{};
    if (!load_tga(path.c_str(), &image)) return 0;
    GlossMap gloss{};
    DudvMap dudv{};
    make_gloss_map(&image, &gloss);
    make_dudv_map(&image, &dudv);
    std::free(gloss.pixels);
    std::free(dudv.pixels);
    std::free(image.pixels);
    return 0;
}
