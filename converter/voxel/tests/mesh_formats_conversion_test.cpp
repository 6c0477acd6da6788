// Models from today's modelling tools through the whole conversion: corpus
// 3DS models exported to glTF, GLB and OBJ with assimp's command line (made
// here, never committed) convert to the same grid and voxels as the 3DS file;
// a small hand-written glTF with turret and barrel nodes and an embedded PNG
// gives three sections in the map's colours.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "converter/voxel/colour_palette.h"
#include "converter/voxel/tests/voxel_test_support.h"
#include "tools/lib/picture_writer.h"

namespace {

namespace fs = std::filesystem;

// assimp's command line on the PATH, or empty.
std::string assimp_tool() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string tool = dir + "/assimp";
        if (!dir.empty() && access(tool.c_str(), X_OK) == 0) return tool;
    }
    return "";
}

// `assimp export <from> <to> [-f<format>]`, started with an argument vector;
// true when it ran cleanly and wrote the file.
bool assimp_export(const std::string& tool, const std::string& from, const std::string& to,
                   const std::string& format = "") {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string option = "-f" + format;
        const char* args[] = {
            tool.c_str(), "export", from.c_str(), to.c_str(), format.empty() ? nullptr : option.c_str(),
            nullptr};
        execv(tool.c_str(), const_cast<char* const*>(args));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(to);
}

using Cells = std::map<std::tuple<int, int, int>, int>; // cell -> colour index

struct Conversion {
    bool loaded = false;
    std::string console;
    std::vector<Cells> sections;
    std::vector<std::array<int, 3>> sizes;
};

Conversion convert(const CompileScratch& scratch, const std::string& path) {
    scratch.remove_outputs();
    Conversion c;
    PreparedModel model(PreparedModel::FromFile{}, path);
    c.loaded = model.loaded;
    c.console = model.console;
    if (!model.loaded) return c;
    model.compile();
    for (const char* name : {"out.vxl", "outtur.vxl", "outbarl.vxl"}) {
        if (!scratch.exists(name)) break;
        const VxlSection s = read_vxl_file(scratch.path(name)).sections[0];
        Cells cells;
        for (const VxlVoxel& v : s.voxels)
            cells[{v.x, v.y, v.z}] = v.colour;
        c.sections.push_back(std::move(cells));
        c.sizes.push_back({s.size_x, s.size_y, s.size_z});
    }
    return c;
}

// Filled cells both have, over the larger count; and of those, the share
// with the same colour.
std::pair<double, double> agreement(const Cells& a, const Cells& b) {
    size_t common = 0, same_colour = 0;
    for (const auto& [cell, colour] : a) {
        auto it = b.find(cell);
        if (it == b.end()) continue;
        ++common;
        if (it->second == colour) ++same_colour;
    }
    const size_t larger = std::max(a.size(), b.size());
    return {larger == 0 ? 1.0 : double(common) / double(larger),
            common == 0 ? 1.0 : double(same_colour) / double(common)};
}

void copy_beside(const fs::path& from_folder, const fs::path& to_folder) {
    for (const auto& entry : fs::directory_iterator(from_folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && !std::regex_match(ext, std::regex("\\.3ds", std::regex::icase)))
            fs::copy_file(entry.path(), to_folder / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    }
}

// assimp's OBJ writer names each group after the mesh's number; Blender
// writes the object's name ("o turret"). The 3DS file's objects, in order,
// are the meshes' names.
void name_obj_groups(const std::string& obj, const std::vector<std::string>& names) {
    std::ifstream in(obj);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("g ", 0) == 0) {
            const size_t index = std::stoul(line.substr(2));
            if (index < names.size()) line = "o " + names[index];
        }
        out += line + "\n";
    }
    std::ofstream(obj) << out;
}

// assimp's 3DS reader moves each object by its keyframer pivot (and its
// keyframer tracks), where the converter's 3DS reader keeps the stored
// positions; the pivots carry nothing else the conversion uses. A copy with
// every pivot (chunk 0xB013, 12 bytes of data) at zero reads the same in
// both.
void copy_without_pivots(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes = file_bytes(from);
    static const uint8_t header[6] = {0x13, 0xB0, 18, 0, 0, 0};
    for (size_t i = 0; i + 18 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], header, 6) == 0) std::memset(&bytes[i + 6], 0, 12);
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void declare_fbx_z_up(const std::string& fbx) {
    std::ifstream in(fbx);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const std::string from = "P: \"UpAxis\", \"int\", \"Integer\", \"\", 1";
    const size_t at = content.find(from);
    ASSERT_NE(at, std::string::npos);
    content[at + from.size() - 1] = '2';
    std::ofstream(fbx) << content;
}

std::vector<std::string> object_names(const std::string& path_3ds) {
    PreparedModel model(PreparedModel::FromFile{}, path_3ds);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < model.model.mesh_count; ++i)
        names.push_back(model.model.meshes[i].name);
    return names;
}

} // namespace

