/*
 * Tests the voxel compiler's grid sizing, its split of a model into main, turret and barrel
 * sections by hierarchy names, and its reading of settings with defaults and limits. It also
 * checks whole compile runs for exact console text and the set of files written. CompileScratch
 * sets the settings keys for each case and gives a scratch directory. PreparedModel loads a model
 * built by model_3ds and runs the compile. Table-driven cases use SCOPED_TRACE, so a failure names
 * its case.
 */
#include "converter/voxel/compile_voxels.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>
#include <tuple>

#include "converter/voxel/tests/voxel_test_support.h"

TEST(VoxelGrid, SizeFollowsTheLongestAxis) {
    struct Case {
        double extent[3];
        int resolution;
        double multiplier;
        int x, y, z;
    } cases[] = {
        {{10, 5, 2}, 200, 20, 200, 100, 40},
        {{10, 10, 4}, 100, 10, 100, 100, 40}, // tie of x and y: x is longest
        {{10, 3.33, 1}, 100, 10, 100, 34, 10},
        {{2, 8, 8}, 16, 2, 4, 16, 16}, // tie of y and z: y is longest
        {{1, 2, 3}, 255, 85, 85, 170, 255},
        {{4, 4, 0}, 4, 1, 4, 4, 1},              // a flat model gets one slice across
        {{0, 0, 0}, 60, 60, 1, 1, 1},            // a single point
        {{10.9, 10.9, 1}, 3, 3 / 10.9, 3, 3, 1}, // 3 / 10.9 * 10.9 rounds above 3: still 3 slices
    };
    for (const Case& c : cases) {
        const GridSize size = size_voxel_grid(c.extent, c.resolution);
        SCOPED_TRACE(testing::Message() << c.extent[0] << " x " << c.extent[1] << " x " << c.extent[2]);
        EXPECT_DOUBLE_EQ(size.multiplier, c.multiplier);
        EXPECT_EQ(std::make_tuple(size.slices[0], size.slices[1], size.slices[2]),
                  std::make_tuple(c.x, c.y, c.z));
    }
}

