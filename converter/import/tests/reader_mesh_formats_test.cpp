// The reader of glTF, OBJ, FBX, Collada, PLY and STL models: which reader a
// file goes to, which files assimp may open, smoothing groups from normals,
// and damaged or incomplete files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converter/import/isolated_call.h"
#include "converter/import/mesh_formats_io.h"
#include "converter/import/reader_mesh_formats.h"
#include "converter/import/smoothing_from_normals.h"
#include "converter/import/tests/reader_test_support.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(MeshFormats, FirstBytesThenExtensionChooseTheReader) {
    struct Case {
        std::string start, path;
        MeshFormat want;
    };
    const Case cases[] = {
        {std::string("\x4D\x4D\x20\0\0\0", 6), "tank.gltf", MeshFormat::none}, // 3DS main chunk wins
        {"glTF\x02\0\0\0", "tank.3ds", MeshFormat::gltf},
        {"Kaydara FBX Binary  ", "tank", MeshFormat::fbx},
        {"ply\nformat ascii 1.0", "scan.dat", MeshFormat::ply},
        {"{\"asset\":{}}", "tank.GLTF", MeshFormat::gltf},
        {"o turret", "tank.Obj", MeshFormat::obj},
        {"<COLLADA>", "tank.dae", MeshFormat::collada},
        {"solid x", "part.stl", MeshFormat::stl},
        {"; fbx", "tank.fbx", MeshFormat::fbx},
        {"garbage", "tank.3ds", MeshFormat::none}, // damaged 3DS files stay the 3DS reader's
        {"garbage", "dir.obj/tank", MeshFormat::none},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = bytes_of(c.start);
        EXPECT_EQ(mesh_format_of(data.data(), data.size(), c.path.c_str()), c.want) << c.path;
    }
}