// The sample tank as glTF, GLB, OBJ, FBX and Collada: the same three
// sections, the same grid, the same cells in the same colours.
TEST(MeshFormatsConversion, SampleTankExportsMatchThe3dsFile) {
    const std::string tool = assimp_tool();
    if (tool.empty()) GTEST_SKIP() << "assimp command line (assimp-utils) not installed";
    CompileScratch scratch(Keys{{"voxel_resolution", "60"}, {"swap_xy", "1"}, {"flip_x", "1"}});
    const fs::path folder = scratch.path("tank");
    fs::create_directory(folder);
    const std::string source = (folder / "tank.3ds").string();
    copy_without_pivots(std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds", source);
    fs::copy_file(std::string(TOOLSET_SOURCE_DIR) + "/samples/tanktex.bmp", folder / "tanktex.bmp");

    const Conversion reference = convert(scratch, source);
    ASSERT_TRUE(reference.loaded) << reference.console;
    ASSERT_EQ(reference.sections.size(), 3u);
    const std::vector<std::string> names = object_names(source);

    for (const char* ext : {"gltf", "glb", "obj", "fbx", "dae"}) {
        SCOPED_TRACE(ext);
        const std::string exported = (folder / (std::string("tank.") + ext)).string();
        // assimp 5.2 does not read back its own binary FBX; its ASCII FBX it does.
        ASSERT_TRUE(assimp_export(tool, source, exported, std::string(ext) == "fbx" ? "fbxa" : ""));
        if (std::string(ext) == "obj") name_obj_groups(exported, names);
        // assimp's FBX writer leaves out the root node, which holds its 3DS
        // reader's turn to Y up, yet declares Y up: the file holds the 3DS
        // file's Z-up positions. Declaring Z up makes it true (and takes the
        // reader's path for FBX files that say Z is up).
        if (std::string(ext) == "fbx") declare_fbx_z_up(exported);
        const Conversion c = convert(scratch, exported);
        ASSERT_TRUE(c.loaded) << c.console;
        EXPECT_NE(c.console.find(std::string("read tank.") + ext + " as "), std::string::npos) << c.console;
        ASSERT_EQ(c.sections.size(), 3u) << c.console;
        for (size_t s = 0; s < 3; ++s) {
            EXPECT_EQ(c.sizes[s], reference.sizes[s]) << "section " << s;
            const auto [cells, colours] = agreement(reference.sections[s], c.sections[s]);
            EXPECT_GE(cells, 0.99) << "section " << s;
            EXPECT_GE(colours, 0.99) << "section " << s;
        }
    }
}

// Every corpus model assimp reads, as glTF: the same grid and at least 99%
// of the filled cells in common. Left out: the models whose keyframer moves
// its objects with position, rotation and scale tracks, which assimp's 3DS
// reader applies and the converter's 3DS reader (keeping the stored
// positions) does not; their exports hold other positions than the
// converter's reading of the 3DS file.
TEST(MeshFormatsConversion, CorpusModelsAsGltf) {
    const std::vector<std::string> moved_by_tracks = {"CameraRollAnimWithChildObject.3ds", "hawk.3ds",
                                                      "transport2.3ds", "boat.3ds"};
    const fs::path corpus = fs::path(TOOLSET_SHARED_DIR) / "corpus/3ds";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no shared corpus";
    const std::string tool = assimp_tool();
    if (tool.empty()) GTEST_SKIP() << "assimp command line (assimp-utils) not installed";
    CompileScratch scratch(Keys{{"voxel_resolution", "60"}, {"swap_xy", "1"}, {"flip_x", "1"}});
    std::vector<fs::path> models;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (std::regex_match(entry.path().extension().string(), std::regex("\\.3ds", std::regex::icase)))
            models.push_back(entry.path());
    std::sort(models.begin(), models.end());
    size_t compared = 0;
    for (const fs::path& model : models) {
        SCOPED_TRACE(model.string());
        if (std::find(moved_by_tracks.begin(), moved_by_tracks.end(), model.filename().string()) !=
            moved_by_tracks.end())
            continue;
        const fs::path folder = scratch.path("m");
        fs::remove_all(folder);
        fs::create_directory(folder);
        copy_beside(model.parent_path(), folder);
        const std::string source = (folder / model.filename()).string();
        copy_without_pivots(model.string(), source);
        const Conversion reference = convert(scratch, source);
        if (!reference.loaded || reference.sections.empty()) continue;
        const std::string exported = (folder / (model.stem().string() + ".gltf")).string();
        if (!assimp_export(tool, source, exported)) continue;
        const Conversion c = convert(scratch, exported);
        ASSERT_TRUE(c.loaded) << c.console;
        ASSERT_EQ(c.sections.size(), reference.sections.size());
        EXPECT_EQ(c.sizes[0], reference.sizes[0]);
        EXPECT_GE(agreement(reference.sections[0], c.sections[0]).first, 0.99);
        ++compared;
    }
    EXPECT_GE(compared, 15u);
}

namespace {

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

template <typename T> void put(std::vector<uint8_t>& out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(&out[at], &value, sizeof value);
}

struct GltfBox {
    float lo[3], hi[3];
    float u; // every corner's texture coordinates: (u, 0.5)
};

// A hull box with a turret node under it and a barrel node under the turret
// (each moved by its node's translation, glTF's Y up), all three textured
// with one embedded 6 x 2 PNG: red columns 0-1, green 2-3, blue 4-5. Each box
// samples its own colour pair. Geometry, indices and the PNG share one
// buffer, embedded as a data URI.
std::string tank_gltf(const std::vector<uint8_t>& png) {
    const GltfBox boxes[3] = {{{-2, -0.5f, -1.5f}, {2, 0.5f, 1.5f}, 1.0f / 6},
                              {{-1, -0.5f, -1}, {1, 0.5f, 1}, 3.0f / 6},
                              {{0, -0.2f, -0.2f}, {2.5f, 0.2f, 0.2f}, 5.0f / 6}};
    std::vector<uint8_t> buffer;
    for (const GltfBox& b : boxes)
        for (int c = 0; c < 8; ++c)
            for (int a = 0; a < 3; ++a)
                put(buffer, (c >> a & 1) ? b.hi[a] : b.lo[a]);
    for (const GltfBox& b : boxes)
        for (int c = 0; c < 8; ++c) {
            put(buffer, b.u);
            put(buffer, 0.5f);
        }
    // Two triangles per side of the cube of corners (bit 0 x, 1 y, 2 z).
    const uint16_t quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& q : quads)
        for (uint16_t i : {q[0], q[1], q[2], q[0], q[2], q[3]})
            put(buffer, i);
    const size_t png_at = buffer.size();
    buffer.insert(buffer.end(), png.begin(), png.end());

    std::ostringstream j;
    j << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
      << R"("nodes":[{"name":"hull","mesh":0,"children":[1]},)"
      << R"({"name":"turret","mesh":1,"translation":[0,1,0],"children":[2]},)"
      << R"({"name":"barrel","mesh":2,"translation":[1,0,0]}],"meshes":[)";
    for (int m = 0; m < 3; ++m)
        j << (m ? "," : "") << R"({"primitives":[{"attributes":{"POSITION":)" << m << R"(,"TEXCOORD_0":)"
          << 3 + m << R"(},"indices":6,"material":0}]})";
    j << R"(],"materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
      << R"("textures":[{"source":0}],"images":[{"bufferView":3,"mimeType":"image/png"}],"accessors":[)";
    for (int m = 0; m < 3; ++m) {
        const GltfBox& b = boxes[m];
        j << R"({"bufferView":0,"byteOffset":)" << m * 96
          << R"(,"componentType":5126,"count":8,"type":"VEC3",)"
          << R"("min":[)" << b.lo[0] << "," << b.lo[1] << "," << b.lo[2] << R"(],"max":[)" << b.hi[0] << ","
          << b.hi[1] << "," << b.hi[2] << "]},";
    }
    for (int m = 0; m < 3; ++m)
        j << R"({"bufferView":1,"byteOffset":)" << m * 64
          << R"(,"componentType":5126,"count":8,"type":"VEC2"},)";
    j << R"({"bufferView":2,"componentType":5123,"count":36,"type":"SCALAR"}],"bufferViews":[)"
      << R"({"buffer":0,"byteOffset":0,"byteLength":288},{"buffer":0,"byteOffset":288,"byteLength":192},)"
      << R"({"buffer":0,"byteOffset":480,"byteLength":72},{"buffer":0,"byteOffset":)" << png_at
      << R"(,"byteLength":)" << png.size() << R"(}],"buffers":[{"byteLength":)" << buffer.size()
      << R"(,"uri":"data:application/octet-stream;base64,)" << base64(buffer) << R"("}]})";
    return j.str();
}

} // namespace

