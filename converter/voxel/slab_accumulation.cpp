#include "converter/voxel/slab_accumulation.h"

#include <cstdlib>
#include <cstring>

#include "converter/driver/checked_alloc.h"
#include "converter/driver/parallel_ranges.h"

namespace {

// The section's triangles by slab: slab s takes triangles[first[s]] to
// triangles[first[s + 1] - 1], section triangle numbers in model order.
struct SlabBins {
    uint32_t* first;     // slab_count + 1 entries
    uint32_t* triangles; // numbers into the plan's section_triangles
};

// Slab range of a section triangle: from its expected rows, kept inside the
// box; a triangle expected wholly outside the box is still taken in the
// nearest slab, so that a sample it puts inside is noticed.
void slab_range(const SectionBox& box, const SlabPlan& plan, uint32_t k, int& first, int& last) {
    int lo = plan.expect[2 * k];
    int hi = plan.expect[2 * k + 1];
    lo = lo < box.imin[1] ? box.imin[1] : lo > box.imax[1] ? box.imax[1] : lo;
    hi = hi < box.imin[1] ? box.imin[1] : hi > box.imax[1] ? box.imax[1] : hi;
    first = (lo - box.imin[1]) / plan.rows;
    last = (hi - box.imin[1]) / plan.rows;
}

SlabBins bin_triangles(const SectionBox& box, SlabPlan& plan) {
    SlabBins bins;
    bins.first = static_cast<uint32_t*>(checked_malloc((plan.slab_count + 1) * sizeof(uint32_t)));
    std::memset(bins.first, 0, (plan.slab_count + 1) * sizeof(uint32_t));
    size_t total = 0;
    for (uint32_t k = 0; k < plan.triangle_count; ++k) {
        int first, last;
        slab_range(box, plan, k, first, last);
        for (int s = first; s <= last; ++s) {
            ++bins.first[s + 1];
        }
        total += last - first + 1;
    }
    plan.largest_bin = 0;
    for (int s = 0; s < plan.slab_count; ++s) {
        if (bins.first[s + 1] > plan.largest_bin) plan.largest_bin = bins.first[s + 1];
        bins.first[s + 1] += bins.first[s];
    }
    bins.triangles = static_cast<uint32_t*>(checked_malloc((total > 0 ? total : 1) * sizeof(uint32_t)));
    // Filled in model order, so each slab's list keeps it.
    auto* next = static_cast<uint32_t*>(checked_malloc((plan.slab_count + 1) * sizeof(uint32_t)));
    std::memcpy(next, bins.first, (plan.slab_count + 1) * sizeof(uint32_t));
    for (uint32_t k = 0; k < plan.triangle_count; ++k) {
        int first, last;
        slab_range(box, plan, k, first, last);
        for (int s = first; s <= last; ++s) {
            bins.triangles[next[s]++] = k;
        }
    }
    std::free(next);
    return bins;
}

void free_bins(SlabBins& bins) {
    std::free(bins.first);
    std::free(bins.triangles);
}

// What one thread needs to accumulate a slab: its own cells, its own copy
// of the grid (which names the slab's rows) and, when threads share the
// model, its own copies of the materials (the map samplers' caches), and
// the triangles it found outside their expected rows.
struct SlabWorker {
    VoxelGrid grid;
    // Zero but for the columns flagged in `filled` by the last slab, which
    // are cleared before the next: a slab's samples fill a few of its cells.
    AccumulationCell* cells;
    uint8_t* filled;
    size_t column_count, column_cells;
    CornerPositions* packed; // the slab's triangles' corners, read by every pass
    // Per slab triangle and direction, the sub-positions that may sample it
    // (sub_positions_to_scan); the passes of one direction, j outer.
    uint64_t* masks;
    ScanPass* passes;
    MaterialCopies copies;
    uint32_t* escaped; // section triangle numbers
    uint32_t escaped_count, escaped_capacity;
};

// Zeroed memory; fresh pages from calloc cost nothing until touched.
void* zeroed_block(size_t count, size_t size) {
    void* block = std::calloc(count > 0 ? count : 1, size);
    if (block == nullptr) {
        block = checked_malloc(count * size);
        std::memset(block, 0, count * size);
    }
    return block;
}

void init_worker(SlabWorker& w, const VoxelGrid& grid, const SlabPlan& plan, const SectionBox& box,
                 bool own_materials) {
    w.grid = grid;
    w.column_cells = size_t(box_size(box, 2));
    w.column_count = size_t(plan.rows) * box_size(box, 0);
    w.cells = static_cast<AccumulationCell*>(zeroed_block(w.column_count * w.column_cells, sizeof(AccumulationCell)));
    w.filled = static_cast<uint8_t*>(zeroed_block(w.column_count, 1));
    w.packed = static_cast<CornerPositions*>(
        checked_malloc((plan.largest_bin > 0 ? plan.largest_bin : 1) * sizeof(CornerPositions)));
    w.masks = static_cast<uint64_t*>(checked_malloc((plan.largest_bin > 0 ? plan.largest_bin : 1) * 3 * sizeof(uint64_t)));
    const int n = grid.supersampling_level > 0 ? grid.supersampling_level : 1;
    w.passes = static_cast<ScanPass*>(checked_malloc(size_t(n) * n * sizeof(ScanPass)));
    init_material_copies(w.copies);
    w.grid.material_copies = own_materials ? &w.copies : nullptr;
    w.escaped = nullptr;
    w.escaped_count = w.escaped_capacity = 0;
}

void free_worker(SlabWorker& w) {
    std::free(w.cells);
    std::free(w.filled);
    std::free(w.packed);
    std::free(w.masks);
    std::free(w.passes);
    free_material_copies(w.copies);
    std::free(w.escaped);
}

void note_escape(SlabWorker& w, uint32_t k) {
    if (w.escaped_count == w.escaped_capacity) {
        w.escaped_capacity = w.escaped_capacity > 0 ? 2 * w.escaped_capacity : 16;
        w.escaped = static_cast<uint32_t*>(checked_realloc(w.escaped, w.escaped_capacity * sizeof(uint32_t)));
    }
    w.escaped[w.escaped_count++] = k;
}

// Slab s's rows, accumulated into the worker's cells (cleared first).
void accumulate_slab(SlabWorker& w, int s, const SectionBox& box, const SlabPlan& plan, const SlabBins& bins) {
    const int y0 = box.imin[1] + s * plan.rows;
    const int y1 = y0 + plan.rows - 1 < box.imax[1] ? y0 + plan.rows - 1 : box.imax[1];
    for (size_t c = 0; c < w.column_count; ++c) {
        if (w.filled[c] != 0) {
            std::memset(static_cast<void*>(w.cells + c * w.column_cells), 0, w.column_cells * sizeof(AccumulationCell));
            w.filled[c] = 0;
        }
    }
    VoxelGrid& grid = w.grid;
    grid.voxel_super_buffer_p = w.cells;
    grid.filled_columns = w.filled;
    grid.first_row = y0;
    grid.last_row = y1;
    const Model& model = *grid.model;
    const int n = grid.supersampling_level > 0 ? grid.supersampling_level : 1;
    const uint32_t* bin = bins.triangles + bins.first[s];
    const uint32_t bin_size = bins.first[s + 1] - bins.first[s];
    for (uint32_t b = 0; b < bin_size; ++b) {
        gather_corners(grid, model.triangles[plan.section_triangles[bin[b]]], w.packed[b]);
    }
    // Which passes can do anything with each triangle, tested a row of
    // sub-positions and a column of them at a time.
    for (int direction = 0; direction < 3; ++direction) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                start_scan_pass(w.passes[j * n + i], grid, box, direction, n, j, i);
            }
        }
        for (uint32_t b = 0; b < bin_size; ++b) {
            const uint32_t k = bin[b];
            w.masks[3 * size_t(b) + direction] =
                sub_positions_to_scan(w.passes, n, w.packed[b], plan.expect[2 * k], plan.expect[2 * k + 1]);
        }
    }
    for (int direction = 0; direction < 3; ++direction) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                ScanPass pass;
                start_scan_pass(pass, grid, box, direction, n, j, i);
                const int bit = n <= kMaskedSubPositionsSide ? j * n + i : 0;
                for (uint32_t b = 0; b < bin_size; ++b) {
                    if (((w.masks[3 * size_t(b) + direction] >> bit) & 1) == 0) continue;
                    const uint32_t k = bin[b];
                    pass.expect_first = plan.expect[2 * k];
                    pass.expect_last = plan.expect[2 * k + 1];
                    rasterise_triangle_corners(pass, model.triangles[plan.section_triangles[k]], w.packed[b]);
                    if (pass.escaped) {
                        // Kept to the worker: the plan is read by the others
                        // and changes only between passes over the section.
                        note_escape(w, k);
                        pass.escaped = false;
                    }
                }
            }
        }
    }
}

