// The compiler's work done out of the plain order must encode exactly the
// bytes of the plain order: high-quality accumulation a slab of rows at a
// time (whatever the slab height and the number of threads, and also when
// triangles put samples outside the rows they were expected on), and
// standard mode's one pass of per-direction layers in parts.
#include "converter/voxel/slab_accumulation.h"
#include "converter/voxel/standard_layers.h"
#include "converter/voxel/surface_sampling.h"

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
    Object3ds fan{"fan", {}, {}, {}, {}};
    fan.vertices = {{0, 0, 0}, {30, 4, 11}, {7, 29, 17}, {26, 27, 3}, {3, 15, 28}};
    fan.faces = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {0, 2, 4}};
    fan.face_materials = {"grey", "grey", "red", "grey"};
    fan.groups = {1, 1, 1, 1};
    return model_3ds({{"grey", {120, 130, 140}}, {"red", {200, 0, 0}}},
                     {fan, box_object("cube", {12, 2, 5}, {19, 9, 13}, {"grey", "red", "grey", "grey", "grey", "grey"}),
                      box_object("slab", {2, 20, 20}, {28, 23, 21}, {"grey", "grey", "grey", "grey", "grey", "grey"})});
}

// A 4 x 4 picture of stripes, so that textured samples differ cell to cell.
struct StripePicture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * 4 * 4);
    TextureImage image{};
    StripePicture() {
        for (int i = 0; i < 16; ++i) {
            pixels[4 * i + 0] = uint8_t(40 * (i % 4));
            pixels[4 * i + 1] = uint8_t(200 - 30 * (i / 4));
            pixels[4 * i + 2] = uint8_t(90 + 10 * i);
        }
        image.pixels = pixels.data();
        image.width = image.height = 4;
        image.row_stride = 16;
        image.stride_shift = 4;
        image.cached_offset = kNoCachedTexel;
    }
};

bool same_cache(const PaletteCache& a, const PaletteCache& b) {
    return a.previous_ri == b.previous_ri && a.previous_gi == b.previous_gi && a.previous_bi == b.previous_bi &&
           a.previous_color_index == b.previous_color_index;
}

struct SlabScene {
    CompileScratch scratch;
    PreparedModel model{slab_model()};
    Palette palette{};
    PaletteCache cache{};
    std::unique_ptr<NormalsTable> normals = std::make_unique<NormalsTable>();
    NormalsLookup lookup{};
    std::vector<uint8_t> mesh_section;
    VoxelGrid grid{};
    SectionBox box{};

    SlabScene(int resolution, int level) {
        read_palette(palette);
        load_normals_table(*normals, 4);
        init_normals_lookup(lookup, *normals, 4);
        const Model& m = model.model;
        mesh_section.assign(m.mesh_count, 0);
        double lo[3], hi[3];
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
            box.imax[a] = size.slices[a] - 1;
        }
    }
    ~SlabScene() { free_normals_lookup(lookup); }

    // Gives the first material (the fan's grey) the stripe picture.
    void texture_first_material(StripePicture& picture) {
        Material& grey = model.model.materials[0];
        grey.texture_map = &picture.image;
        grey.maps |= kMapTexture;
    }

    // Standard mode: the plain order, or layers in `parts` (empty when they
    // turn the section down); the encoded bytes either way.
    std::vector<uint8_t> standard(int parts, bool& layered) {
        CellBricks cells{};
        init_cell_bricks(cells, grid.slices);
        grid.grid = &cells;
        grid.high_quality = 0;
        layered = parts > 0 && scan_convert_section_in_layers(0, box, grid, parts);
        if (parts == 0) scan_convert_section(0, box, grid, nullptr);
        SectionCells v = view();
        v.grid = &cells;
        SectionBody body{};
        encode_section_spans(box, v, body);
        free_cell_bricks(cells);
        grid.grid = nullptr;
        grid.high_quality = 1;
        return bytes_of(body);
    }

    SectionCells view() {
        SectionCells v{};
        v.palette = &palette;
        v.cache = &cache;
        v.normals = normals.get();
        v.normals_palette_id = 4;
        v.normals_lookup = &lookup;
        return v;
    }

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
        reset_palette_cache(cache);
        std::vector<AccumulationCell> cells(size_t(box_size(box, 0)) * box_size(box, 1) * box_size(box, 2));
        grid.voxel_super_buffer_p = cells.data();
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

    std::vector<uint8_t> in_slabs(size_t slab_cells, uint32_t& escaped,
                                  const std::function<void(SlabPlan&)>& alter = nullptr, int workers = 1) {
        reset_palette_cache(cache);
        SlabPlan plan;
        plan_slabs(plan, 0, box, grid, slab_cells);
        if (alter) alter(plan);
        SectionBody body{};
        escaped = accumulate_planned_slabs(plan, box, grid, view(), body, workers);
        free_slab_plan(plan);
        return bytes_of(body);
    }
};

} // namespace