TEST(MeshFormatsConversion, HandWrittenGltfGivesThreeSectionsInTheMapsColours) {
    CompileScratch scratch(Keys{{"voxel_resolution", "30"}});
    std::vector<Rgb> pixels;
    const Rgb column_colours[3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            pixels.push_back(column_colours[x / 2]);
    const std::string path = scratch.path("tank.gltf");
    std::ofstream(path) << tank_gltf(png_rgb(6, 2, pixels));

    Palette palette{};
    read_palette(palette);
    PreparedModel model(PreparedModel::FromFile{}, path);
    ASSERT_TRUE(model.loaded) << model.console;
    EXPECT_EQ(model.console.find("read tank.gltf as glTF 2.0 "), 0u) << model.console;
    // The turret sits on the hull: glTF's up (y) became z.
    const Mesh& hull = model.model.meshes[0];
    const Mesh& turret = model.model.meshes[1];
    ASSERT_STREQ(turret.name, "turret");
    EXPECT_NEAR(turret.centre.z - hull.centre.z, 1.0, 1e-6);

    model.compile();
    const char* files[3] = {"out.vxl", "outtur.vxl", "outbarl.vxl"};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(files[s]);
        ASSERT_TRUE(scratch.exists(files[s]));
        const VxlSection section = read_vxl_file(scratch.path(files[s])).sections[0];
        ASSERT_FALSE(section.voxels.empty());
        const Rgb c = column_colours[s];
        const int want = nearest_palette_index(c.r, c.g, c.b, palette);
        for (const VxlVoxel& v : section.voxels)
            ASSERT_EQ(v.colour, want);
    }
}
