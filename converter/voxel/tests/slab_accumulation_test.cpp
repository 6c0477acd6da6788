// High-quality accumulation a slab of rows at a time must encode exactly the
// bytes of one pass over the whole box, whatever the slab height, and also
// when triangles put samples outside the rows they were expected on.
#include "converter/voxel/slab_accumulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "converter/voxel/tests/voxel_test_support.h"

namespace {

// Large slanted triangles that cross many rows in every direction, small
// boxes, a pure red side (its cells stay red) and smoothing across a fan.
std::vector<uint8_t> slab_model() {
    // Four faces sharing five vertices, all in smoothing group 1, so their normals are smoothed
    // across the fan. The third face is red.
    Object3ds fan{"fan", {}, {}, {}, {}};
    fan.vertices = {{0, 0, 0}, {30, 4, 11}, {7, 29, 17}, {26, 27, 3}, {3, 15, 28}};
    fan.faces = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {0, 2, 4}};
    fan.face_materials = {"grey", "grey", "red", "grey"};
    fan.groups = {1, 1, 1, 1};
    // Three objects: the fan, a box with one red side and a thin box, all using the grey and red
    // materials.
    return model_3ds({{"grey", {120, 130, 140}}, {"red", {200, 0, 0}}},
                     {fan, box_object("cube", {12, 2, 5}, {19, 9, 13}, {"grey", "red", "grey", "grey", "grey", "grey"}),
                      box_object("slab", {2, 20, 20}, {28, 23, 21}, {"grey", "grey", "grey", "grey", "grey", "grey"})});
}

// Holds one high-quality scan of the whole model. `whole_box` and `in_slabs` encode the same box
// with shared tables, so their bytes can be compared.
struct SlabScene {
    CompileScratch scratch;
    PreparedModel model{slab_model()};
    Palette palette{};
    PaletteCache cache{};
    // Freed by `unique_ptr`; the lookup built from it is freed separately in the destructor.
    std::unique_ptr<NormalsTable> normals = std::make_unique<NormalsTable>();
    NormalsLookup lookup{};
    std::vector<uint8_t> mesh_section;
    VoxelGrid grid{};
    SectionBox box{};

