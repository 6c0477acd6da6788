// High-quality mode without an accumulation cell for every cell of the grid:
// the section box is taken a slab of rows (y) at a time, in the order the
// encoder writes them. For each slab the scan conversion runs over the
// triangles whose samples can fall on its rows, in the usual order of
// directions, sub-positions, meshes and triangles, and only samples on the
// slab's rows are accumulated; the slab's columns are then resolved and
// encoded, and its cells are cleared for the next slab.
//
// Every cell still receives its samples in the order of a full pass (a cell
// lies in one slab, and within it the order of work is the full pass's with
// other rows left out), so its float sums are the same to the bit, and the
// colour cache sees the filled cells in span order as before.
//
// Which slabs a triangle is taken in comes from its corners (expected_rows).
// A triangle whose depth plane puts a sample on a row outside that range (a
// nearly degenerate one) is caught while rasterising; the section is then
// done again from its start with such triangles taken in every slab, and the
// colour cache set back to where the section began.
#pragma once

#include "converter/driver/parallel_ranges.h"
#include "converter/voxel/scan_conversion.h"
#include "converter/voxel/vxl_writer.h"

// Rows of a slab: as many as fit slab_cells accumulation cells (at least one).
constexpr size_t kSlabCells = size_t(1) << 18;
int slab_rows(const SectionBox& box, size_t slab_cells);

// The section's triangles in model order and the rows each is expected on.
struct SlabPlan {
    int rows;       // rows per slab
    int slab_count; // slabs over the box's rows
    uint32_t triangle_count;
    uint32_t* section_triangles; // model triangle indices
    // Per section triangle: first and last expected row (expected_rows); the
    // whole box once the triangle has escaped them.
    int16_t* expect;
    uint32_t largest_bin; // most triangles any slab takes (set while binning)
};

void plan_slabs(SlabPlan& plan, int section, const SectionBox& box, const VoxelGrid& grid, size_t slab_cells);
void free_slab_plan(SlabPlan& plan);

// Scan-converts the planned triangles in high-quality mode and encodes the
// box into body (which it allocates, as encode_section_spans does). view
// gives the palette, cache and normals for resolving cells; its cell fields
// are set here; the grid is read only (each slab is accumulated through a
// copy naming its rows and cells). With several workers the slabs are
// accumulated a few at a time side by side and encoded in order, the result
// the same. Returns how many triangles escaped their expected rows (the
// section was then done twice).
uint32_t accumulate_planned_slabs(SlabPlan& plan, const SectionBox& box, VoxelGrid& grid, const SectionCells& view,
                                  SectionBody& body, int workers = worker_count());

// plan_slabs with kSlabCells, accumulate_planned_slabs, free_slab_plan.
void accumulate_section_in_slabs(int section, const SectionBox& box, VoxelGrid& grid, const SectionCells& view,
                                 SectionBody& body);
