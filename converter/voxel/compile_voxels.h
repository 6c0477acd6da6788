// The voxel compiler's run: splits the model into up to three sections (main,
// turret, barrel), sizes one voxel grid for the whole model, and for each
// section clears its box, scan-converts its meshes into the grid and writes
// one VXL and one HVA file.
#pragma once

#include <cstdint>

#include "converter/import/model.h"
#include "converter/voxel/colour_palette.h"
#include "converter/voxel/normals_palette.h"
#include "converter/voxel/vxl_writer.h"

struct Craft;
struct SceneLink;

constexpr int kSectionMain = 0;
constexpr int kSectionTurret = 1;
constexpr int kSectionBarrel = 2;

// The turret entry is the first hierarchy entry whose name contains "turret"
// (case matters); the barrel entry the first one after it containing
// "barrel". No turret, no barrel.
struct SectionEntries {
    const HierarchyEntry* turret;
    const HierarchyEntry* barrel;
    int section_count; // 1 to 3
};
SectionEntries find_section_entries(const Model& model);

// The nearest turret or barrel entry at or above the mesh's own entry decides
// its section; 0 (main) when the chain reaches neither.
int section_of_mesh(const Mesh& mesh, const SectionEntries& entries);

// Grid size for a model of the given extents: the longest axis (ties go to x,
// then y) gets resolution slices, the others multiplier * extent rounded up,
// never more than resolution and at least one. A model without extent gets
// one slice per axis.
struct GridSize {
    double multiplier; // voxels per model unit
    int slices[3];
};
GridSize size_voxel_grid(const double extent[3], int resolution);

struct CompileSettings {
    uint8_t high_quality;        // 0 standard mode
    uint8_t supersampling_level; // n of high-quality mode, at least 1
    uint8_t normals_palette_id;
    int voxel_resolution; // 0 to 255; 0 voxelizes nothing
    double voxel_dot_distance;
};

// Reads the compile settings: high_quality_voxelization (absent: standard
// mode), voxel_supersampling_level (absent or 0: 1), normals_palette_id
// (absent: 4), voxel_resolution (integer part kept in one byte, so 256 reads
// as 0 and 300 as 44; absent: 0) and voxel_dot_distance (absent: 0.7).
CompileSettings read_compile_settings();

// Where a finished section goes. Returns false when it could not be written.
struct SectionOutput {
    void* context;
    bool (*write)(void* context, int section, const Palette& palette, const VxlSectionHeader& header,
                  const SectionBody& body, const VxlSectionTailer& tailer);
};

// The compile proper over the model the scene link leads to, with settings and
// tables given. scratch has room for the vertices of the largest mesh. The
// grid and section boxes are sized from the vertices triangles use. Prints
// the console texts of skipped work and of vertices left out of the bounds;
// returns the number of sections handed to the output.
int voxelize_model(const SceneLink& scene_link, Vertex* scratch, const CompileSettings& settings,
                   const Palette& palette, const NormalsTable& normals, const SectionOutput& output);

// The run's entry: reads "palette.pal", the settings and the normals table
// beside the program and writes each section's VXL and HVA files under names
// taken from the destination setting. Without a destination key it prints one
// console text and does nothing else. The craft must have been set up with
// set_up_scene (identity axes).
void compile_voxels(Craft& craft, Vertex* scratch);
