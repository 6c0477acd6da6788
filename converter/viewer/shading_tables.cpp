/*
 * Builds the viewer's reflectance grid and highlight curve once at start and reads both with
 * linear interpolation; reflectance_lookup keeps the differences of the last grid cell in the
 * caller's cache, so lookups in the same cell skip the table.
 */
#include "converter/viewer/shading_tables.h"

#include <cmath>

#include "converter/driver/checked_alloc.h"
#include "converter/import/fresnel.h"

ReflectanceGrid reflectance_grid;
HighlightTable highlight_table;

void build_reflectance_grid(ReflectanceGrid& grid, double* storage) {
    grid.table = storage;
    grid.width = kReflectanceColumns;
    grid.height = kReflectanceRows;
    for (int q = 0; q < kReflectanceRows; ++q) {
        // Row q holds ior_inverse 1 - q/15 and column j cosine j/1023, the scalings
        // reflectance_lookup inverts.
        const double ior_inverse = 1.0 - q / 15.0;
        for (int j = 0; j < kReflectanceColumns; ++j) {
            const double cosine = j / 1023.0;
            storage[q * kReflectanceColumns + j] = fresnel_reflectance(cosine, ior_inverse);
        }
    }
}

void build_highlight_table(HighlightTable& table) {
    table.cutoff = 10.0;
    table.range = 100.0;
    for (int i = 0; i < kHighlightEntries; ++i) {
        const double s = i * 100.0 / 1023.0;
        table.table[i] = std::exp(-s / 2.0) / std::sqrt(6.283185308);
    }
    // Zeroing the last entry makes the curve end at 0, the value highlight_lookup gives beyond its
    // range.
    table.table[kHighlightEntries - 1] = 0.0;
}

void init_viewer_tables() {
    auto* storage =
        static_cast<double*>(checked_malloc(sizeof(double) * kReflectanceRows * kReflectanceColumns));
    build_reflectance_grid(reflectance_grid, storage);
    build_highlight_table(highlight_table);
}

namespace {

// Inputs are 0..1 by construction; rounding can push a cosine a hair past 1
// and a damaged material can carry any amount. Pinning keeps every cell
// inside the table (NaN goes to 0).
double unit_range(double x) {
    if (!(x >= 0.0)) {
        return 0.0;
    }
    return x > 1.0 ? 1.0 : x;
}

} // namespace

double reflectance_lookup(const ReflectanceGrid& grid, ReflectanceCache& cache, double c, double s) {
    const double x = 1023.0 * unit_range(c);
    const int i = static_cast<int>(x);
    const double fx = x - i;
    const double y = 15.0 * unit_range(s);
    const int j = static_cast<int>(y);
    const double fy = y - j;
    // Example: c = 0.5, s = 0.5 give x = 511.5, y = 7.5, cell 511 + 7 × kReflectanceColumns and fx
    // = fy = 0.5, so the result is the mean of the four corners.
    const int cell = i + kReflectanceColumns * j;
    if (cell != cache.cell) {
        const double* t = grid.table;
        cache.cell = cell;
        // At the last column or row the neighbour is the cell itself, so that difference is 0 and
        // no read leaves the table.
        const int d = i + 1 == kReflectanceColumns ? 0 : 1;
        const int r = j + 1 == kReflectanceRows ? cell : cell + kReflectanceColumns;
        cache.base = t[cell];
        cache.column_difference = t[cell + d] - cache.base;
        cache.row_difference = t[r] - cache.base;
        cache.cross_difference = t[r + d] - t[r] - cache.column_difference;
    }
    return fx * cache.column_difference + cache.base + (fx * cache.cross_difference + cache.row_difference) * fy;
}

double highlight_lookup(const HighlightTable& table, double s) {
    // NaN (from a degenerate highlight geometry) counts as out of range.
    if (!(s <= 100.0)) {
        return 0.0;
    }
    // Example: s = 50 gives a = 511.5, halfway between entries 511 and 512.
    const double a = s / 100.0 * 1023.0;
    const int i = static_cast<int>(a);
    const int next = i + 1 == kHighlightEntries ? i : i + 1;
    return table.table[i] + (a - i) * (table.table[next] - table.table[i]);
}
