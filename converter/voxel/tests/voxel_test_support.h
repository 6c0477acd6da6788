// What the voxel compiler tests share: a scratch folder that serves as the
// program's folder (settings file, palette and normals tables, outputs), small
// 3DS models written with the chunk writer, a model loaded and set up the way
// the converter's run does it, and reading written files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "converter/driver/run_sequence.h"
#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/scene_link.h"
#include "converter/import/smoothing.h"
#include "converter/viewer/craft.h"
#include "converter/voxel/compile_voxels.h"
#include "converter/voxel/vxl_reader.h"
#include "tools/lib/chunk_writer.h"

// Console texts of the compile run.
inline const std::string kCompileBanner = "\nvoxel being computed. please wait. this can take a while. ";
inline const std::string kSectionFilesWritten = "\nvxl file written. \nhva file written. ";

using Keys = std::map<std::string, std::string>;

// program_dir for as long as it lives: "BRICKCAST FE.ini" with neutral import
// keys, a destination of <dir>/out.vxl and the given keys on top, plus the
// data files the build copies beside the programs.
class CompileScratch {
  public:
    explicit CompileScratch(const std::map<std::string, std::string>& overrides = {}) {
        char pattern[] = "/tmp/voxelize-XXXXXX";
        dir_ = mkdtemp(pattern);
        for (const char* name : {"palette.pal", "ts_normals.txt", "ra2_normals.txt"}) {
            std::filesystem::copy_file(std::string(TOOLSET_BIN_DIR) + "/" + name, path(name));
        }
        keys_ = {
            {"model_scaler", "1"},
            {"flip_x", "0"},
            {"flip_y", "0"},
            {"flip_z", "0"},
            {"estimate_origin", "0"},
            {"sgn", "1"},
            {"materials", "1"},
            {"textures", "1"},
            {"swap_xy", "0"},
            {"swap_yz", "0"},
            {"swap_zx", "0"},
            {"jdv", "0"},
            {"destination", path("out.vxl")},
            {"voxel_resolution", "20"},
            {"voxel_dot_distance", "0.7"},
            {"normals_palette_id", "2"},
            {"high_quality_voxelization", "0"},
            {"voxel_supersampling_level", "1"},
        };
        set(overrides);
        std::snprintf(program_dir, sizeof program_dir, "%s/", dir_.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir_.c_str());
    }
    ~CompileScratch() {
        program_dir[0] = ini_path[0] = '\0';
        std::filesystem::remove_all(dir_);
    }
    CompileScratch(const CompileScratch&) = delete;
    CompileScratch& operator=(const CompileScratch&) = delete;

    // Changes keys; a value "<absent>" removes the key.
    void set(const std::map<std::string, std::string>& overrides) {
        for (const auto& [k, v] : overrides)
            keys_[k] = v;
        std::string ini = "[main]\r\n";
        for (const auto& [k, v] : keys_)
            if (v != "<absent>") ini += k + "=" + v + "\r\n";
        std::ofstream(path("BRICKCAST FE.ini"), std::ios::binary) << ini;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    void remove_outputs() const {
        for (const char* n : {"out.vxl", "out.hva", "outtur.vxl", "outtur.hva", "outbarl.vxl", "outbarl.hva"})
            std::filesystem::remove(path(n));
    }

  private:
    std::string dir_;
    std::map<std::string, std::string> keys_;
};

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline VxlFile read_vxl_file(const std::string& path) {
    VxlFile file;
    std::vector<uint8_t> bytes = file_bytes(path);
    std::string error;
    EXPECT_TRUE(read_vxl(bytes.data(), bytes.size(), file, error)) << path << ": " << error;
    EXPECT_EQ(file.sections.size(), 1u) << path;
    if (file.sections.empty()) file.sections.resize(1);
    return file;
}

// FNV-1a, a checksum that is the same on every platform.
inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// ---- small 3DS models ----

struct Rgb8 {
    uint8_t r, g, b;
};

struct Object3ds {
    std::string name;
    std::vector<Point3f> vertices;
    std::vector<Face3ds> faces;
    std::vector<std::string> face_materials; // per face; empty: none
    std::vector<uint32_t> groups;            // per face; empty: no smoothing chunk
};

struct Node3ds {
    std::string name;
    int16_t hierarchy; // -1 root
};

inline std::vector<uint8_t> model_3ds(const std::vector<std::pair<std::string, Rgb8>>& materials,
                                      const std::vector<Object3ds>& objects,
                                      const std::vector<Node3ds>& nodes = {}) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    for (const auto& [name, c] : materials) {
        begin_chunk(w, kChunkMaterial);
        begin_chunk(w, kChunkMaterialName);
        put_name(w, name);
        end_chunk(w);
        put_colour_block(w, kChunkDiffuse, c.r, c.g, c.b);
        end_chunk(w);
    }
    for (const Object3ds& o : objects) {
        begin_chunk(w, kChunkObject);
        put_name(w, o.name);
        begin_chunk(w, kChunkTriMesh);
        put_vertices(w, o.vertices);
        begin_faces(w, o.faces);
        // One material group per material, faces in order.
        std::map<std::string, std::vector<uint16_t>> groups;
        for (size_t f = 0; f < o.face_materials.size(); ++f)
            groups[o.face_materials[f]].push_back(uint16_t(f));
        for (const auto& [name, faces] : groups)
            put_face_material(w, name, faces);
        if (!o.groups.empty()) put_smoothing(w, o.groups);
        end_chunk(w);
        end_chunk(w);
        end_chunk(w);
    }
    end_chunk(w);
    if (!nodes.empty()) {
        begin_chunk(w, kChunkKeyframer);
        for (const Node3ds& n : nodes)
            put_object_node(w, n.name, n.hierarchy);
        end_chunk(w);
    }
    end_chunk(w);
    return w.bytes;
}

