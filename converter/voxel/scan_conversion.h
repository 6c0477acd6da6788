// Turns the triangles of one section into voxel samples. Each triangle is
// projected onto three axis-aligned picture planes in turn and scan-converted
// at the lattice points of the voxel grid; the depth of a lattice point along
// the projection axis, rounded, picks the voxel. Depth, texture coordinates
// and (standard mode) the normal are planes over the picture, solved once per
// triangle and stepped from column to column.
//
// Projection directions, in processing order (later ones overwrite earlier
// ones in standard mode):
//   direction  depth  h (columns)  v (rows)   cell of (row r, column q, depth d)
//   0          x      y            z          (d, q, r)
//   1          y      x            z          (q, d, r)
//   2          z      y            x          (r, q, d)
#pragma once

#include <cstdint>

#include "converter/import/model.h"
#include "converter/voxel/cell_bricks.h"
#include "converter/voxel/colour_palette.h"
#include "converter/voxel/material_copies.h"
#include "converter/voxel/normals_lookup.h"
#include "converter/voxel/normals_palette.h"
#include "converter/voxel/vxl_writer.h"

struct SceneLink;

// Everything the scan conversion reads and the grid it fills; set up by the
// compile run for the whole model and shared by its sections.
struct VoxelGrid {
    const Model* model;
    const SceneLink* scene_link; // the craft whose axes turn sampled normals
    const uint8_t* mesh_section; // section number of each mesh

    uint8_t high_quality;        // 0 standard mode
    uint8_t supersampling_level; // n of high-quality mode, at least 1
    uint8_t normals_palette_id;
    const NormalsTable* normals;
    NormalsLookup* normals_lookup; // the same answers as the table's search, faster
    const Palette* palette;
    PaletteCache* cache; // one for the whole compile run
    // When set: the thread's own copies of the materials (their map
    // records' sampler caches), and a flag raised by any colour looked up
    // outside 0..255 (palette_key_in_range), for work done out of the plain
    // order.
    MaterialCopies* material_copies;
    uint8_t* colour_out_of_range;

    double multiplier; // voxels per model unit
    double mid[3];     // model mid-point per axis
    int slices[3];     // xslices, yslices, zslices

    // Standard mode: the cells (low byte colour index, high byte normal
    // index, 255 = empty) in bricks made where samples land; nullptr in
    // high-quality mode.
    CellBricks* grid;
    // Standard mode: 0 writes cells plainly; from 1, as that writer of
    // marked bricks (write_marked_cell).
    uint8_t cell_mark;
    // High-quality mode: the accumulation cells of the section box's rows
    // first_row to last_row (y), laid out as the encoder reads them: cell
    // (x, y, z) at ((y - first_row) * SX + x - imin x) * SZ + z - imin z.
    // Samples falling on other rows are not accumulated.
    AccumulationCell* voxel_super_buffer_p;
    int first_row, last_row;
    // High-quality mode, may be nullptr: one flag per column of those rows
    // ((y - first_row) * SX + x - imin x), raised when a sample lands in it.
    uint8_t* filled_columns;
};

// Voxel index of a model coordinate on an axis: trunc((p - M) * multiplier +
// (N - 1) * 0.5 + 0.5), pinned to -1 .. N so any input converts safely
// (NaN gives -1).
int voxel_index(double p, double mid, double multiplier, int slices);

// Runs the three directions (and in high-quality mode the n x n sub-positions
// of each) over the meshes of the section, in model order, into the grid (or
// the accumulation rows the grid holds). Samples outside the section's box
// are dropped: they belong to no cell the section encodes, and cells outside
// the box hold nothing cleared. scratch is not needed: corners are projected
// as each triangle is taken (the same numbers).
void scan_convert_section(int section, const SectionBox& box, VoxelGrid& grid, Vertex* scratch);

// ---- one direction at one sub-position, for drivers that choose the triangles ----

struct ScanPass {
    VoxelGrid* grid;
    const SectionBox* box;
    int direction;
    int depth_axis, h_axis, v_axis;
    int width, height, depth_slices; // voxel_PICDIMH, voxel_PICDIMV, N of the depth axis
    double grofseph, grofsepv;       // picture position of the model mid-point
    // Rows (y) a triangle's samples were expected on; a sample inside the box
    // on another row sets `escaped` (high-quality mode only).
    int expect_first, expect_last;
    bool escaped;
};

// What rasterising reads of a triangle's corners: per corner and axis
// (coordinate - mid-point) * multiplier, to which the picture offsets are
// added (the same sums as projecting the vertex), and the texture coordinates.
struct CornerPositions {
    double t[3][3];
    double u[3], v[3];
};
void gather_corners(const VoxelGrid& grid, const Triangle& triangle, CornerPositions& corners);

// Direction 0, 1 or 2 at sub-position (j, i) of n x n.
void start_scan_pass(ScanPass& pass, VoxelGrid& grid, const SectionBox& box, int direction, int n, int j, int i);

// Scan-converts one triangle of the model in the pass's direction.
void rasterise_model_triangle(ScanPass& pass, const Triangle& triangle);
// The same with its corners gathered already.
void rasterise_triangle_corners(ScanPass& pass, const Triangle& triangle, const CornerPositions& corners);

// Sub-positions of one direction are masked for n up to this (n x n bits).
constexpr int kMaskedSubPositionsSide = 8;

// Which passes of one direction may take a sample from the triangle, or
// flag it: bit j * n + i for sub-position (j, i), given the direction's n x n
// passes in that order (their expected rows are set to the given ones). A
// clear bit means rasterise_triangle_corners would do nothing in that pass:
// the projection holds no lattice point or, in high-quality mode with columns
// on rows of the grid, its columns miss the rows the grid holds now and stay
// within the expected rows. All bits are set for n above
// kMaskedSubPositionsSide. The row test depends on j alone and the column
// test on i alone, so this costs 2n tests instead of n x n.
uint64_t sub_positions_to_scan(ScanPass* passes, int n, const CornerPositions& corners, int expect_first,
                               int expect_last);

// The rows (y indices, inside the grid) on which a triangle's samples fall in
// every direction at any sub-position, with a margin: from its corners' y
// coordinates. The depth planes of nearly degenerate triangles can put
// samples elsewhere; rasterising flags those (ScanPass::escaped).
void expected_rows(const VoxelGrid& grid, const Triangle& triangle, int& first, int& last);
