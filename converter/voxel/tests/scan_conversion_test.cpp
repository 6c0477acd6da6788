// Scan conversion on hand-made triangles, with the grid inspected directly.
#include "converter/voxel/scan_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "converter/voxel/tests/voxel_test_support.h"

namespace {

// One mesh of triangles in the z = 0 plane over a 4 x 4 x 1 grid with one
// voxel per unit: mid-point (2, 2, 0), so lattice point (q, r) of direction 2
// sits at y = q + 0.5, x = r + 0.5.
struct FlatScene {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<Material> materials;
    std::vector<NormalPlanes> planes;
    Mesh mesh{};
    Model model{};
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    SceneLink* link = nullptr;
    uint8_t mesh_section[1] = {0};

    CellBricks cells{};
    std::vector<AccumulationCell> accumulation = std::vector<AccumulationCell>(16);

    // Each triangle: corners (x, y) and its material's diffuse colour.
    struct FlatTriangle {
        std::array<std::array<double, 2>, 3> corners;
        std::array<double, 3> colour;
        bool zero_normal = false; // smoothed, with planes that give (0, 0, 0)
    };
    explicit FlatScene(const std::vector<FlatTriangle>& faces) {
        vertices.reserve(faces.size() * 3);
        triangles.resize(faces.size());
        materials.resize(faces.size());
        planes.resize(faces.size());
        for (size_t t = 0; t < faces.size(); ++t) {
            Material& m = materials[t];
            m.texture_amount = m.specular_amount = m.gloss_amount = m.bump_strength = 1.0;
            for (int c = 0; c < 3; ++c)
                m.diffuse[c] = faces[t].colour[c];
            Triangle& tri = triangles[t];
            tri.material = &m;
            tri.frame.m[0][2] = 1.0;
            tri.frame.m[1][0] = 1.0;
            tri.frame.m[2][1] = 1.0;
            if (faces[t].zero_normal) {
                tri.smoothing_groups = 1;
                tri.normal_planes = &planes[t];
            }
            for (int k = 0; k < 3; ++k) {
                vertices.push_back(
                    Vertex{faces[t].corners[k][0], faces[t].corners[k][1], 0, 0.5, 0.5, nullptr});
                tri.corner_vertices[k] = &vertices.back();
            }
        }
        mesh.vertices = vertices.data();
        mesh.vertex_count = uint32_t(vertices.size());
        mesh.triangles = triangles.data();
        mesh.triangle_count = uint32_t(triangles.size());
        model.meshes = &mesh;
        model.mesh_count = 1;
        model.vertices = vertices.data();
        model.vertex_count = mesh.vertex_count;
        model.triangles = triangles.data();
        model.triangle_count = mesh.triangle_count;
        link = set_up_scene(*craft, model);
        const int slices[3] = {4, 4, 1};
        init_cell_bricks(cells, slices);
    }
    ~FlatScene() {
        free_cell_bricks(cells);
        std::free(link->face_raster_records);
        std::free(link);
    }

    void scan(uint8_t high_quality, uint8_t level, const Palette& palette, PaletteCache& cache,
              const NormalsTable& normals) {
        VoxelGrid grid{};
        grid.model = &model;
        grid.scene_link = link;
        grid.mesh_section = mesh_section;
        grid.high_quality = high_quality;
        grid.supersampling_level = level;
        grid.normals_palette_id = 2;
        grid.normals = &normals;
        grid.palette = &palette;
        grid.cache = &cache;
        grid.multiplier = 1.0;
        grid.mid[0] = 2.0, grid.mid[1] = 2.0, grid.mid[2] = 0.0;
        grid.slices[0] = 4, grid.slices[1] = 4, grid.slices[2] = 1;
        grid.grid = high_quality ? nullptr : &cells;
        // The accumulation holds all four rows: cell (x, y) at y * 4 + x.
        grid.voxel_super_buffer_p = high_quality ? accumulation.data() : nullptr;
        grid.first_row = 0;
        grid.last_row = 3;
        const SectionBox box{{0, 0, 0}, {3, 3, 0}};
        std::vector<Vertex> scratch(vertices.size());
        scan_convert_section(0, box, grid, scratch.data());
    }
    uint16_t cell(int x, int y) const { return cell_value(cells, x, y, 0); }
    const AccumulationCell& sums(int x, int y) const { return accumulation[y * 4 + x]; }
};

// Palette and normals from the data files.
struct Tables {
    CompileScratch scratch;
    Palette palette{};
    PaletteCache cache{};
    std::unique_ptr<NormalsTable> normals = std::make_unique<NormalsTable>();
    Tables() {
        read_palette(palette);
        load_normals_table(*normals, 2);
        reset_palette_cache(cache);
    }
    uint16_t voxel(double r, double g, double b, double nx, double ny, double nz) const {
        return uint16_t(nearest_normal_index(nx, ny, nz, *normals, 2) * 256 +
                        nearest_palette_index(r, g, b, palette));
    }
};

} // namespace