// One pass over the section: the slabs are accumulated a few at a time side
// by side (one per worker) and encoded in order, unless a triangle escaped
// its expected rows. Returns how many triangles escaped (their expected rows
// are then the whole box); after an escape the body is incomplete, and the
// rest of the pass only looks for more escapes, so that one more pass is
// enough.
uint32_t run_slabs(const SectionBox& box, const VoxelGrid& grid, const SectionCells& view, SlabPlan& plan,
                   SectionBody& body, int worker_limit) {
    SlabBins bins = bin_triangles(box, plan);
    int workers = worker_limit < plan.slab_count ? worker_limit : plan.slab_count;
    workers = workers < 1 ? 1 : workers > kMaxWorkers ? kMaxWorkers : workers;
    SlabWorker all[kMaxWorkers];
    for (int w = 0; w < workers; ++w) {
        init_worker(all[w], grid, plan, box, workers > 1);
    }
    bool escaped = false;
    for (int first = 0; first < plan.slab_count; first += workers) {
        const int count = plan.slab_count - first < workers ? plan.slab_count - first : workers;
        run_parts(count, [&](int w) { accumulate_slab(all[w], first + w, box, plan, bins); });
        for (int w = 0; w < count; ++w) {
            escaped = escaped || all[w].escaped_count > 0;
            if (escaped) continue;
            const int y0 = box.imin[1] + (first + w) * plan.rows;
            const int y1 = y0 + plan.rows - 1 < box.imax[1] ? y0 + plan.rows - 1 : box.imax[1];
            SectionCells slab = view;
            slab.grid = nullptr;
            slab.voxel_super_buffer_p = all[w].cells;
            slab.filled_columns = all[w].filled;
            slab.first_row = y0;
            encode_span_rows(box, y0, y1, slab, body);
        }
    }
    uint32_t widened = 0;
    for (int w = 0; w < workers; ++w) {
        for (uint32_t e = 0; e < all[w].escaped_count; ++e) {
            const uint32_t k = all[w].escaped[e];
            if (plan.expect[2 * k] == box.imin[1] && plan.expect[2 * k + 1] == box.imax[1]) continue;
            plan.expect[2 * k] = static_cast<int16_t>(box.imin[1]);
            plan.expect[2 * k + 1] = static_cast<int16_t>(box.imax[1]);
            ++widened;
        }
        free_worker(all[w]);
    }
    free_bins(bins);
    return widened;
}

} // namespace

