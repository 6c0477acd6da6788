// Whole conversions through compile_voxels, read back with our own reader:
// small models checked voxel by voxel, the sample tank by checksum, and every
// model of the shared corpus for a clean run.
#include <gtest/gtest.h>

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "converter/voxel/tests/voxel_test_support.h"

namespace {

struct Tables {
    Palette palette{};
    std::unique_ptr<NormalsTable> normals = std::make_unique<NormalsTable>();
    explicit Tables(uint8_t id) {
        read_palette(palette);
        load_normals_table(*normals, id);
    }
    uint8_t colour(double r, double g, double b) const { return nearest_palette_index(r, g, b, palette); }
    uint8_t normal(double x, double y, double z) const { return nearest_normal_index(x, y, z, *normals, 2); }
};

std::map<std::tuple<int, int, int>, std::pair<int, int>> voxel_map(const VxlSection& s) {
    std::map<std::tuple<int, int, int>, std::pair<int, int>> m;
    for (const VxlVoxel& v : s.voxels)
        m[{v.x, v.y, v.z}] = {v.colour, v.normal};
    return m;
}

} // namespace

TEST(GoldenConversion, SingleTriangle) {
    CompileScratch scratch(Keys{{"voxel_resolution", "4"}});
    Tables tables(2);
    PreparedModel model(model_3ds({{"paint", {200, 40, 40}}},
                                  {{"tri", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}, {"paint"}, {}}}));
    ASSERT_TRUE(model.loaded) << model.console;
    EXPECT_NE(model.compile().find(kCompileBanner), std::string::npos);

    const VxlFile file = read_vxl_file(scratch.path("out.vxl"));
    const VxlSection& s = file.sections[0];
    EXPECT_EQ(std::make_tuple(s.size_x, s.size_y, s.size_z), std::make_tuple(4, 4, 1));
    EXPECT_EQ(s.normals_mode, 2);
    // First and last voxel centres, in voxel units from the model origin, times 0.7.
    EXPECT_FLOAT_EQ(s.min_bounds[0], 0.35f);
    EXPECT_FLOAT_EQ(s.max_bounds[1], 2.45f);
    EXPECT_FLOAT_EQ(s.min_bounds[2], 0.0f);
    EXPECT_EQ(std::vector<uint8_t>(file.palette, file.palette + 768),
              std::vector<uint8_t>(&tables.palette.rgb[0][0], &tables.palette.rgb[0][0] + 768));

    // The triangle projects only along z: cells x + y <= 3 of the one layer,
    // the hypotenuse's lattice points included.
    const Mat3& frame = model.model.triangles[0].frame;
    const int normal = tables.normal(frame.m[0][0], frame.m[0][1], frame.m[0][2]);
    EXPECT_EQ(normal, tables.normal(0, 0, 1));
    std::map<std::tuple<int, int, int>, std::pair<int, int>> want;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; x + y <= 3; ++y)
            want[{x, y, 0}] = {tables.colour(200, 40, 40), normal};
    EXPECT_EQ(voxel_map(s), want);
    EXPECT_EQ(file_bytes(scratch.path("out.hva")).size(), 88u);
}

