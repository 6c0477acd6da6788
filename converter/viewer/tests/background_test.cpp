#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "converter/driver/settings.h"
#include "converter/viewer/background.h"
#include "converter/viewer/procedural_pictures.h"
#include "tools/lib/picture_writer.h"
#include "viewer_test_scene.h"

namespace {

// A folder with six 4 x 2 skybox faces, each of one colour telling it apart
// (red = 10 x face number + 5) except for a gradient along its bottom row.
struct SkyboxFolder {
    std::string dir;
    SkyboxFolder(int faces = 6) {
        char pattern[] = "/tmp/viewer_skybox_XXXXXX";
        dir = mkdtemp(pattern);
        const char* names[] = {"ft", "rt", "up", "bk", "lf", "dn"};
        for (int f = 0; f < faces; ++f) {
            std::vector<Rgb> px(8, Rgb{uint8_t(10 * f + 5), 100, 200});
            for (int x = 0; x < 4; ++x) px[4 + x].g = uint8_t(40 * x); // bottom row, stored first
            const std::vector<uint8_t> bytes = tga_24(4, 2, px);
            std::ofstream(dir + "/sky_" + names[f] + ".tga", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
    ~SkyboxFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string face(const char* name) const { return dir + "/sky_" + name + ".tga"; }
};

void use_settings(const std::string& dir, const std::string& text) {
    std::ofstream(dir + "/BRICKCAST FE.ini", std::ios::binary) << text;
    std::snprintf(program_dir, sizeof program_dir, "%s/", dir.c_str());
    std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir.c_str());
}

} // namespace

TEST(Skybox, FaceNamesFromThePath) {
    struct Case {
        const char* path;
        int dot;
    } cases[] = {
        {"clouds_ft.tga", 9},
        {"/sky.d/x/clouds_ft.tga", 18}, // a dot in a folder name is not the file's
        {"C:\\sky.d\\ab.tga", 11},
        {"a.tga", -1}, // one character cannot name the faces
        {"/sky/.tga", -1},
        {"clouds", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skybox_dot_position(c.path), c.dot) << c.path;
    }
    char out[64];
    skybox_face_path("/sky.d/x/clouds_ft.tga", 18, 5, out);
    EXPECT_STREQ(out, "/sky.d/x/clouds_dn.tga");
}

TEST(Skybox, ChosenFromTheSettingsOrTheGeneratedSky) {
    SkyboxFolder folder;
    TextureImage panorama{};
    struct Case {
        std::string settings;
        uint8_t skybox;
    } cases[] = {
        {"[main]\r\nuse_skybox=1\r\nskybox=" + folder.face("ft") + "\r\n", 1},
        {"[main]\r\nuse_skybox=1\r\nskybox=" + folder.face("lf") + "\r\n", 1}, // any face names the set
        {"[main]\r\nuse_skybox=0\r\nskybox=" + folder.face("ft") + "\r\n", 0},
        {"[main]\r\nuse_skybox=1\r\nskybox=" + folder.dir + "/none_ft.tga\r\n", 0},
        {"[main]\r\nuse_skybox=1\r\n", 0},
    };
    for (const Case& c : cases) {
        use_settings(folder.dir, c.settings);
        Background b{};
        choose_background(b, &panorama);
        EXPECT_EQ(b.skybox_loaded, c.skybox) << c.settings;
        EXPECT_EQ(b.panorama, &panorama);
    }
    // A missing face drops the whole set.
    SkyboxFolder partial(5);
    use_settings(partial.dir, "[main]\r\nuse_skybox=1\r\nskybox=" + partial.face("ft") + "\r\n");
    Background b{};
    choose_background(b, &panorama);
    EXPECT_EQ(b.skybox_loaded, 0);
    EXPECT_EQ(b.faces[0].pixels, nullptr);
}

TEST(Skybox, DirectionsPickFacesAndTheSamplerClamps) {
    SkyboxFolder folder;
    Background b{};
    const std::string ft = folder.face("ft");
    ASSERT_TRUE(load_skybox(ft.c_str(), skybox_dot_position(ft.c_str()), b));
    b.skybox_loaded = 1;
    struct Case {
        Vec3 d;
        int face;
    } cases[] = {
        {{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}, {{-1, 0, 0}, 3}, {{0, -1, 0}, 4}, {{0, 0, -1}, 5},
        {{1, 1, 1}, 2}, // ties go to z
        {{2, 1, 1.5}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(background_colour(b, c.d).x, 10 * c.face + 5) << c.face;
    }
    // Straight ahead samples the face's centre: between the rows, and at
    // column position 1.5 between columns 1 and 2 of the gradient.
    EXPECT_DOUBLE_EQ(background_colour(b, {1, 0, 0}).y, (60.0 + 100.0) / 2);
    // At the edges the sampler clamps instead of wrapping: the corner texel.
    EXPECT_DOUBLE_EQ(sample_clamped_texture(&b.faces[0], 0.0, 0.0).y, 0.0);
    EXPECT_DOUBLE_EQ(sample_clamped_texture(&b.faces[0], 1.0, 0.0).y, 120.0);
    EXPECT_DOUBLE_EQ(sample_clamped_texture(&b.faces[0], 1.0, 1.0).y, 100.0);

    // Without a skybox: picture B wrapped round, straight ahead at (0.5, 0.5).
    ViewerPictures p;
    make_viewer_pictures(&p);
    Background generated{0, {}, &p.b};
    const Vec3 ahead = background_colour(generated, {1, 0, 0});
    TextureImage copy = p.b;
    copy.cached_offset = kNoCachedTexel;
    const Vec3 centre = sample_colour_texture(&copy, 0.5, 0.5);
    EXPECT_EQ(ahead.x, centre.x);
    EXPECT_EQ(ahead.z, centre.z);
}
