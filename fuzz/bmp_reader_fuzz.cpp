// Fuzz target: reads the input as a BMP picture and derives the grey and
// slope maps from it.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep each input quick: a header may promise a picture of gigabytes,
    // which is legal but only slows the search down.
    if (size >= 26) {
        auto field = [&](size_t at) {
            int32_t v = int32_t(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                uint32_t(data[at + 3]) << 24);
            return v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
        };
        // A negative height is a top-down picture: its magnitude counts.
        if ((field(18) & 0xFFFF) * field(22) > (1u << 20)) return 0;
    }
    fuzz_picture(fuzz_input_file("input.bmp", data, size), load_bmp);
    return 0;
}
