// The renderer against pictures whose pixels are known: one lit voxel, the
// remap ramp, a turret placed by its HVA frame, and sheets against single
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vxl_fixture.h"
#include "vxlview/render.h"

namespace {

ViewPart part_from(const std::vector<uint8_t>& vxl, const std::vector<uint8_t>* hva, PartRole role) {
    ViewPart part;
    part.role = role;
    std::string message;
    EXPECT_EQ(read_view_part(vxl, hva, part, message), kExitOk) << message;
    return part;
}

// A one-voxel section at the unit's origin (bounds 0: every voxel lands there).
FixtureSection dot_section(uint8_t colour, uint8_t normal, uint8_t normals_mode = 4) {
    FixtureSection s;
    s.normals_mode = normals_mode;
    s.voxels = {VxlVoxel{0, 0, 0, colour, normal}};
    return s;
}

struct Pixel {
    int x = -1, y = -1;
    uint8_t rgba[4] = {};
};

// The drawn (opaque) pixels of a picture on a transparent background.
std::vector<Pixel> drawn_pixels(const Picture& p) {
    std::vector<Pixel> out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            if (c[3] == 0) continue;
            Pixel px;
            px.x = x;
            px.y = y;
            std::copy(c, c + 4, px.rgba);
            out.push_back(px);
        }
    }
    return out;
}

ViewScene scene_with_normals() {
    ViewScene scene;
    std::string message;
    EXPECT_EQ(load_normals_tables(TOOLSET_SOURCE_DIR "/converter/data/", scene.normals, message), kExitOk)
        << message;
    for (int i = 0; i < 768; ++i)
        scene.palette[i] = static_cast<uint8_t>(i / 3);
    return scene;
}

double dot(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// A voxel whose normal points straight at the light is at the brightest level
// with the full highlight; one pointing straight away at the darkest, unlit.
TEST(VxlviewRender, VoxelLitThroughItsNormal) {
    ViewScene scene;
    // Normal 7 at the light, normal 9 away from it. At facing 0 the unit's x
    // axis points north (world y): unit (x, y, z) is world (-y, x, z).
    const Point3 l = light_direction(0);
    scene.normals.ra2.vectors[7][0] = l.y;
    scene.normals.ra2.vectors[7][1] = -l.x;
    scene.normals.ra2.vectors[7][2] = l.z;
    for (int k = 0; k < 3; ++k)
        scene.normals.ra2.vectors[9][k] = -scene.normals.ra2.vectors[7][k];
    scene.palette[3 * 100] = 100;
    scene.palette[3 * 100 + 1] = 50;
    scene.palette[3 * 100 + 2] = 200;

    const Point3 v = viewer_direction();
    const double h_len = std::sqrt(2 + 2 * dot(l, v));
    const double highlight = kSpecular * std::pow((1 + dot(l, v)) / h_len, kShininess) * 255;
    struct Case {
        uint8_t normal;
        double intensity, highlight;
    } cases[] = {{7, kAmbient + kDiffuse, highlight}, {9, kAmbient, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.normal));
        scene.parts = {part_from(fixture_vxl({dot_section(100, c.normal)}), nullptr, PartRole::Body)};
        ViewSettings view;
        view.remap = Remap::None;
        Picture pic;
        std::string error;
        ASSERT_TRUE(render_single(scene, view, pic, error)) << error;
        const std::vector<Pixel> px = drawn_pixels(pic);
        ASSERT_EQ(px.size(), 1u);
        const uint8_t base[3] = {100, 50, 200};
        for (int k = 0; k < 3; ++k) {
            const double want = std::min(255.0, base[k] * c.intensity + c.highlight);
            EXPECT_NEAR(px[0].rgba[k], want, 1.0) << "channel " << k;
        }
    }
}