// A cube of 4 units at resolution 8: each side fills one layer of the shell,
// and where sides meet, the side seen by the later direction (x, then y, then
// z) gives the voxel its colour and normal.
TEST(GoldenConversion, CubeShellLaterDirectionsWin) {
    CompileScratch scratch(Keys{{"voxel_resolution", "8"}});
    Tables tables(2);
    const Rgb8 side_x{200, 40, 40}, side_y{40, 200, 40}, side_z{40, 40, 200};
    PreparedModel model(
        model_3ds({{"x", side_x}, {"y", side_y}, {"z", side_z}},
                  {box_object("cube", {-2, -2, -2}, {2, 2, 2}, {"x", "x", "y", "y", "z", "z"})}));
    ASSERT_TRUE(model.loaded) << model.console;
    model.compile();
    const VxlSection s = read_vxl_file(scratch.path("out.vxl")).sections[0];
    EXPECT_EQ(std::make_tuple(s.size_x, s.size_y, s.size_z), std::make_tuple(8, 8, 8));

    std::map<std::tuple<int, int, int>, std::pair<int, int>> want;
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            for (int z = 0; z < 8; ++z) {
                const int c[3] = {x, y, z};
                int axis = -1;
                for (int a = 0; a < 3; ++a)
                    if (c[a] == 0 || c[a] == 7) axis = a;
                if (axis < 0) continue;
                const Rgb8 colour = axis == 0 ? side_x : axis == 1 ? side_y : side_z;
                double n[3] = {0, 0, 0};
                n[axis] = c[axis] == 0 ? -1 : 1;
                want[{x, y, z}] = {tables.colour(colour.r, colour.g, colour.b),
                                   tables.normal(n[0], n[1], n[2])};
            }
        }
    }
    EXPECT_EQ(want.size(), 8u * 8 * 8 - 6 * 6 * 6);
    EXPECT_EQ(voxel_map(s), want);
}

// A turret inside the hull and a barrel lying on the model's far face: each
// section's file holds its own voxels only, and the barrel, whose box rounds
// to one past the last slice, keeps the last slice.
TEST(GoldenConversion, OverlappingSectionsAndASectionOnTheFarFace) {
    CompileScratch scratch(Keys{{"voxel_resolution", "8"}});
    Tables tables(2);
    const Rgb8 hull{200, 40, 40}, turret{40, 200, 40}, barrel{40, 40, 200};
    const std::vector<std::string> h(6, "h"), t(6, "t");
    const Object3ds plate{
        "barrel", {{4, 1, 1}, {4, 3, 1}, {4, 3, 3}, {4, 1, 3}}, {{0, 1, 2}, {0, 2, 3}}, {"b", "b"}, {}};
    PreparedModel model(model_3ds(
        {{"h", hull}, {"t", turret}, {"b", barrel}},
        {box_object("hull", {0, 0, 0}, {4, 4, 4}, h), box_object("turret", {1, 1, 1}, {3, 3, 3}, t), plate},
        {{"hull", -1}, {"turret", 0}, {"barrel", 1}}));
    ASSERT_TRUE(model.loaded) << model.console;
    EXPECT_EQ(model.compile(),
              kCompileBanner + kSectionFilesWritten + kSectionFilesWritten + kSectionFilesWritten);
    struct Want {
        const char* file;
        Rgb8 colour;
        int sx, sy, sz;
        size_t voxels; // 0: not checked
    } wants[] = {
        {"out.vxl", hull, 8, 8, 8, 8 * 8 * 8 - 6 * 6 * 6},
        {"outtur.vxl", turret, 5, 5, 5, 0},
        {"outbarl.vxl", barrel, 1, 5, 5, 16},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        const VxlSection s = read_vxl_file(scratch.path(w.file)).sections[0];
        EXPECT_EQ(std::make_tuple(s.size_x, s.size_y, s.size_z), std::make_tuple(w.sx, w.sy, w.sz));
        if (w.voxels != 0) EXPECT_EQ(s.voxels.size(), w.voxels);
        EXPECT_FALSE(s.voxels.empty());
        const int colour = tables.colour(w.colour.r, w.colour.g, w.colour.b);
        for (const VxlVoxel& v : s.voxels)
            ASSERT_EQ(v.colour, colour) << int(v.x) << "," << int(v.y) << "," << int(v.z);
    }
}

