// Fuzz target: reads the input as a BMP picture and derives the grey and
// slope maps from it.
#include <cstdlib>

#include "converter/import/pictures.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each input quick: a header may promise a picture of gigabytes,
    // which is legal but only slows the search down.
    if (size >= 24 && size_t(data[18] | data[19] << 8) * size_t(data[22] | data[23] << 8) > (1u << 20))
        return 0;
    std::string path = fuzz_input_file("input.bmp", data, size);
    TextureImage image{};
    if (!load_bmp(path.c_str(), &image)) return 0;
    GlossMap gloss{};
    DudvMap dudv{};
    make_gloss_map(&image, &gloss);
    make_dudv_map(&image, &dudv);
    std::free(gloss.pixels);
    std::free(dudv.pixels);
    std::free(image.pixels);
    return 0;
}