// Remap entries take the house colour at their own brightness; others keep
// their palette colour. Normal 250 lies past the RA2 table's 244 vectors, so
// it is drawn at the flat intensity 0.4 + 0.8 / 2 (205/256).
TEST(VxlviewRender, RemapRampAndPlainColours) {
    ViewScene scene = scene_with_normals();
    const uint8_t remap_entry[3] = {200, 10, 10}, plain_entry[3] = {10, 120, 240};
    std::copy(remap_entry, remap_entry + 3, &scene.palette[3 * 20]);
    std::copy(plain_entry, plain_entry + 3, &scene.palette[3 * 40]);
    struct Case {
        uint8_t colour;
        Remap remap;
        uint8_t want[3];
    } cases[] = {
        // gold (252, 200, 40) at brightness 200/255: (198, 157, 31), lit: (159, 126, 25)
        {20, Remap::Gold, {159, 126, 25}},
        // red (244, 20, 20): (191, 16, 16), lit: (153, 13, 13)
        {20, Remap::Red, {153, 13, 13}},
        {20, Remap::None, {160, 8, 8}},
        {40, Remap::Gold, {8, 96, 192}},
        {40, Remap::Blue, {8, 96, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(remap_name(c.remap)) + " " + std::to_string(c.colour));
        scene.parts = {part_from(fixture_vxl({dot_section(c.colour, 250)}), nullptr, PartRole::Body)};
        ViewSettings view;
        view.remap = c.remap;
        Picture pic;
        std::string error;
        ASSERT_TRUE(render_single(scene, view, pic, error)) << error;
        const std::vector<Pixel> px = drawn_pixels(pic);
        ASSERT_EQ(px.size(), 1u);
        EXPECT_EQ(px[0].rgba[0], c.want[0]);
        EXPECT_EQ(px[0].rgba[1], c.want[1]);
        EXPECT_EQ(px[0].rgba[2], c.want[2]);
    }
}

// A turret whose HVA frame lifts it 10 units (120 at scale 1/12) and moves it
// 5 forward lands above the body's voxel, offset along the turret's own
// facing, whatever way the body faces.
TEST(VxlviewRender, TurretPlacedByItsHvaFrame) {
    ViewScene scene = scene_with_normals();
    const std::vector<uint8_t> hva = fixture_hva(1, 1, translation_matrix(60, 0, 120));
    scene.parts = {part_from(fixture_vxl({dot_section(40, 250)}), nullptr, PartRole::Body),
                   part_from(fixture_vxl({dot_section(80, 250)}), &hva, PartRole::Turret)};
    const int scale = 2;
    const double lift = 10 * std::cos(kViewElevationDegrees * M_PI / 180) * scale;
    const double ahead = 5.0 * scale;
    const double fore = 0.5; // sin of the elevation: ground distances up the screen
    struct Case {
        int facing, turret;
        double dx, dy; // the turret from the body's voxel, pixels (y down)
    } cases[] = {
        {0, 0, 0, -lift - ahead * fore},  // forward is north: up the screen
        {8, 0, -ahead, -lift},            // a quarter turn left: west
        {8, 24, 0, -lift - ahead * fore}, // the turret turned back to north
        {0, 16, 0, -lift + ahead * fore}, // the turret facing south
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.facing) + "/" + std::to_string(c.turret));
        ViewSettings view;
        view.scale = scale;
        view.facing = c.facing;
        view.turret = c.turret;
        Picture pic;
        std::string error;
        ASSERT_TRUE(render_single(scene, view, pic, error)) << error;
        const CellLayout cell = cell_layout(unit_reach(scene), scale);
        int body = -1, turret = -1;
        const std::vector<Pixel> px = drawn_pixels(pic);
        ASSERT_EQ(px.size(), 2u);
        for (int i = 0; i < 2; ++i)
            (px[i].rgba[0] < 40 ? body : turret) = i;
        ASSERT_TRUE(body >= 0 && turret >= 0);
        EXPECT_EQ(px[body].x, static_cast<int>(std::floor(cell.origin_x)));
        EXPECT_EQ(px[body].y, static_cast<int>(std::floor(cell.origin_y)));
        EXPECT_EQ(px[turret].x, static_cast<int>(std::floor(cell.origin_x + c.dx + 1e-9)));
        EXPECT_EQ(px[turret].y, static_cast<int>(std::floor(cell.origin_y + c.dy + 1e-9)));
    }
}

// Cell k of a sheet is the single picture at that facing, pixel for pixel,
// for a unit of several sections, frames and parts, with boxes drawn.
TEST(VxlviewRender, SheetCellsAreTheSinglePictures) {
    ViewScene scene = scene_with_normals();
    FixtureSection hull;
    hull.size[0] = 12;
    hull.size[1] = 8;
    hull.size[2] = 4;
    hull.min_bounds[0] = -6;
    hull.min_bounds[1] = -4;
    hull.max_bounds[0] = 6;
    hull.max_bounds[1] = 4;
    hull.max_bounds[2] = 4;
    hull.normals_mode = 2;
    for (uint8_t x = 0; x < 12; ++x)
        for (uint8_t y = 0; y < 8; ++y)
            for (uint8_t z = 0; z < 4; ++z)
                hull.voxels.push_back({x, y, z, static_cast<uint8_t>(16 + (x + y) % 16),
                                       static_cast<uint8_t>((x * 7 + z) % 36)});
    FixtureSection wing = hull;
    wing.size[2] = 1;
    wing.voxels.erase(
        std::remove_if(wing.voxels.begin(), wing.voxels.end(), [](const VxlVoxel& v) { return v.z > 0; }),
        wing.voxels.end());
    std::vector<float> frames;
    for (int f = 0; f < 3; ++f) {
        for (float v : translation_matrix(0, 0, 0))
            frames.push_back(v);
        for (float v : translation_matrix(12.0f * f, 0, 60))
            frames.push_back(v);
    }
    const std::vector<uint8_t> hva = fixture_hva(3, 2, frames);
    const std::vector<uint8_t> turret_hva = fixture_hva(1, 1, translation_matrix(24, 0, 60));
    scene.parts = {part_from(fixture_vxl({hull, wing}), &hva, PartRole::Body),
                   part_from(fixture_vxl({wing}), &turret_hva, PartRole::Turret)};
    for (int facings : {8, 32}) {
        ViewSettings view;
        view.scale = 2;
        view.frame = 2;
        view.turret = 5;
        view.grid = true;
        Picture sheet;
        std::string error;
        ASSERT_TRUE(render_sheet(scene, view, facings, sheet, error)) << error;
        for (int k = 0; k < facings; k += 3) {
            SCOPED_TRACE(std::to_string(facings) + " facings, cell " + std::to_string(k));
            ViewSettings one = view;
            one.facing = k * (kFacingSteps / facings);
            Picture single;
            ASSERT_TRUE(render_single(scene, one, single, error)) << error;
            ASSERT_EQ(sheet.width, single.width * 8);
            const int cx = (k % 8) * single.width, cy = (k / 8) * single.height;
            int differing = 0;
            for (int y = 0; y < single.height; ++y) {
                const uint8_t* a = &single.rgba[static_cast<size_t>(y) * single.width * 4];
                const uint8_t* b = &sheet.rgba[((static_cast<size_t>(cy) + y) * sheet.width + cx) * 4];
                differing += std::memcmp(a, b, static_cast<size_t>(single.width) * 4) != 0;
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(drawn_pixels(single).size(), 100u);
        }
    }
}
