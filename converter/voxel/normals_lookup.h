// The nearest normals-table vector for a unit vector in a handful of
// comparisons instead of all 36 or 244, with exactly the answer of
// nearest_normal_index.
//
// The unit sphere is cut into cells (a cube map: six faces of kLookupCells x
// kLookupCells). For a cell, a table vector can be the nearest to some point
// of the cell only if its least squared distance to the cell's bounding box
// is no more than the smallest largest distance of any table vector to that
// box; those vectors, in table order, are the cell's candidates. A query
// evaluates the same distance expression as the full search over the
// candidates only, in the same order with the same strict comparison, so the
// first of equally near vectors still wins. Candidate lists are built the
// first time a cell is asked for, from the list of the coarse cell (4 x 4
// cells) holding it: a cell's box lies inside its coarse cell's, so every
// vector that can be nearest to one of its points is on the coarse list,
// and a bound taken over that list alone is no less than the one over the
// whole table, so the cell's list holds at least the vectors the whole
// table would give it.
//
// Inputs that are not unit length within 1e-6 (the zero vector of a normal
// sum that cancels, NaN) and tables holding numbers that are not finite or
// are huge go through the full search.
#pragma once

#include <cstdint>

#include "converter/voxel/normals_palette.h"

constexpr int kLookupCells = 16;
constexpr int kLookupCellCount = 6 * kLookupCells * kLookupCells;
constexpr int kCoarseLookupCells = kLookupCells / 4;
constexpr int kCoarseLookupCellCount = 6 * kCoarseLookupCells * kCoarseLookupCells;

struct NormalsLookup {
    const NormalsTable* table;
    uint8_t normals_palette_id;
    int count;   // vectors searched: 36 or 244
    bool usable; // false: every query runs the full search
    // Per cell: first candidate in `candidates` (all ones until the cell is
    // built) and how many there are.
    uint32_t first[kLookupCellCount];
    uint8_t size[kLookupCellCount];
    uint8_t* candidates; // room for kLookupCellCount * count indices
    uint32_t used;
    // The same for the coarse cells, over the whole table.
    uint32_t coarse_first[kCoarseLookupCellCount];
    uint8_t coarse_size[kCoarseLookupCellCount];
    uint8_t* coarse_candidates; // room for kCoarseLookupCellCount * count indices
    uint32_t coarse_used;
};

// Sets the lookup up over the table (which must outlive it) without
// building any cell. The candidate room is released by free_normals_lookup.
void init_normals_lookup(NormalsLookup& lookup, const NormalsTable& table, uint8_t normals_palette_id);
void free_normals_lookup(NormalsLookup& lookup);

// nearest_normal_index(x, y, z, table, id), answered from the cell of (x, y, z).
uint8_t lookup_normal_index(NormalsLookup& lookup, double x, double y, double z);