TEST(MeshFormats, AssimpOpensOnlyFilesInsideTheModelsFolder) {
    struct Case {
        const char* model;
        const char* asked;
        bool allowed;
    };
    const Case cases[] = {
        {"/m/tank.gltf", "/m/tank.bin", true},
        {"/m/tank.gltf", "/m//tank.bin", true},
        {"/m/tank.gltf", "/m/./tex/tank.png", true},
        {"/m/tank.obj", "/m\\tank.mtl", true},
        {"tank.obj", "tank.mtl", true},
        {"/m/tank.gltf", "/m/../etc/passwd", false},
        {"/m/tank.gltf", "/m/sub/../../x.bin", false},
        {"/m/tank.gltf", "/etc/passwd", false},
        {"/m/tank.gltf", "/m/http://host/x.bin", false},
        {"tank.obj", "/etc/passwd", false},
        {"tank.obj", "../tank.mtl", false},
        {"/m/tank.gltf", "/m/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_beside_model(c.model, c.asked), c.allowed) << c.model << " asks " << c.asked;
}

TEST(MeshFormats, SmoothingGroupsFollowTheNormals) {
    // Four triangles around the square (0,0)-(2,2) in the z = 0 plane, all
    // meeting at its centre (1, 1, 0).
    auto corner = [](double x, double y, float nx, float nz) { return NormalCorner{{x, y, 0}, {nx, 0, nz}}; };
    struct Case {
        const char* what;
        float normal_z[4]; // per triangle, at each of its corners (x component 1 - z)
        bool same[4][4];
    };
    // Corner normals: z = 1 is "up"; z = 0 points along x.
    const Case cases[] = {
        {"one smooth surface", {1, 1, 1, 1}, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"one triangle creased off", {1, 1, 1, 0}, {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 1}}},
        {"every edge hard (flat)",
         {1, 0, 0.5f, 0.25f},
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    const double ring[5][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    for (const Case& c : cases) {
        std::vector<NormalCorner> corners;
        for (int t = 0; t < 4; ++t) {
            const float z = c.normal_z[t];
            corners.push_back(corner(1, 1, 1 - z, z));
            corners.push_back(corner(ring[t][0], ring[t][1], 1 - z, z));
            corners.push_back(corner(ring[t + 1][0], ring[t + 1][1], 1 - z, z));
        }
        const std::vector<uint32_t> groups = smoothing_groups_from_normals(corners);
        ASSERT_EQ(groups.size(), 4u);
        for (int a = 0; a < 4; ++a) {
            EXPECT_EQ(groups[a] & (groups[a] - 1), 0u) << c.what << ": one bit";
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ((groups[a] & groups[b]) != 0, c.same[a][b]) << c.what << ": " << a << ", " << b;
        }
    }
}

TEST(MeshFormats, TextureSeamStaysSmoothAndUnrelatedPatchesMayShareABit) {
    // Two triangles sharing an edge through split vertices with equal
    // normals (a texture seam): one patch. A third far away: another patch,
    // touching neither, so it may take the same bit.
    std::vector<NormalCorner> corners = {
        {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
        {{9, 9, 9}, {1, 0, 0}}, {{9, 8, 9}, {1, 0, 0}}, {{9, 9, 8}, {1, 0, 0}},
    };
    const std::vector<uint32_t> groups = smoothing_groups_from_normals(corners);
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_EQ(groups[2], 1u);
}

TEST(MeshFormats, DamagedGlbAndMissingMaterialLibrary) {
    ReaderScratch scratch;
    // A GLB of one triangle whose binary chunk was cut short: it holds 12 of
    // the 36 bytes its buffer and buffer view promise.
    const std::string json =
        R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}]} )";
    std::vector<uint8_t> glb;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            glb.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t json_length = uint32_t((json.size() + 3) & ~size_t(3));
    put32(0x46546C67);
    put32(2);
    put32(12 + 8 + json_length + 8 + 12);
    put32(json_length);
    put32(0x4E4F534A);
    glb.insert(glb.end(), json.begin(), json.end());
    glb.resize(20 + json_length, ' ');
    put32(12);
    put32(0x004E4942);
    glb.resize(glb.size() + 12, 0);
    scratch.write("broken.glb", glb);
    {
        LoadResult r;
        load_captured(scratch.path("broken.glb"), &r);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.model.vertex_count, 0u);
        EXPECT_NE(r.console.find("read broken.glb as glTF 2.0 \nglTF 2.0 file unreadable: "),
                  std::string::npos)
            << r.console;
        EXPECT_EQ(r.console.find("3ds"), std::string::npos) << r.console;
    }
    // Every prefix of it fails cleanly too.
    for (size_t n = 0; n < glb.size(); n += 7) {
        scratch.write("cut.glb", std::vector<uint8_t>(glb.begin(), glb.begin() + long(n)));
        LoadResult r;
        load_captured(scratch.path("cut.glb"), &r);
        EXPECT_FALSE(r.ok) << n;
    }

    // An OBJ naming a material library that is not there: the model loads
    // with its groups, and the console names the missing file.
    scratch.write("tank.obj",
                  bytes_of("mtllib missing.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\no turret\nusemtl paint\n"
                           "f 1 2 3\n"));
    LoadResult r;
    load_captured(scratch.path("tank.obj"), &r);
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.model.triangle_count, 1u);
    EXPECT_NE(r.console.find("missing.mtl"), std::string::npos) << r.console;
    ASSERT_EQ(r.model.mesh_count, 1u);
    EXPECT_STREQ(r.model.meshes[0].name, "turret");

    // A missing model named as one of these formats is named so.
    LoadResult missing;
    load_captured(scratch.path("gone.fbx"), &missing);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.console, "FBX file not found ");
}

// A damaged Collada file (found by fuzzing) on which Debian's assimp follows a null pointer: the
// load fails with a reason and the process goes on.
TEST(MeshFormats, ImporterCrashEndsOnlyTheLoad) {
    ReaderScratch scratch;
    std::FILE* f = std::fopen(TOOLSET_SOURCE_DIR "/converter/import/tests/data/importer_crash.dae", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    scratch.write("crash.dae", bytes);
    LoadResult r;
    load_captured(scratch.path("crash.dae"), &r);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.console.find("Collada file unreadable: the importer failed on it"), std::string::npos)
        << r.console;
}

