// Fuzz target: the input is "palette.pal" (short, long or any bytes). The
// palette is read, and colour lookups, plain and through the cache, always
// answer with one of the searched entries 16 to 199.
#include "converter/voxel/colour_palette.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_file("palette.pal", data, size);
    Palette palette;
    read_palette(palette);
    PaletteCache cache;
    reset_palette_cache(cache);
    const double colours[][3] = {{0, 0, 0}, {255, 255, 255}, {127.4, 127.6, 0.5}, {300, -20, 1e9}, {127.4, 127.6, 0.5}};
    for (const auto& c : colours) {
        const uint8_t plain = nearest_palette_index(c[0], c[1], c[2], palette);
        const uint8_t cached = cached_palette_index(c[0], c[1], c[2], palette, cache);
        if (plain < 16 || plain > 199 || cached < 16 || cached > 199) __builtin_trap();
    }
    return 0;
}
