// The two lookup tables of the viewer's shading, built once when the
// converter starts and only read afterwards:
// - the reflectance grid: Fresnel reflectance over 1024 incidence cosines
//   (columns) and 16 index ratios (rows), row q holding the ratio 1 - q / 15,
//   so row 0 reflects nothing and row 15 everything; a specular amount 0..1
//   picks the row;
// - the highlight table: the unit Gaussian over squared distances 0..100 in
//   lobe widths, 0 beyond.
// Both are interpolated bilinearly / linearly. The grid's lookup keeps the
// differences of its last cell in a cache the caller owns, one per thread.
#pragma once

#include <cstdint>

constexpr int kReflectanceColumns = 1024;
constexpr int kReflectanceRows = 16;
constexpr int kHighlightEntries = 1024;

struct ReflectanceGrid {
    double* table; // kReflectanceRows rows of kReflectanceColumns
    uint16_t width, height;
};

// The last cell looked up: its index and base, column, row and cross differences.
struct ReflectanceCache {
    int32_t cell; // -1: empty
    double base, column_difference, row_difference, cross_difference;
};

struct HighlightTable {
    double cutoff; // in lobe widths
    double range;  // squared distance the table spans
    double table[kHighlightEntries];
};

extern ReflectanceGrid reflectance_grid;
extern HighlightTable highlight_table;

// Builds both tables (the grid's storage through checked_malloc).
void init_viewer_tables();
void build_reflectance_grid(ReflectanceGrid& grid, double* storage);
void build_highlight_table(HighlightTable& table);

// The grid at incidence cosine c and specular amount s, both 0..1.
double reflectance_lookup(const ReflectanceGrid& grid, ReflectanceCache& cache, double c, double s);

// The table at squared distance s: 0 beyond the range.
double highlight_lookup(const HighlightTable& table, double s);