// Axis-aligned box as 12 triangles wound outwards, one smoothing group per
// side so its edges stay sharp; sides -x, +x, -y, +y, -z, +z take the given
// materials in that order.
inline Object3ds box_object(const std::string& name, Point3f lo, Point3f hi,
                            const std::vector<std::string>& sides) {
    Object3ds o{name, {}, {}, {}, {}};
    auto quad = [&](Point3f a, Point3f b, Point3f c, Point3f d, int side) {
        uint16_t base = uint16_t(o.vertices.size());
        o.vertices.insert(o.vertices.end(), {a, b, c, d});
        o.faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
        o.faces.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
        for (int i = 0; i < 2; ++i) {
            o.face_materials.push_back(sides[side]);
            o.groups.push_back(1u << side);
        }
    };
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, 0);
    quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, 1);
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, 2);
    quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, 3);
    quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, 4);
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, 5);
    return o;
}

// A model loaded from memory and set up as the converter's run does before
// its conversion gate: scene link and craft, default material, scratch array.
struct PreparedModel {
    Model model{};
    TextureCache cache{};
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    Material default_material{};
    std::vector<Vertex> scratch;
    SceneLink* link = nullptr;
    bool loaded = false;
    std::string console;

    // Needs the settings of a CompileScratch in place.
    explicit PreparedModel(const std::vector<uint8_t>& bytes, const std::string& path = "model.3ds") {
        testing::internal::CaptureStdout();
        loaded = load_3ds_from_memory(bytes.data(), bytes.size(), path.c_str(), &cache, &model);
        console = testing::internal::GetCapturedStdout();
        prepare();
    }
    struct FromFile {};
    PreparedModel(FromFile, const std::string& path) {
        testing::internal::CaptureStdout();
        loaded = load_3ds(path.c_str(), &cache, &model);
        console = testing::internal::GetCapturedStdout();
        prepare();
    }
    ~PreparedModel() {
        std::free(link->face_raster_records);
        std::free(link);
        if (loaded) release_3ds_model(&model, &cache);
    }
    PreparedModel(const PreparedModel&) = delete;
    PreparedModel& operator=(const PreparedModel&) = delete;

    // compile_voxels with its console text.
    std::string compile() {
        testing::internal::CaptureStdout();
        compile_voxels(*craft, scratch.data());
        return testing::internal::GetCapturedStdout();
    }

  private:
    void prepare() {
        link = set_up_scene(*craft, model);
        fill_default_material(&default_material);
        finalize_material(&default_material);
        give_default_material(&model, &default_material);
        scratch.resize(largest_mesh_vertex_count(&model) + 1);
    }
};
