// The game's normals palette: a voxel stores the index of the table vector
// nearest its surface normal. Palette id 4 is Red Alert 2 (244 vectors), any
// other id Tiberian Sun (36 vectors). The vectors are game data read from
// "ra2_normals.txt" or "ts_normals.txt" beside the program.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kNormalsTableCapacity = 256;
constexpr uint8_t kNormalsPaletteRa2 = 4;
constexpr uint8_t kNormalsPaletteTs = 2;

struct NormalsTable {
    double vectors[kNormalsTableCapacity][3]; // x, y, z in file order
};

// The setting normals_palette_id (decimal, kept in one byte); 4 when absent.
uint8_t read_normals_palette_id();

// 244 for id 4, 36 for any other id.
int normals_search_count(uint8_t normals_palette_id);
const char* normals_file_name(uint8_t normals_palette_id);

// Reads the flat list of numbers of a normals file into the table: numbers
// 3k, 3k+1, 3k+2 are x, y, z of vector k, separated by any run of newline, tab,
// space or comma. Entries the file does not reach are zero vectors; numbers
// beyond the table's 768 are ignored. Returns how many numbers the file held.
int read_normals_numbers(FILE* file, NormalsTable& table);

// Fills the table from the palette's file beside the program. Prints a console
// line when the file is missing, holds fewer numbers than the search needs or
// more than the table takes; the table is still usable (zero vectors fill in).
// Returns false when the file could not be opened.
bool load_normals_table(NormalsTable& table, uint8_t normals_palette_id);

// Index of the searched table vector nearest (x, y, z) by squared distance;
// the first of equally near ones wins. 255 when none is nearer than 10 (or the
// input holds a NaN). The input is taken as given: callers normalise it.
uint8_t nearest_normal_index(double x, double y, double z, const NormalsTable& table,
                             uint8_t normals_palette_id);