int slab_rows(const SectionBox& box, size_t slab_cells) {
    const size_t row_cells = size_t(box_size(box, 0)) * box_size(box, 2);
    const size_t rows = slab_cells / (row_cells > 0 ? row_cells : 1);
    const int box_rows = box_size(box, 1);
    return rows < 1 ? 1 : rows > size_t(box_rows) ? box_rows : int(rows);
}

void plan_slabs(SlabPlan& plan, int section, const SectionBox& box, const VoxelGrid& grid, size_t slab_cells) {
    const Model& model = *grid.model;
    plan = SlabPlan{};
    plan.rows = slab_rows(box, slab_cells);
    plan.slab_count = (box_size(box, 1) + plan.rows - 1) / plan.rows;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        if (grid.mesh_section[m] == section) plan.triangle_count += model.meshes[m].triangle_count;
    }
    const size_t count = plan.triangle_count > 0 ? plan.triangle_count : 1;
    plan.section_triangles = static_cast<uint32_t*>(checked_malloc(count * sizeof(uint32_t)));
    plan.expect = static_cast<int16_t*>(checked_malloc(count * 2 * sizeof(int16_t)));
    uint32_t k = 0;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        if (grid.mesh_section[m] != section) continue;
        const Mesh& mesh = model.meshes[m];
        const uint32_t first = static_cast<uint32_t>(mesh.triangles - model.triangles);
        for (uint32_t t = 0; t < mesh.triangle_count; ++t, ++k) {
            plan.section_triangles[k] = first + t;
            int lo, hi;
            expected_rows(grid, mesh.triangles[t], lo, hi);
            plan.expect[2 * k] = static_cast<int16_t>(lo);
            plan.expect[2 * k + 1] = static_cast<int16_t>(hi);
        }
    }
}

void free_slab_plan(SlabPlan& plan) {
    std::free(plan.section_triangles);
    std::free(plan.expect);
    plan = SlabPlan{};
}

uint32_t accumulate_planned_slabs(SlabPlan& plan, const SectionBox& box, VoxelGrid& grid, const SectionCells& view,
                                  SectionBody& body, int workers) {
    const PaletteCache cache_at_start = *view.cache;
    begin_section_spans(box, body);
    const uint32_t escaped = run_slabs(box, grid, view, plan, body, workers);
    if (escaped > 0) {
        // Once more from the start, with the escaped triangles in every slab.
        free_section_body(body);
        *view.cache = cache_at_start;
        begin_section_spans(box, body);
        run_slabs(box, grid, view, plan, body, workers);
    }
    finish_section_spans(body);
    return escaped;
}

void accumulate_section_in_slabs(int section, const SectionBox& box, VoxelGrid& grid, const SectionCells& view,
                                 SectionBody& body) {
    SlabPlan plan;
    plan_slabs(plan, section, box, grid, kSlabCells);
    accumulate_planned_slabs(plan, box, grid, view, body);
    free_slab_plan(plan);
}