// A right triangle with its hypotenuse through lattice points: points on
// the edges are inside, so exactly the cells with x + y <= 3 are filled.
TEST(ScanConversion, LatticePointsOnEdgesAreSampled) {
    Tables t;
    FlatScene scene({{{{{0, 0}, {4, 0}, {0, 4}}}, {200, 40, 40}}});
    scene.scan(0, 1, t.palette, t.cache, *t.normals);
    const uint16_t filled = t.voxel(200, 40, 40, 0, 0, 1);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(scene.cell(x, y), x + y <= 3 ? filled : 0xFF00) << x << "," << y;

    // Moved a hair inwards, the hypotenuse leaves its lattice points outside.
    FlatScene smaller({{{{{0, 0}, {4 - 1e-9, 0}, {0, 4 - 1e-9}}}, {200, 40, 40}}});
    smaller.scan(0, 1, t.palette, t.cache, *t.normals);
    EXPECT_EQ(smaller.cell(3, 0), 0xFF00);
    EXPECT_EQ(smaller.cell(2, 0), filled);
}

TEST(ScanConversion, StandardModeLaterTrianglesWinAndDirectionlessNormalsLeaveCells) {
    Tables t;
    const std::array<std::array<double, 2>, 3> square_half = {{{0, 0}, {4, 0}, {0, 4}}};
    FlatScene scene(
        {{square_half, {200, 40, 40}}, {square_half, {40, 40, 200}}, {square_half, {40, 200, 40}, true}});
    scene.scan(0, 1, t.palette, t.cache, *t.normals);
    // The second triangle overwrote the first; the third, whose normal has no
    // direction, changed nothing (it would otherwise have emptied the cells).
    EXPECT_EQ(scene.cell(1, 1), t.voxel(40, 40, 200, 0, 0, 1));
    EXPECT_EQ(scene.cell(3, 0), t.voxel(40, 40, 200, 0, 0, 1));
}

TEST(ScanConversion, HighQualityAccumulatesSubPositionsAndKeepsPureRed) {
    Tables t;
    const std::array<std::array<double, 2>, 3> cover = {{{-1, -1}, {9, -1}, {-1, 9}}};
    for (bool red_first : {false, true}) {
        SCOPED_TRACE(red_first ? "red first" : "grey first");
        std::array<double, 3> red = {200, 0, 0}, grey = {100, 100, 100};
        FlatScene scene({{cover, red_first ? red : grey}, {cover, red_first ? grey : red}});
        scene.scan(1, 2, t.palette, t.cache, *t.normals);
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                const AccumulationCell& c = scene.sums(x, y);
                // 2 x 2 sub-positions of each triangle fall into every cell.
                EXPECT_EQ(c.count, 8u);
                EXPECT_EQ(c.red, 4 * 300.0f);
                EXPECT_EQ(c.green, 0.0f);
                EXPECT_EQ(c.blue, 0.0f);
                EXPECT_EQ(c.normal_z, 8.0f);
            }
        }
    }
    // Level 1 samples the lattice unshifted: one sample per cell.
    FlatScene grey({{cover, {100, 100, 100}}});
    grey.scan(1, 1, t.palette, t.cache, *t.normals);
    EXPECT_EQ(grey.sums(2, 1).count, 1u);
    EXPECT_EQ(grey.sums(2, 1).green, 100.0f);
}

// Triangles whose corners lie on one line, or do not project to numbers,
// add nothing in either mode.
TEST(ScanConversion, TrianglesWithoutAreaAddNothing) {
    Tables t;
    for (uint8_t hq : {0, 1}) {
        FlatScene scene({{{{{0, 0}, {2, 2}, {4, 4}}}, {200, 40, 40}},
                         {{{{0.5, 0.5}, {0.5, 0.5}, {3, 0.5}}}, {200, 40, 40}},
                         {{{{NAN, 0}, {4, 0}, {0, 4}}}, {200, 40, 40}}});
        scene.scan(hq, 2, t.palette, t.cache, *t.normals);
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                EXPECT_EQ(scene.cell(x, y), 0xFF00);
                EXPECT_EQ(scene.sums(x, y).count, 0u);
            }
        }
    }
}
