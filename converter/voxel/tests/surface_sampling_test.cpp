#include "converter/voxel/surface_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "converter/import/scene_link.h"
#include "converter/viewer/craft.h"

namespace {

// A colour picture from per-texel (red, green, blue), rows bottom first.
struct Picture {
    std::vector<uint8_t> bytes;
    TextureImage image{};
    Picture(int width, int height, const std::vector<std::array<int, 3>>& rgb) : bytes(width * height * 4) {
        for (int i = 0; i < width * height; ++i) {
            bytes[i * 4 + 0] = static_cast<uint8_t>(rgb[i][2]);
            bytes[i * 4 + 1] = static_cast<uint8_t>(rgb[i][1]);
            bytes[i * 4 + 2] = static_cast<uint8_t>(rgb[i][0]);
        }
        image.pixels = bytes.data();
        image.width = static_cast<uint16_t>(width);
        image.height = static_cast<uint16_t>(height);
        image.row_stride = static_cast<uint16_t>(width * 4);
        image.cached_offset = kNoCachedTexel;
    }
};

void expect_vec(const Vec3& got, double x, double y, double z) {
    EXPECT_NEAR(got.x, x, 1e-12);
    EXPECT_NEAR(got.y, y, 1e-12);
    EXPECT_NEAR(got.z, z, 1e-12);
}

} // namespace

// Red 0, 100 on row 0 and 200, 255 on row 1; green and blue differ so a
// channel swap shows.
TEST(MapSamplers, ColourTextureIsBilinearAndWraps) {
    Picture p(2, 2, {{0, 1, 2}, {100, 3, 4}, {200, 5, 6}, {255, 7, 8}});
    struct Case {
        double t, s, red, green, blue;
    } cases[] = {
        {0.5, 0.5, 138.75, 4.0, 5.0}, // centre of the block, ax = ay = 0.5
        {0.25, 0.25, 0, 1, 2},        // exactly texel (0, 0)
        {0.75, 0.75, 255, 7, 8},      // exactly texel (1, 1)
        {0.0, 0.25, 50, 2, 3},        // t = 0: last column blended with column 0
        {0.25, 0.0, 100, 3, 4},       // s = 0: last row blended with row 0
    };
    for (const Case& c : cases) {
        const Vec3 got = sample_colour_texture(&p.image, c.t, c.s);
        EXPECT_DOUBLE_EQ(got.x, c.red) << c.t << " " << c.s;
        EXPECT_DOUBLE_EQ(got.y, c.green) << c.t << " " << c.s;
        EXPECT_DOUBLE_EQ(got.z, c.blue) << c.t << " " << c.s;
    }
}

TEST(MapSamplers, CacheServesTheSameBlockAndAFreshRecordReadsTexels) {
    Picture p(2, 2, {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {255, 0, 0}});
    EXPECT_DOUBLE_EQ(sample_colour_texture(&p.image, 0.5, 0.5).x, 138.75);
    p.bytes[2] = 40; // texel (0, 0) changes behind the cache's back
    EXPECT_DOUBLE_EQ(sample_colour_texture(&p.image, 0.3, 0.3).x, 0.0 + 100 * 0.1 + (200 - 45 * 0.1) * 0.1);
    EXPECT_DOUBLE_EQ(sample_colour_texture(&p.image, 0.75, 0.75).x, 255.0); // another block
    EXPECT_DOUBLE_EQ(sample_colour_texture(&p.image, 0.25, 0.25).x, 40.0);

    // Map records are created cleared: offset 0 names texel (0, 0) with a
    // cache of zeros. After the reset the first sample reads the texels.
    Picture fresh(1, 1, {{90, 80, 70}});
    fresh.image.cached_offset = 0;
    Material material{};
    material.maps = kMapTexture;
    material.texture_map = &fresh.image;
    reset_sampler_caches(material);
    expect_vec(sample_colour_texture(&fresh.image, 0.5, 0.5), 90, 80, 70);
}

TEST(MapSamplers, GreyAndSlopeMaps) {
    std::vector<uint8_t> grey = {0, 100, 200, 255};
    GlossMap gloss{grey.data(), 2, 2, kNoCachedTexel, {}};
    EXPECT_DOUBLE_EQ(sample_grey_map(&gloss, 0.5, 0.5), 138.75);
    EXPECT_DOUBLE_EQ(sample_grey_map(&gloss, 0.0, 0.25), 50.0);

    // Two signed channels; texel centres at whole-texel positions (shift 1).
    std::vector<int8_t> slopes = {-10, 4, 30, -8, 10, 12, 50, 0};
    DudvMap dudv{slopes.data(), 2.0, 2, 2, kNoCachedTexel, {}};
    struct Case {
        double t, s, along, across;
    } cases[] = {
        {0.5, 0.5, -10, 8},  // texel (0, 0), second channel doubled
        {0.75, 0.5, 10, -4}, // halfway to column 1
        {0.5, 0.75, 0, 16},  // halfway to row 1
        {0.0, 0.5, 30, -16}, // t = 0 gives fx = width - 1: column 1
        {0.75, 0.75, (-10 + 30 + 10 + 50) / 4.0, (4 - 8 + 12 + 0) / 4.0 * 2},
    };
    for (const Case& c : cases) {
        const SlopeSample got = sample_slope_map(&dudv, c.t, c.s);
        EXPECT_DOUBLE_EQ(got.along, c.along) << c.t << " " << c.s;
        EXPECT_DOUBLE_EQ(got.across, c.across) << c.t << " " << c.s;
    }
}

