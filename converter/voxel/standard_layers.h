// Standard mode in one pass over the section's triangles, in parts side by
// side, instead of one pass per direction.
//
// In standard mode a cell keeps the last sample written into it, in the
// order directions, then meshes and triangles. Here each part of the
// triangle sequence writes each direction's samples into a layer of cells of
// its own; the layers are then laid over the grid in that order (direction
// 0's parts first, each in sequence order, then direction 1's, then 2's), a
// cell written in a later layer replacing what an earlier one left. Each
// cell so ends with the sample the plain order would have written last:
// layers never see the grid, and a written cell can never hold the cleared
// value 0xFF00 (colour indices start at 16), so "written" is plain to see.
//
// The colour lookups run in another order, each layer with a cache of its
// own. While every colour looked up rounds to 0..255 the one-entry cache
// only ever answers what the palette search gives (palette_key_in_range),
// so the order does not matter; the run's cache is then left as the plain
// order would leave it (the last layer's last lookup). A colour outside that
// range, or a run cache that does not hold a searched answer, and the
// section is done in the plain order instead (false is returned).
#pragma once

#include "converter/voxel/scan_conversion.h"

// Sections with fewer triangles are done in the plain order.
constexpr uint32_t kLayeredTriangles = 32768;

// Scan-converts the section into grid.grid (cleared) in parts layers, or
// returns false without touching the grid or the cache.
bool scan_convert_section_in_layers(int section, const SectionBox& box, VoxelGrid& grid, int parts);
