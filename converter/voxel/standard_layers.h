// Standard mode in one pass over the section's triangles, in parts side by
// side, instead of one pass per direction.
//
// In standard mode a cell keeps the last sample written into it, in the
// order directions, then meshes and triangles. Here each part of the
// triangle sequence writes all three directions' samples into one set of
// marked bricks (cell_bricks.h): the first part into the grid itself, the
// others into bricks of their own. A sample replaces what a cell holds
// unless a later direction wrote it, so each part's cells end with the
// sample the plain order would have written last within the part. The other
// parts' bricks are then laid over the grid in sequence order, a cell
// replacing the grid's when a direction as late or later wrote it; each cell
// so ends with the plain order's last sample.
//
// The colour lookups run in another order, each direction of each part
// with a cache of its own. While every colour looked up rounds to 0..255
// the one-entry cache only ever answers what the palette search gives
// (palette_key_in_range), so the order does not matter; the run's cache is
// then left as the plain order would leave it (the last lookup of the last
// direction and part that made one). A colour outside that range, or a run
// cache that does not hold a searched answer, and the section is done in the
// plain order instead (false is returned, with the grid cleared again).
#pragma once

#include "converter/voxel/scan_conversion.h"

// Sections with fewer triangles are done in the plain order.
constexpr uint32_t kLayeredTriangles = 32768;

// Scan-converts the section into grid.grid (cleared) in parts, or returns
// false with the grid cleared and the cache untouched.
bool scan_convert_section_in_layers(int section, const SectionBox& box, VoxelGrid& grid, int parts);
