// Fuzz target: reads the input as a TGA picture and derives the grey and
// slope maps from it.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each input quick: a header may promise a picture of gigabytes,
    // which is legal but only slows the search down.
    if (size >= 16 && size_t(data[12] | data[13] << 8) * size_t(data[14] | data[15] << 8) > (1u << 20))
        return 0;
    fuzz_picture(fuzz_input_file("input.tga", data, size), load_tga);
    return 0;
}
