// Whole runs: the converter turns a model with a turret (and a barrel) into
// VXL and HVA files, and vxlview draws them, every part in place, the same
// bytes on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "program_run.h"
#include "vxl_fixture.h"
#include "vxlview/render.h"

namespace {

// Ends in a slash, so file names are appended directly.
const std::string kBin = TOOLSET_BIN_DIR "/";

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts `model` with the converter copied into `dir` (it reads its
// settings beside itself); the results are dir/out.vxl and its parts.
bool convert(const FixtureFolder& dir, const std::string& model) {
    // copy_file with default options fails if the target exists, so each FixtureFolder must start
    // without these files.
    for (const char* file : {"brickcast", "palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
        std::filesystem::copy_file(kBin + file, dir.path + file);
    }
    std::ofstream ini(dir.path + "BRICKCAST FE.ini");
    // Only `source` and `destination` vary per run. The rest fix the conversion so the results are
    // repeatable.
    ini << "[main]\nsource=" << model << "\ndestination=" << dir.path << "out.vxl\n"
        << "voxel_resolution=60\nmodel_scaler=1\nflip_x=0\nflip_y=0\nflip_z=0\nestimate_origin=0\nsgn=1\n"
        << "materials=1\ntextures=1\nswap_xy=0\nswap_yz=0\nswap_zx=0\nenable_viewer=0\n"
        << "voxel_dot_distance=0.7\nnormals_palette_id=4\nskybox=\nresolution=2\nuse_skybox=0\n"
        << "viewer_only=0\njdv=0\nhigh_quality_voxelization=0\nvoxel_supersampling_level=1\n";
    ini.close();
    // The converter's exit code 111 is taken as a successful conversion.
    return run_program({dir.path + "brickcast"}, dir.path).exit_code == 111;
}

// Counts pixels with non-zero alpha: the alpha byte sits at every fourth index, starting at 3.
int drawn(const Picture& p) {
    int n = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4)
        n += p.rgba[i] != 0;
    return n;
}

} // namespace

TEST(VxlviewConvertedUnit, PartsInPlaceAndTheSameBytesEveryRun) {
    // Without an executable converter the whole test is skipped rather than failed.
    if (access((kBin + "brickcast").c_str(), X_OK) != 0) GTEST_SKIP() << "the converter is not built";
    struct Model {
        std::string path;
        size_t parts;
    } models[] = {
        {TOOLSET_SOURCE_DIR "/samples/tank.3ds", 3},
        {TOOLSET_SHARED_DIR "/corpus/3ds/sphair+ClanLib/Examples/Game/DiceWar/Resources/army_unit.3ds", 2},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.path);
        // A sample model that is not present is reported on standard output and skipped, so the
        // other models still run.
        if (access(m.path.c_str(), R_OK) != 0) {
            std::printf("skipped %s: not found\n", m.path.c_str());
            continue;
        }
        FixtureFolder dir;
        ASSERT_TRUE(convert(dir, m.path));
        ViewScene scene;
        std::string message;
        ASSERT_EQ(load_view_scene({dir.path + "out.vxl"}, false, "", kBin, scene, message), kExitOk)
            << message;
        ASSERT_EQ(scene.parts.size(), m.parts);
        EXPECT_EQ(scene.palette_source, dir.path + "out.vxl");

        // Each part draws pixels of its own: hiding it changes the picture.
        ViewSettings view;
        view.scale = 2;
        view.facing = 5;
        view.turret = 3;
        Picture all;
        ASSERT_TRUE(render_single(scene, view, all, message)) << message;
        for (size_t role = 0; role < m.parts; ++role) {
            ViewSettings without = view;
            // `hidden` is a bit mask by role index: role 0 hides with 1, role 1 with 2, role 2
            // with 4.
            without.hidden = 1u << role;
            Picture less;
            ASSERT_TRUE(render_single(scene, without, less, message)) << message;
            EXPECT_NE(less.rgba, all.rgba) << "role " << role;
            // Strictly fewer opaque pixels shows the part drew pixels that no other part covers.
            EXPECT_LT(drawn(less), drawn(all)) << "role " << role;
        }

        // Element 2 is the PNG path, left empty here and filled in separately for each of the two
        // runs.
        const std::vector<std::string> args = {
            kBin + "vxlview", "--png", "",        "--facings", "16",
            "--scale",        "2",     "--remap", "blue",      dir.path + "out.vxl"};
        std::vector<std::string> first = args, second = args;
        first[2] = dir.path + "a.png";
        second[2] = dir.path + "b.png";
        ASSERT_EQ(run_program(first, dir.path).exit_code, 0);
        ASSERT_EQ(run_program(second, dir.path).exit_code, 0);
        const std::vector<uint8_t> a = file_bytes(dir.path + "a.png");
        // A size over 1000 bytes rules out an empty or stub file. The byte-for-byte match between
        // two separate processes checks that drawing is deterministic.
        EXPECT_GT(a.size(), 1000u);
        EXPECT_EQ(a, file_bytes(dir.path + "b.png"));
    }
}
