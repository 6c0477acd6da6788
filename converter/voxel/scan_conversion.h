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
#include "converter/voxel/colour_palette.h"
#include "converter/voxel/normals_palette.h"
#include "converter/voxel/vxl_writer.h"

struct SceneLink;

// Everything the scan conversion reads and the grid it fills; set up by the
// compile run for the whole model and shared by its sections.
struct VoxelGrid {
    const Model* model;
    const SceneLink* scene_link; // face raster records for the surface sampler
    const uint8_t* mesh_section; // section number of each mesh

    uint8_t high_quality;        // 0 standard mode
    uint8_t supersampling_level; // n of high-quality mode, at least 1
    uint8_t normals_palette_id;
    const NormalsTable* normals;
    const Palette* palette;
    PaletteCache* cache; // one for the whole compile run

    double multiplier; // voxels per model unit
    double mid[3];     // model mid-point per axis
    int slices[3];     // xslices, yslices, zslices

    // Standard mode: grid[x][y][z], low byte colour index, high byte normal
    // index (255 = empty). High-quality mode: cell (x, y, z) at
    // (z * yslices + y) * xslices + x. The other one is nullptr.
    uint16_t*** grid;
    AccumulationCell* voxel_super_buffer_p;
};

// Voxel index of a model coordinate on an axis: trunc((p - M) * multiplier +
// (N - 1) * 0.5 + 0.5), pinned to -1 .. N so any input converts safely
// (NaN gives -1).
int voxel_index(double p, double mid, double multiplier, int slices);

// Runs the three directions (and in high-quality mode the n x n sub-positions
// of each) over the meshes of the section, in model order. scratch holds room
// for the projected vertices of the largest mesh (x = h, y = v of each).
// Samples outside the section's box are dropped: they belong to no cell the
// section encodes, and cells outside the box hold nothing cleared.
void scan_convert_section(int section, const SectionBox& box, VoxelGrid& grid, Vertex* scratch);