    SlabScene(int resolution, int level) {
        read_palette(palette);
        // Id 4 is passed everywhere the normals id is taken, so the table, the lookup, the grid
        // and the encoder agree.
        load_normals_table(*normals, 4);
        init_normals_lookup(lookup, *normals, 4);
        const Model& m = model.model;
        mesh_section.assign(m.mesh_count, 0);
        double lo[3], hi[3];
        // The bounds start at ±1e9 so the first vertex replaces them.
        for (int a = 0; a < 3; ++a) {
            lo[a] = 1e9;
            hi[a] = -1e9;
        }
        for (uint32_t i = 0; i < m.vertex_count; ++i) {
            const double p[3] = {m.vertices[i].x, m.vertices[i].y, m.vertices[i].z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
        const double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
        // The model's extent and the requested resolution give the slice counts and the
        // multiplier. The grid is centred on the bounds' midpoint.
        const GridSize size = size_voxel_grid(extent, resolution);
        grid.model = &m;
        grid.scene_link = model.link;
        grid.mesh_section = mesh_section.data();
        grid.high_quality = 1;
        grid.supersampling_level = static_cast<uint8_t>(level);
        grid.normals_palette_id = 4;
        grid.normals = normals.get();
        grid.normals_lookup = &lookup;
        grid.palette = &palette;
        grid.cache = &cache;
        grid.multiplier = size.multiplier;
        for (int a = 0; a < 3; ++a) {
            grid.mid[a] = (hi[a] + lo[a]) * 0.5;
            grid.slices[a] = size.slices[a];
            box.imin[a] = 0;
            // The box covers every slice, 0..slices-1 on each axis.
            box.imax[a] = size.slices[a] - 1;
        }
    }
    ~SlabScene() { free_normals_lookup(lookup); }

    SectionCells view() {
        SectionCells v{};
        v.palette = &palette;
        v.cache = &cache;
        v.normals = normals.get();
        v.normals_palette_id = 4;
        v.normals_lookup = &lookup;
        return v;
    }

    // Concatenates the per-column start and end arrays (4 bytes per column each) and the span
    // data. For example, 10 columns and 50 data bytes give 130 bytes. The body is freed here, so
    // it cannot be used after the call.
    static std::vector<uint8_t> bytes_of(SectionBody& body) {
        std::vector<uint8_t> out(body.column_count * 8 + body.data_length);
        std::memcpy(out.data(), body.span_start, body.column_count * 4);
        std::memcpy(out.data() + body.column_count * 4, body.span_end, body.column_count * 4);
        std::memcpy(out.data() + body.column_count * 8, body.span_data, body.data_length);
        free_section_body(body);
        return out;
    }

    // One pass with an accumulation cell for every cell of the box.
    std::vector<uint8_t> whole_box() {
        // Each encoding starts from a reset colour cache, because a cached answer can differ from
        // a fresh search.
        reset_palette_cache(cache);
        // One accumulation cell for every cell of the box: x size times y size times z size.
        std::vector<AccumulationCell> cells(size_t(box_size(box, 0)) * box_size(box, 1) * box_size(box, 2));
        grid.voxel_super_buffer_p = cells.data();
        // One slab spanning every row of the box.
        grid.first_row = box.imin[1];
        grid.last_row = box.imax[1];
        scan_convert_section(0, box, grid, nullptr);
        SectionCells v = view();
        v.voxel_super_buffer_p = cells.data();
        v.first_row = box.imin[1];
        SectionBody body{};
        encode_section_spans(box, v, body);
        return bytes_of(body);
    }

    // Plans slabs of at most `slab_cells` cells, lets `alter` change the plan before accumulation,
    // and returns the encoded bytes. The count returned by `accumulate_planned_slabs` is written
    // to `escaped`.
    std::vector<uint8_t> in_slabs(size_t slab_cells, uint32_t& escaped,
                                  const std::function<void(SlabPlan&)>& alter = nullptr) {
        reset_palette_cache(cache);
        SlabPlan plan;
        plan_slabs(plan, 0, box, grid, slab_cells);
        if (alter) alter(plan);
        SectionBody body{};
        escaped = accumulate_planned_slabs(plan, box, grid, view(), body);
        free_slab_plan(plan);
        return bytes_of(body);
    }
};

} // namespace

TEST(SlabAccumulation, AnySlabHeightEncodesTheWholeBoxBytes) {
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        SlabScene scene(40, level);
        ASSERT_TRUE(scene.model.loaded);
        const std::vector<uint8_t> reference = scene.whole_box();
        const size_t row = size_t(box_size(scene.box, 0)) * box_size(scene.box, 2);
        // One cell gives the smallest slabs; `3 * row` is three rows of x by z cells.
        for (size_t cells : {size_t(1), 3 * row, kSlabCells}) {
            // Starting at 99 shows that the call itself wrote the zero.
            uint32_t escaped = 99;
            EXPECT_EQ(scene.in_slabs(cells, escaped), reference) << slab_rows(scene.box, cells) << " rows a slab";
            EXPECT_EQ(escaped, 0u);
        }
    }
}

// Triangles expected on too few rows (as a nearly degenerate one could be)
// are caught and the section is done again with them everywhere.
TEST(SlabAccumulation, TrianglesOutsideTheirExpectedRowsRedoTheSection) {
    SlabScene scene(40, 2);
    const std::vector<uint8_t> reference = scene.whole_box();
    // The cache state left by one pass over the whole box, for comparison after the redo.
    const PaletteCache cache_after = scene.cache;
    uint32_t escaped = 0;
    const std::vector<uint8_t> redone = scene.in_slabs(1, escaped, [](SlabPlan& plan) {
        // For every third triangle, both of its `expect` entries are set to 0, so it is expected
        // on fewer rows than the large triangles cross.
        for (uint32_t k = 0; k < plan.triangle_count; k += 3) {
            plan.expect[2 * k] = 0;
            plan.expect[2 * k + 1] = 0;
        }
    });
    // A non-zero count shows that the samples outside the expected rows were noticed.
    EXPECT_GT(escaped, 0u);
    EXPECT_EQ(redone, reference);
    // The colour cache carries on into the next section as after one pass.
    EXPECT_EQ(scene.cache.previous_ri, cache_after.previous_ri);
    EXPECT_EQ(scene.cache.previous_gi, cache_after.previous_gi);
    EXPECT_EQ(scene.cache.previous_bi, cache_after.previous_bi);
    EXPECT_EQ(scene.cache.previous_color_index, cache_after.previous_color_index);
}