// Level 9 has more sub-positions than the passes' masks hold.
TEST(SlabAccumulation, AnySlabHeightAndThreadCountEncodesTheWholeBoxBytes) {
    StripePicture picture;
    for (int level : {1, 3, 9}) {
        SCOPED_TRACE(level);
        SlabScene scene(40, level);
        ASSERT_TRUE(scene.model.loaded);
        scene.texture_first_material(picture);
        const std::vector<uint8_t> reference = scene.whole_box();
        const size_t row = size_t(box_size(scene.box, 0)) * box_size(scene.box, 2);
        for (size_t cells : {size_t(1), 3 * row, kSlabCells}) {
            for (int workers : {1, 3}) {
                uint32_t escaped = 99;
                EXPECT_EQ(scene.in_slabs(cells, escaped, nullptr, workers), reference)
                    << slab_rows(scene.box, cells) << " rows a slab, " << workers << " threads";
                EXPECT_EQ(escaped, 0u);
            }
        }
    }
}

// Triangles expected on too few rows (as a nearly degenerate one could be)
// are caught and the section is done again with them everywhere.
TEST(SlabAccumulation, TrianglesOutsideTheirExpectedRowsRedoTheSection) {
    SlabScene scene(40, 2);
    const std::vector<uint8_t> reference = scene.whole_box();
    const PaletteCache cache_after = scene.cache;
    uint32_t escaped = 0;
    const std::vector<uint8_t> redone = scene.in_slabs(
        1, escaped,
        [](SlabPlan& plan) {
            for (uint32_t k = 0; k < plan.triangle_count; k += 3) {
                plan.expect[2 * k] = 0;
                plan.expect[2 * k + 1] = 0;
            }
        },
        2);
    EXPECT_GT(escaped, 0u);
    EXPECT_EQ(redone, reference);
    // The colour cache carries on into the next section as after one pass.
    EXPECT_TRUE(same_cache(scene.cache, cache_after));
}

TEST(StandardLayers, AnyNumberOfPartsGivesThePlainOrdersCellsAndCache) {
    StripePicture picture;
    SlabScene scene(40, 1);
    scene.texture_first_material(picture);
    bool layered = true;
    reset_palette_cache(scene.cache);
    const std::vector<uint8_t> plain = scene.standard(0, layered);
    const PaletteCache plain_cache = scene.cache;
    for (int parts : {1, 2, 5}) {
        SCOPED_TRACE(parts);
        reset_palette_cache(scene.cache);
        EXPECT_EQ(scene.standard(parts, layered), plain);
        EXPECT_TRUE(layered);
        EXPECT_TRUE(same_cache(scene.cache, plain_cache));
    }
}

// Colours outside 0..255 make the cache's answers depend on the order of the
// lookups; so does a cache left holding such an answer. The layers then
// leave the section to the plain order.
TEST(StandardLayers, OrderDependentColourLookupsAreLeftToThePlainOrder) {
    SlabScene scene(40, 1);
    bool layered = true;
    Material& red = scene.model.model.materials[1];
    red.diffuse[0] = 300.0;
    reset_palette_cache(scene.cache);
    scene.standard(2, layered);
    EXPECT_FALSE(layered);
    red.diffuse[0] = 200.0;

    scene.cache.previous_ri = 10;
    scene.cache.previous_gi = 10;
    scene.cache.previous_bi = 10;
    scene.cache.previous_color_index = uint8_t(nearest_palette_index(10, 10, 10, scene.palette) + 1);
    const PaletteCache dirty = scene.cache;
    scene.standard(2, layered);
    EXPECT_FALSE(layered);
    EXPECT_TRUE(same_cache(scene.cache, dirty));
}
