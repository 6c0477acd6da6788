// The cell lookup must give the full search's index for every input, since
// each voxel's normal byte comes from it.
#include "converter/voxel/normals_lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Builds a zero-filled table and fills it from the data file for `id` in the source tree. If the
// file cannot be opened, the table stays all zeros, and the check in the first test rejects it.
std::unique_ptr<NormalsTable> shipped_table(uint8_t id) {
    auto table = std::make_unique<NormalsTable>();
    const std::filesystem::path path = std::filesystem::path(TOOLSET_SOURCE_DIR) / "converter/data" / normals_file_name(id);
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return table;
    read_normals_numbers(f, *table);
    std::fclose(f);
    return table;
}

// Unit vectors spread over the sphere, plus the awkward ones: on the axes, on
// the cube map's face and cell borders, equal components, table vectors
// themselves and their midpoints (ties between neighbours).
std::vector<std::array<double, 3>> probes(const NormalsTable& table, int count) {
    std::vector<std::array<double, 3>> out;
    // A fixed seed gives the same probe set on every run, so a failing probe can be reproduced.
    uint64_t state = 99;
    auto next = [&state] {
        // One 64-bit linear congruential step; the arithmetic wraps modulo 2^64.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top 53 bits as a fraction in [0, 1) and maps it to [-1, 1). For example,
        // `state >> 11` equal to 2^52 gives 0.5, then 0.0.
        return double(state >> 11) / double(1ull << 53) * 2.0 - 1.0;
    };
    auto add = [&out](double x, double y, double z) {
        const double length = std::sqrt(x * x + y * y + z * z);
        // Zero-length inputs are dropped; every other input is scaled to unit length before being
        // stored.
        if (length > 0.0) out.push_back({x / length, y / length, z / length});
    };
    for (int i = 0; i < 20000; ++i)
        add(next(), next(), next());
    // Splits [-1, 1] into `kLookupCells` equal steps. For example, 4 cells would give a step of
    // 0.5 and positions -1, -0.5, 0, 0.5 and 1.
    const double step = 2.0 / kLookupCells;
    // The `<=` takes both ends, so the probes include the face edges and corners as well as the
    // inner cell borders.
    for (int i = 0; i <= kLookupCells; ++i) {
        for (int j = 0; j <= kLookupCells; ++j) {
            const double a = -1.0 + i * step, b = -1.0 + j * step;
            // `s` picks the +1 or -1 face along each of the three axes, giving all six cube faces.
            for (double s : {1.0, -1.0}) {
                add(s, a, b);
                add(a, s, b);
                add(a, b, s);
            }
        }
    }
    add(1, 1, 0), add(1, 1, 1), add(-1, 1, -1), add(0, 0, -1);
    // Only the `count` entries that the full search looks at are used. `(k + 1) % count` pairs the
    // last entry with the first.
    for (int k = 0; k < count; ++k) {
        const double* v = table.vectors[k];
        add(v[0], v[1], v[2]);
        const double* w = table.vectors[(k + 1) % count];
        // The sum of two neighbouring unit vectors, normalised by `add`, lies equally far from
        // both, which makes a tie for the search to break.
        add(v[0] + w[0], v[1] + w[1], v[2] + w[2]);
    }
    return out;
}

void expect_same_as_full_search(const NormalsTable& table, uint8_t id, const char* what) {
    SCOPED_TRACE(what);
    NormalsLookup lookup;
    init_normals_lookup(lookup, table, id);
    // The probe set depends on how many entries this id searches.
    const int count = normals_search_count(id);
    for (const auto& p : probes(table, count)) {
        // The full search is the reference for every probe. `ASSERT_EQ` stops at the first
        // mismatch and prints its input.
        const uint8_t want = nearest_normal_index(p[0], p[1], p[2], table, id);
        ASSERT_EQ(lookup_normal_index(lookup, p[0], p[1], p[2]), want) << p[0] << " " << p[1] << " " << p[2];
    }
    free_normals_lookup(lookup);
}

} // namespace

TEST(NormalsLookup, AnswersAsTheFullSearchOnTheShippedTables) {
    for (uint8_t id : {kNormalsPaletteTs, kNormalsPaletteRa2}) {
        const auto table = shipped_table(id);
        // A table that failed to load is all zeros, so a zero sum for the first vector stops the
        // test before the comparisons.
        ASSERT_NE(table->vectors[0][0] + table->vectors[0][1] + table->vectors[0][2], 0.0);
        expect_same_as_full_search(*table, id, id == kNormalsPaletteTs ? "TS" : "RA2");
    }
}

TEST(NormalsLookup, AnswersAsTheFullSearchOnOddTables) {
    // Repeated vectors (the first wins), a short file (zero vectors after it),
    // vectors off the unit sphere and a table with a number that is not one.
    auto repeated = shipped_table(kNormalsPaletteTs);
    // Entries 20..35 copy entries 0..15, so every one of them has an earlier duplicate.
    for (int k = 20; k < 36; ++k)
        for (int c = 0; c < 3; ++c)
            repeated->vectors[k][c] = repeated->vectors[k - 20][c];
    expect_same_as_full_search(*repeated, kNormalsPaletteTs, "repeated");

    auto short_file = std::make_unique<NormalsTable>();
    // Only entries 0 and 1 are non-zero. Searched with the RA2 id, the rest of the table is zero
    // vectors.
    short_file->vectors[0][0] = 1.0;
    short_file->vectors[1][2] = -1.0;
    expect_same_as_full_search(*short_file, kNormalsPaletteRa2, "short");

    auto scaled = shipped_table(kNormalsPaletteTs);
    // Scales entry k by 0.3 + 0.1 * (k % 7), in 0.3..0.9. For example, k = 10 gives 10 % 7 = 3 and
    // a factor of 0.6.
    for (int k = 0; k < 36; ++k)
        for (int c = 0; c < 3; ++c)
            scaled->vectors[k][c] *= 0.3 + 0.1 * (k % 7);
    expect_same_as_full_search(*scaled, kNormalsPaletteTs, "off the sphere");

    auto broken = shipped_table(kNormalsPaletteTs);
    // One NaN component in entry 3 makes every distance computed against that entry NaN.
    broken->vectors[3][1] = std::numeric_limits<double>::quiet_NaN();
    expect_same_as_full_search(*broken, kNormalsPaletteTs, "NaN in the table");
}

TEST(NormalsLookup, InputsOffUnitLengthTakeTheFullSearch) {
    const auto table = shipped_table(kNormalsPaletteRa2);
    NormalsLookup lookup;
    init_normals_lookup(lookup, *table, kNormalsPaletteRa2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero length, length 2, a short vector, a NaN component and a vector far outside the unit
    // sphere. The lookup must give the full search's answer for each one.
    const double inputs[][3] = {{0, 0, 0}, {2, 0, 0}, {0.3, -0.2, 0.1}, {nan, 0, 1}, {12, 0, 0}};
    for (const auto& v : inputs) {
        EXPECT_EQ(lookup_normal_index(lookup, v[0], v[1], v[2]),
                  nearest_normal_index(v[0], v[1], v[2], *table, kNormalsPaletteRa2))
            << v[0] << " " << v[1] << " " << v[2];
    }
    free_normals_lookup(lookup);
}
