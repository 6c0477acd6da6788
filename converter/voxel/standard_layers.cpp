#include "converter/voxel/standard_layers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/driver/checked_alloc.h"
#include "converter/driver/parallel_ranges.h"

namespace {

// One part's cells (the grid itself for the first part) and, per
// direction, its cache and view of the grid; with everything else it
// changes of its own.
struct LayerPart {
    CellBricks layer; // parts after the first
    PaletteCache caches[3];
    VoxelGrid grids[3];
    NormalsLookup lookup;
    MaterialCopies copies;
    uint8_t out_of_range;
};

// Whether the run's cache answers a repeat of its colour with what the
// search gives for it (always so unless the last lookup was out of range).
bool cache_holds_searched_answer(const PaletteCache& cache, const Palette& palette) {
    if (cache.previous_ri < 0) {
        return true; // empty
    }
    return cache.previous_color_index ==
           nearest_palette_index(cache.previous_ri, cache.previous_gi, cache.previous_bi, palette);
}

// The section's triangles, mesh by mesh in model order, as one sequence.
struct SectionSequence {
    std::vector<const Mesh*> meshes;
    size_t count = 0;
};

SectionSequence section_sequence(const VoxelGrid& grid, int section) {
    SectionSequence s;
    const Model& model = *grid.model;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        if (grid.mesh_section[m] == section && model.meshes[m].triangle_count > 0) {
            s.meshes.push_back(&model.meshes[m]);
            s.count += model.meshes[m].triangle_count;
        }
    }
    return s;
}

void scan_part(LayerPart& part, const SectionSequence& sequence, size_t begin, size_t end, const SectionBox& box) {
    ScanPass passes[3];
    for (int d = 0; d < 3; ++d) {
        start_scan_pass(passes[d], part.grids[d], box, d, 1, 0, 0);
    }
    size_t at = 0;
    for (const Mesh* mesh : sequence.meshes) {
        const size_t first = at > begin ? at : begin;
        const size_t last = at + mesh->triangle_count < end ? at + mesh->triangle_count : end;
        for (size_t k = first; k < last; ++k) {
            const Triangle& triangle = mesh->triangles[k - at];
            CornerPositions corners;
            gather_corners(part.grids[0], triangle, corners);
            for (int d = 0; d < 3; ++d) {
                rasterise_triangle_corners(passes[d], triangle, corners);
            }
        }
        at += mesh->triangle_count;
        if (at >= end) break;
    }
}

// Lays a later part's cells over the grid: a cell written by a direction
// as late as the grid's writer or later replaces the grid's.
void lay_over(CellBricks& grid, const CellBricks& layer) {
    const size_t entries = size_t(layer.bricks[0]) * layer.bricks[1] * layer.bricks[2];
    for (size_t number = 0; number < entries; ++number) {
        const uint32_t entry = layer.directory[number];
        if (entry == 0) continue;
        const uint16_t* from = brick_cells(layer, entry);
        const uint8_t* from_marks = brick_marks(layer, entry);
        uint32_t target = grid.directory[number];
        if (target == 0) {
            // A fresh brick is all cleared, unwritten cells: the layer's brick as it is.
            std::memcpy(make_brick(grid, number), from, kBrickCells * sizeof(uint16_t));
            std::memcpy(brick_marks(grid, grid.directory[number]), from_marks, kBrickCells);
            continue;
        }
        uint16_t* to = brick_cells(grid, target);
        uint8_t* to_marks = brick_marks(grid, target);
        for (int c = 0; c < kBrickCells; ++c) {
            if (from_marks[c] != 0 && from_marks[c] >= to_marks[c]) {
                to[c] = from[c];
                to_marks[c] = from_marks[c];
            }
        }
    }
}

} // namespace

bool scan_convert_section_in_layers(int section, const SectionBox& box, VoxelGrid& grid, int parts) {
    if (grid.high_quality != 0 || grid.grid == nullptr || parts < 1) return false;
    if (!cache_holds_searched_answer(*grid.cache, *grid.palette)) return false;
    const SectionSequence sequence = section_sequence(grid, section);

    use_cell_marks(*grid.grid);
    auto* all = static_cast<LayerPart*>(checked_malloc(sizeof(LayerPart) * size_t(parts)));
    for (int p = 0; p < parts; ++p) {
        LayerPart& part = all[p];
        part.out_of_range = 0;
        // The first part runs on this thread and may use the run's lookup
        // and materials.
        const bool own_lookup = p > 0 || grid.normals_lookup == nullptr;
        if (own_lookup) init_normals_lookup(part.lookup, *grid.normals, grid.normals_palette_id);
        init_material_copies(part.copies);
        if (p > 0) {
            init_cell_bricks(part.layer, grid.slices);
            use_cell_marks(part.layer);
        }
        for (int d = 0; d < 3; ++d) {
            reset_palette_cache(part.caches[d]);
            VoxelGrid& g = part.grids[d];
            g = grid;
            g.grid = p > 0 ? &part.layer : grid.grid;
            g.cell_mark = static_cast<uint8_t>(d + 1);
            g.cache = &part.caches[d];
            g.normals_lookup = own_lookup ? &part.lookup : grid.normals_lookup;
            // The first part samples the model's own materials: the other
            // parts sample copies, so no thread shares its samplers' caches.
            g.material_copies = p > 0 ? &part.copies : grid.material_copies;
            g.colour_out_of_range = &part.out_of_range;
        }
    }
    run_parts(parts, [&](int p) {
        scan_part(all[p], sequence, range_begin(sequence.count, parts, p), range_begin(sequence.count, parts, p + 1),
                  box);
    });

    bool in_range = true;
    for (int p = 0; p < parts; ++p) {
        in_range = in_range && all[p].out_of_range == 0;
    }
    if (in_range) {
        for (int p = 1; p < parts; ++p) {
            lay_over(*grid.grid, all[p].layer);
        }
        // The plain order's last lookup is the last layer's that made one.
        for (int k = 3 * parts - 1; k >= 0; --k) {
            const PaletteCache& last = all[k % parts].caches[k / parts];
            if (last.previous_ri >= 0) {
                *grid.cache = last;
                break;
            }
        }
    } else {
        clear_cell_bricks(*grid.grid);
    }
    for (int p = 0; p < parts; ++p) {
        if (p > 0) free_cell_bricks(all[p].layer);
        if (all[p].grids[0].normals_lookup == &all[p].lookup) free_normals_lookup(all[p].lookup);
        free_material_copies(all[p].copies);
    }
    std::free(all);
    return in_range;
}