TEST(VoxelSections, TurretAndBarrelEntriesAndTheMeshesBelowThem) {
    struct Case {
        std::vector<const char*> names;
        int turret, barrel, count; // entry indices, -1 none
    } cases[] = {
        {{"hull", "turret", "barrel"}, 1, 2, 3},
        {{"barrel", "turret"}, 1, -1, 2},                      // a barrel before the turret is ignored
        {{"hull", "my_turret_ring", "gun_barrel_2"}, 1, 2, 3}, // substrings count
        {{"Turret", "barrel"}, -1, -1, 1},                     // case matters; no turret, no barrel
        {{"turret", "turret_b", "barrel", "barrel"}, 0, 2, 3}, // the first ones win
        {{}, -1, -1, 1},
    };
    for (const Case& c : cases) {
        // Entry names point at the case's literals; the const_cast only satisfies the char* field.
        std::vector<HierarchyEntry> entries(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            entries[i].name = const_cast<char*>(c.names[i]);
        Model model{};
        model.hierarchy = entries.data();
        model.hierarchy_count = uint32_t(entries.size());
        const SectionEntries found = find_section_entries(model);
        SCOPED_TRACE(testing::Message()
                     << c.names.size() << " entries, first " << (c.names.empty() ? "" : c.names[0]));
        // The expected entry is compared by address, so the match must be the vector element
        // itself, not a copy.
        EXPECT_EQ(found.turret, c.turret < 0 ? nullptr : &entries[c.turret]);
        EXPECT_EQ(found.barrel, c.barrel < 0 ? nullptr : &entries[c.barrel]);
        EXPECT_EQ(found.section_count, c.count);
    }

    // hull <- turret <- {barrel <- muzzle, hatch}; gun is a second barrel-named
    // entry under the hull after the barrel, so it is not the barrel entry.
    char hull[] = "hull", turret[] = "turret", barrel[] = "barrel", muzzle[] = "muzzle", hatch[] = "hatch",
         gun[] = "barrel2";
    std::vector<HierarchyEntry> e(6);
    e[0].name = hull;
    e[1].name = turret, e[1].parent = &e[0];
    e[2].name = barrel, e[2].parent = &e[1];
    e[3].name = muzzle, e[3].parent = &e[2];
    e[4].name = hatch, e[4].parent = &e[1];
    e[5].name = gun, e[5].parent = &e[0];
    Model model{};
    model.hierarchy = e.data();
    model.hierarchy_count = 6;
    const SectionEntries found = find_section_entries(model);
    // Each mesh takes the section of its nearest ancestor that is the turret or barrel entry:
    // muzzle under barrel is 2, hatch under turret is 1. barrel2 under the hull and a mesh with no
    // entry are 0.
    const std::pair<HierarchyEntry*, int> meshes[] = {{&e[0], 0}, {&e[1], 1}, {&e[2], 2},  {&e[3], 2},
                                                      {&e[4], 1}, {&e[5], 0}, {nullptr, 0}};
    for (const auto& [entry, section] : meshes) {
        Mesh mesh{};
        mesh.hierarchy_entry = entry;
        EXPECT_EQ(section_of_mesh(mesh, found), section) << (entry ? entry->name : "no entry");
    }
    // A parent chain that loops ends instead of hanging.
    e[0].parent = &e[5];
    Mesh looped{};
    looped.hierarchy_entry = &e[5];
    EXPECT_EQ(section_of_mesh(looped, find_section_entries(model)), 0);
}

TEST(VoxelSettings, DefaultsAndLimits) {
    CompileScratch scratch({{"high_quality_voxelization", "<absent>"},
                            {"voxel_supersampling_level", "<absent>"},
                            {"normals_palette_id", "<absent>"},
                            {"voxel_resolution", "<absent>"},
                            {"voxel_dot_distance", "<absent>"}});
    // With every key absent the reader falls back to these defaults.
    CompileSettings s = read_compile_settings();
    EXPECT_EQ(s.high_quality, 0);
    EXPECT_EQ(s.supersampling_level, 1);
    EXPECT_EQ(s.normals_palette_id, 4);
    EXPECT_EQ(s.voxel_resolution, 0);
    EXPECT_EQ(s.voxel_dot_distance, 0.7);

    scratch.set({{"high_quality_voxelization", "1"},
                 {"voxel_supersampling_level", "0"},
                 {"voxel_resolution", "300"},
                 {"voxel_dot_distance", "1.25"},
                 {"normals_palette_id", "2"}});
    s = read_compile_settings();
    EXPECT_EQ(s.high_quality, 1);
    // A supersampling level of 0 is raised to 1.
    EXPECT_EQ(s.supersampling_level, 1);
    // 300 - 256 = 44.
    EXPECT_EQ(s.voxel_resolution, 44);  // kept in one byte
    EXPECT_EQ(s.voxel_dot_distance, 1.25);
    EXPECT_EQ(s.normals_palette_id, 2);

    scratch.set({{"voxel_resolution", "200.9"}, {"voxel_supersampling_level", "4"}});
    s = read_compile_settings();
    // A fractional resolution is cut to its whole part, 200.
    EXPECT_EQ(s.voxel_resolution, 200);
    EXPECT_EQ(s.supersampling_level, 4);
    scratch.set({{"voxel_resolution", "256"}});
    // 256 wraps to 0 in one byte, which the runs below treat as nothing voxelized.
    EXPECT_EQ(read_compile_settings().voxel_resolution, 0);
}

// The outcomes of a run that voxelizes nothing or skips a section.
TEST(CompileVoxels, NothingToVoxelizeAndSectionsWithoutMeshes) {
    const Object3ds tri{"tri", {{0, 0, 0}, {4, 0, 0}, {0, 4, 1}}, {{0, 1, 2}}, {}, {}};
    const Object3ds tri_turret{"gun", {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}, {{0, 1, 2}}, {}, {}};
    struct Case {
        const char* name;
        std::vector<uint8_t> model;
        std::map<std::string, std::string> keys;
        std::string console;
        std::set<std::string> files;
        bool banner = true; // the run starts with the compile banner
    } cases[] = {
        {"destination absent",
         model_3ds({}, {tri}),
         {{"destination", "<absent>"}},
         "\nno destination in the settings file: no files written ",
         {},
         false},
        {"resolution 0",
         model_3ds({}, {tri}),
         {{"voxel_resolution", "0"}},
         "\nvoxel resolution is 0: nothing voxelized ",
         {}},
        {"resolution absent",
         model_3ds({}, {tri}),
         {{"voxel_resolution", "<absent>"}},
         "\nvoxel resolution is 0: nothing voxelized ",
         {}},
        {"no vertices",
         model_3ds({{"paint", {1, 2, 3}}}, {}),
         {},
         "\nthe model has no vertices: nothing voxelized ",
         {}},
        {"turret entry without a mesh",
         model_3ds({}, {tri}, {{"tri", -1}, {"turret", 0}, {"barrel", 1}}),
         {},
         kSectionFilesWritten + "\nno mesh in the turret: its files are not written "
                                "\nno mesh in the barrel: its files are not written ",
         {"out.vxl", "out.hva"}},
        {"everything under the turret",
         model_3ds({}, {tri_turret}, {{"turret", -1}, {"gun", 0}}),
         {},
         "\nno mesh in the main section: its files are not written " + kSectionFilesWritten,
         {"outtur.vxl", "outtur.hva"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompileScratch scratch(c.keys);
        PreparedModel model(c.model);
        ASSERT_TRUE(model.loaded) << model.console;
        // A run stopped for a missing destination prints no banner; every other case starts with
        // it.
        EXPECT_EQ(model.compile(), (c.banner ? kCompileBanner : "") + c.console);
        std::set<std::string> files;
        // The scratch directory is listed after the run. The four data files are dropped next, so
        // only the remaining outputs are compared.
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path("")))
            files.insert(entry.path().filename().string());
        for (const char* data : {"palette.pal", "ts_normals.txt", "ra2_normals.txt", "BRICKCAST FE.ini"})
            files.erase(data);
        EXPECT_EQ(files, c.files);
    }
}

// Vertices no triangle uses, wherever they lie, give the same files as the
// model without them; when they would have moved the grid's or a section's
// bounds, one console text says how many were left out.
TEST(CompileVoxels, VerticesNoTriangleUsesDoNotSizeTheGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::string> h(6, "h"), t(6, "t");
    // strays_before go in front of the hull's own vertices (so the first
    // vertex of the model is a stray), the others after the turret's.
    auto model = [&](const std::vector<Point3f>& strays_before, const std::vector<Point3f>& turret_strays) {
        Object3ds hull = box_object("hull", {0, 0, 0}, {4, 4, 4}, h);
        hull.vertices.insert(hull.vertices.begin(), strays_before.begin(), strays_before.end());
        for (Face3ds& f : hull.faces) {
            // Inserting strays in front shifts every hull vertex, so face indices move up by the
            // same count.
            f.a = uint16_t(f.a + strays_before.size());
            f.b = uint16_t(f.b + strays_before.size());
            f.c = uint16_t(f.c + strays_before.size());
        }
        Object3ds turret = box_object("turret", {1, 1, 3}, {3, 3, 4}, t);
        turret.vertices.insert(turret.vertices.end(), turret_strays.begin(), turret_strays.end());
        return model_3ds({{"h", {200, 40, 40}}, {"t", {40, 200, 40}}}, {hull, turret},
                         {{"hull", -1}, {"turret", 0}});
    };
    struct Case {
        const char* name;
        std::vector<Point3f> strays_before, turret_strays;
        std::string console; // between the banner and the files
    } cases[] = {
        {"none", {}, {}, ""},
        {"inside every box", {{2, 2, 2}}, {{2, 2, 3.5f}}, ""},
        {"far away and not numbers",
         {{4.55e11f, 1, 1}, {nan, nan, nan}},
         {},
         "\n2 vertices that no triangle uses left out of the grid bounds "},
        {"outside the turret only", {}, {{0.5f, 0.5f, 0.5f}}, "\n1 vertex that no triangle uses left out of the grid bounds "},
    };
    // The "none" case runs first and fills each slot. Every later case must match its bytes
    // exactly.
    std::vector<uint8_t> clean[4];
    const char* files[4] = {"out.vxl", "out.hva", "outtur.vxl", "outtur.hva"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolution 16 on the 4-unit hull box gives 16 slices on every axis, checked below.
        CompileScratch scratch(Keys{{"voxel_resolution", "16"}});
        PreparedModel prepared(model(c.strays_before, c.turret_strays));
        ASSERT_TRUE(prepared.loaded) << prepared.console;
        // Each case writes both sections. Only the stray count line differs, placed between the
        // banner and the two written-files texts.
        EXPECT_EQ(prepared.compile(),
                  kCompileBanner + c.console + kSectionFilesWritten + kSectionFilesWritten);
        const VxlSection hull = read_vxl_file(scratch.path("out.vxl")).sections[0];
        EXPECT_EQ(std::make_tuple(hull.size_x, hull.size_y, hull.size_z), std::make_tuple(16, 16, 16));
        for (int f = 0; f < 4; ++f) {
            std::vector<uint8_t> bytes = file_bytes(scratch.path(files[f]));
            if (clean[f].empty()) clean[f] = bytes;
            EXPECT_EQ(bytes, clean[f]) << files[f];
        }
    }
}
