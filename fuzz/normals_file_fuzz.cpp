// Fuzz target: the input is a normals file ("ts_normals.txt" and
// "ra2_normals.txt" alike). The table is filled from whatever numbers the
// file holds (too few, too many, tokens longer than a line, text that is no
// number) and lookups in it stay within the searched vectors.
#include <cmath>
#include <limits>
#include <memory>

#include "converter/voxel/normals_palette.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input_file("ts_normals.txt", data, size);
    fuzz_input_file("ra2_normals.txt", data, size);
    static const auto table = std::make_unique<NormalsTable>();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double probes[][3] = {{0, 0, 1}, {1, 0, 0}, {-0.6, 0.8, 0}, {0, 0, 0}, {nan, 0, 0}, {1e300, 0, 0}};
    for (uint8_t id : {kNormalsPaletteTs, kNormalsPaletteRa2}) {
        load_normals_table(*table, id);
        for (const auto& p : probes) {
            const uint8_t index = nearest_normal_index(p[0], p[1], p[2], *table, id);
            if (index != 255 && index >= normals_search_count(id)) __builtin_trap();
        }
    }
    return 0;
}