namespace {

// One triangle carried by a craft, reached through its face raster record.
struct OneTriangleScene {
    Triangle triangle{};
    Material material{};
    Model model{};
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    SceneLink* link = nullptr;

    OneTriangleScene() {
        triangle.material = &material;
        triangle.smoothing_groups = 0;
        triangle.frame.m[0][2] = 1.0;
        triangle.frame.m[1][0] = 1.0;
        triangle.frame.m[2][1] = 1.0;
        material.texture_amount = material.specular_amount = material.gloss_amount = 1.0;
        material.bump_strength = 1.0;
        model.triangles = &triangle;
        model.triangle_count = 1;
        link = set_up_scene(*craft, model);
    }
    ~OneTriangleScene() {
        std::free(link->face_raster_records);
        std::free(link);
    }
    SurfaceSample sample(double u, double v) { return sample_surface(link->face_raster_records[0], u, v); }
};

} // namespace

TEST(SampleSurface, WithoutMapsGivesTheMaterialAndTheTurnedNormal) {
    OneTriangleScene scene;
    scene.material.diffuse[0] = 10, scene.material.diffuse[1] = 20, scene.material.diffuse[2] = 30;
    scene.material.specular[0] = 0.1, scene.material.specular[1] = 0.2, scene.material.specular[2] = 0.3;
    scene.material.glossiness = 0.4;
    scene.triangle.frame.m[0][0] = 0.0, scene.triangle.frame.m[0][1] = 0.6,
    scene.triangle.frame.m[0][2] = 0.8;
    SurfaceSample s = scene.sample(3.7, -2.1);
    expect_vec(s.normal, 0.0, 0.6, 0.8); // identity axes after set-up
    EXPECT_EQ(s.red, 10.0);
    EXPECT_EQ(s.green, 20.0);
    EXPECT_EQ(s.blue, 30.0);
    EXPECT_EQ(s.r_specularity, 0.1);
    EXPECT_EQ(s.g_specularity, 0.2);
    EXPECT_EQ(s.b_specularity, 0.3);
    EXPECT_EQ(s.glossiness, 0.4);

    // The craft's rows (forward, lateral, flatside) turn the normal.
    Mat3& axes = scene.craft->axes;
    axes = Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    expect_vec(scene.sample(0, 0).normal, -0.6, 0.0, 0.8);

    // A smoothed triangle takes its normal planes at the raw coordinates.
    axes = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    NormalPlanes planes{{0, 1, 0, 0, 0, 1, 1, 0, 0}, nullptr, nullptr}; // (u, v, 1)
    scene.triangle.smoothing_groups = 4;
    scene.triangle.normal_planes = &planes;
    const double length = std::sqrt(2.5 * 2.5 + 1 + 1);
    expect_vec(scene.sample(2.5, -1.0).normal, 2.5 / length, -1.0 / length, 1.0 / length);
}

TEST(SampleSurface, MapsBlendWithTheMaterial) {
    OneTriangleScene scene;
    Picture texture(1, 1, {{100, 100, 100}});
    Picture specular(1, 1, {{51, 102, 153}});
    std::vector<uint8_t> grey = {255};
    GlossMap gloss{grey.data(), 1, 1, kNoCachedTexel, {}};
    Material& m = scene.material;
    m.maps = kMapTexture | kMapSpecular | kMapShininess;
    m.texture_map = &texture.image;
    m.specular_map = &specular.image;
    m.gloss_map = &gloss;
    m.diffuse[0] = 200, m.diffuse[1] = 100, m.diffuse[2] = 0;
    m.texture_amount = 0.25;
    m.glossiness = 0.2;
    m.gloss_amount = 0.5;
    SurfaceSample s = scene.sample(-7.3, 12.9);
    EXPECT_DOUBLE_EQ(s.red, 175.0);
    EXPECT_DOUBLE_EQ(s.green, 100.0);
    EXPECT_DOUBLE_EQ(s.blue, 25.0);
    EXPECT_DOUBLE_EQ(s.r_specularity, 0.2);
    EXPECT_DOUBLE_EQ(s.g_specularity, 0.4);
    EXPECT_DOUBLE_EQ(s.b_specularity, 0.6);
    EXPECT_DOUBLE_EQ(s.glossiness, 0.6);
}

TEST(SampleSurface, BumpMapTiltsTheNormalInTheChosenFrame) {
    OneTriangleScene scene;
    std::vector<int8_t> zero = {0, 0};
    std::vector<int8_t> tilt = {10, -5};
    DudvMap dudv{zero.data(), 1.0, 1, 1, kNoCachedTexel, {}};
    FlatSpannings flat{{0, 1, 0}, {1, 0, 0}};
    scene.triangle.flat_spannings = &flat;
    Material& m = scene.material;
    m.maps = kMapBump;
    m.bump_map = &dudv;
    m.bump_strength = 2.0;
    m.needs_unnormalized_spannings = 1;
    m.needs_normalized_spannings = 1;
    // No slope: bump_strength x N normalises back to N.
    expect_vec(scene.sample(0.3, 0.3).normal, 0, 0, 1);

    dudv.pixels = tilt.data();
    dudv.cached_offset = kNoCachedTexel;
    const double length = std::sqrt(100 + 25 + 4);
    // First frame: the triangle's rows 1 and 2, wing (1, 0, 0), back (0, 1, 0).
    expect_vec(scene.sample(0.3, 0.3).normal, 10 / length, -5 / length, 2 / length);
    // Second frame: its flat spannings, wing (0, 1, 0), back (1, 0, 0).
    m.bump_spannings_normalized = 1;
    expect_vec(scene.sample(0.3, 0.3).normal, -5 / length, 10 / length, 2 / length);
}