// The bundled tank: three sections with their six files in both modes; the
// bytes are the recorded ones and the same on a second run.
TEST(GoldenConversion, SampleTank) {
    const std::string tank = std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds";
    if (access(tank.c_str(), R_OK) != 0) GTEST_SKIP() << "no sample model";
    struct Case {
        const char* mode;
        std::map<std::string, std::string> keys;
        uint64_t sums[3]; // main, turret, barrel VXL files
        size_t voxels[3];
    } cases[] = {
        {"standard",
         {{"voxel_resolution", "60"}},
         {0x7c463d1da769d2, 0xaa3eaec7089089a, 0x13843d1d90d2534d},
         {5875, 818, 232}},
        {"high quality 3",
         {{"voxel_resolution", "60"}, {"high_quality_voxelization", "1"}, {"voxel_supersampling_level", "3"}},
         {0xcf54cd398666a5cb, 0x5f34f0d1c5dd862b, 0x774246cdd23436d1},
         {5906, 948, 340}},
    };
    const char* names[3] = {"out", "outtur", "outbarl"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CompileScratch scratch(c.keys);
        std::vector<uint8_t> first[3];
        for (int run = 0; run < 2; ++run) {
            PreparedModel model(PreparedModel::FromFile{}, tank);
            ASSERT_TRUE(model.loaded) << model.console;
            EXPECT_EQ(model.compile(),
                      kCompileBanner + kSectionFilesWritten + kSectionFilesWritten + kSectionFilesWritten);
            for (int s = 0; s < 3; ++s) {
                std::vector<uint8_t> bytes = file_bytes(scratch.path(std::string(names[s]) + ".vxl"));
                EXPECT_EQ(file_bytes(scratch.path(std::string(names[s]) + ".hva")).size(), 88u);
                if (run == 0) {
                    first[s] = bytes;
                    const VxlSection section =
                        read_vxl_file(scratch.path(std::string(names[s]) + ".vxl")).sections[0];
                    EXPECT_EQ(section.voxels.size(), c.voxels[s]) << names[s];
                    EXPECT_EQ(fnv1a(bytes), c.sums[s]) << names[s] << std::hex << " 0x" << fnv1a(bytes);
                } else {
                    EXPECT_EQ(bytes, first[s]) << names[s] << " differs between runs";
                }
            }
            scratch.remove_outputs();
        }
    }
}

// Every corpus model converts at resolution 60 in both modes without a
// fault, and our reader accepts every file written.
TEST(GoldenConversion, CorpusModelsConvertCleanly) {
    const std::string corpus = std::string(TOOLSET_SHARED_DIR) + "/corpus/";
    std::ifstream table(corpus + "3ds-counts.tsv");
    if (!table) GTEST_SKIP() << "no corpus at " << corpus;
    std::string line;
    std::getline(table, line); // column names
    std::vector<std::string> files;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string file;
        std::getline(row, file, '\t');
        if (!file.empty()) files.push_back(file);
    }
    ASSERT_FALSE(files.empty());
    for (const auto& keys : {std::map<std::string, std::string>{{"voxel_resolution", "60"}},
                             std::map<std::string, std::string>{{"voxel_resolution", "60"},
                                                                {"high_quality_voxelization", "1"},
                                                                {"voxel_supersampling_level", "2"}}}) {
        for (const std::string& file : files) {
            SCOPED_TRACE(file + (keys.size() > 1 ? " (high quality)" : " (standard)"));
            CompileScratch scratch(keys);
            PreparedModel model(PreparedModel::FromFile{}, corpus + file);
            if (!model.loaded) continue; // the reader's own tests cover what it rejects
            model.compile();
            int written = 0;
            for (const char* name : {"out", "outtur", "outbarl"}) {
                if (!scratch.exists(std::string(name) + ".vxl")) continue;
                ++written;
                read_vxl_file(scratch.path(std::string(name) + ".vxl"));
                HvaFile hva;
                std::string error;
                std::vector<uint8_t> bytes = file_bytes(scratch.path(std::string(name) + ".hva"));
                EXPECT_TRUE(read_hva(bytes.data(), bytes.size(), hva, error)) << name << ": " << error;
            }
            if (model.model.vertex_count > 0) EXPECT_GE(written, 1);
        }
    }
}
