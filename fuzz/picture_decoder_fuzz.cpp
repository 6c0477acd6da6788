// Fuzz target: decodes the input with the picture decoder that reads map
// pictures the BMP and TGA readers turn down (JPEG, PNG, BMP and TGA
// variants), then derives the grey and slope maps from the result.
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each input quick: a header may promise a picture of gigabytes,
    // which is legal but only slows the search down.
    int width = 0, height = 0;
    if (decoded_picture_size(data, size, &width, &height) && int64_t(width) * height > (1 << 20)) return 0;
    TextureImage image{};
    if (decode_picture(data, size, &image) == nullptr) return 0;
    fuzz_maps(image);
    return 0;
}