TEST(MeshFormats, TurretObjectsComeFirstAndPlyHeadersAreChecked) {
    ReaderScratch scratch;
    // Objects without parenting, the barrel listed first (as Blender writes
    // them, by name): the turret's entry still comes before the barrel's.
    scratch.write("flat.obj", bytes_of("o barrel\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                       "o hull\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 7 6\n"
                                       "o turret\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf 8 9 10\n"));
    {
        LoadResult r;
        load_captured(scratch.path("flat.obj"), &r);
        ASSERT_TRUE(r.ok) << r.console;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < r.model.hierarchy_count; ++i)
            names.push_back(r.model.hierarchy[i].name);
        EXPECT_EQ(names, (std::vector<std::string>{"flat.obj", "turret", "barrel", "hull"}));
        EXPECT_EQ(r.model.triangle_count, 4u); // the quad as two triangles
    }
    // PLY headers on which assimp would search without end or reserve more
    // than the file holds are turned away first.
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\ncomment x", "header without end_header"},
        {"ply\nformat binary_little_endian 1.0\nelement vertex 999999999\nproperty float x\nend_header\n",
         "more elements than the file holds"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty quaternion q\nend_header\n1\n",
         "header line not understood"},
    };
    for (const Case& c : cases) {
        scratch.write("bad.ply", bytes_of(c.text));
        LoadResult r;
        load_captured(scratch.path("bad.ply"), &r);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.console.find(std::string("PLY file unreadable: ") + c.reason), std::string::npos)
            << r.console;
    }
}

// A damaged file of a few kilobytes must not make assimp take gigabytes: a
// Collada index list holding anything but numbers (found by fuzzing: assimp's
// reader then adds index 0 without end) is turned away before assimp, and a
// read that outgrows its memory bound in the isolated copy is ended there.
TEST(MeshFormats, FilesThatWouldTakeGigabytesAreTurnedAway) {
    const auto collada = [](const std::string& indices) {
        return bytes_of(
            R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">)"
            R"(<library_geometries><geometry id="g"><mesh><source id="s"><float_array id="a" count="9">)"
            R"(0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source="#a" count="3" stride="3">)"
            R"(<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>)"
            R"(</accessor></technique_common></source><vertices id="v"><input semantic="POSITION" source="#s"/>)"
            R"(</vertices><triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>)" +
            indices +
            R"(</p></triangles></mesh></geometry></library_geometries><library_visual_scenes>)"
            R"(<visual_scene id="s0"><node id="n"><instance_geometry url="#g"/></node></visual_scene>)"
            R"(</library_visual_scenes><scene><instance_visual_scene url="#s0"/></scene></COLLADA>)");
    };
    ReaderScratch scratch;
    struct Case {
        const char* indices;
        bool ok;
    } cases[] = {{"0 1 2", true}, {"0\t+1\r\n2 ", true}, {"0 1 x 2", false}, {"0 1 2e0", false}};
    for (const Case& c : cases) {
        scratch.write("tri.dae", collada(c.indices));
        LoadResult r;
        load_captured(scratch.path("tri.dae"), &r);
        EXPECT_EQ(r.ok, c.ok) << c.indices << r.console;
        if (!c.ok) {
            EXPECT_NE(r.console.find("read tri.dae as Collada \nCollada file unreadable: an index list (<p>) "
                                     "holds something other than numbers"),
                      std::string::npos)
                << r.console;
        }
    }

    const auto touch = [](size_t bytes) {
        return [bytes] {
            std::vector<uint8_t> block(bytes, 1);
            volatile uint8_t last = block.back();
            (void)last;
        };
    };
    EXPECT_EQ(run_isolated(touch(size_t(256) << 20), uint64_t(32) << 20), IsolatedOutcome::over_memory);
    EXPECT_EQ(run_isolated(touch(size_t(1) << 20), uint64_t(32) << 20), IsolatedOutcome::finished);
}
