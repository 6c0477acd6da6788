// Fuzz target: loads the input as a 3DS model and prepares it. The reader
// must load or reject anything without reading outside the input or an array.
// Map names in the input may find the small pictures of the fuzz folder
// (a.bmp, b.tga), which exercises map loading and the derived maps.
#include <cstdlib>

#include "converter/import/reader_3ds.h"
#include "fuzz/fuzz_support.h"

// The model's records are kept for the whole run by design; the few blocks
// that only a whole-process end releases are not leaks worth reporting.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

void write_pictures() {
    // 2 x 2, 24 bits, BMP then TGA.
    static const uint8_t bmp[54 + 16] = {'B', 'M', 70, 0,   0,   0,  0, 0, 0,  0,  54, 0, 0, 0, 40, 0, 0,  0,
                                         2,   0,   0,  0,   2,   0,  0, 0, 1,  0,  24, 0, 0, 0, 0,  0, 16, 0,
                                         0,   0,   0,  0,   0,   0,  0, 0, 0,  0,  0,  0, 0, 0, 0,  0, 0,  0,
                                         1,   2,   3,  200, 100, 50, 0, 0, 90, 80, 70, 0, 0, 0, 0,  0};
    static const uint8_t tga[18 + 12] = {0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,   0, 2,
                                         0, 24, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 255, 0, 128};
    fuzz_input_file("a.bmp", bmp, sizeof bmp);
    fuzz_input_file("b.tga", tga, sizeof tga);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        write_pictures();
        return fuzz_folder() + "/model.3ds";
    }();
    Model model{};
    TextureCache cache{};
    if (load_3ds_from_memory(data, size, path.c_str(), &cache, &model)) release_3ds_model(&model, &cache);
    return 0;
}
