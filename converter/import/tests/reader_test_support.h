// What the 3DS reader tests share: a settings file of their own (the reader
// reads its flags from "BRICKCAST FE.ini" in program_dir), a scratch folder
// for model and picture files, and console capture.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "converter/driver/settings.h"
#include "converter/import/reader_3ds.h"
#include "tools/lib/chunk_writer.h"

// A scratch folder that also serves as program_dir, holding a settings file
// with the given keys over neutral defaults (no axis changes, scale 1,
// materials and textures on).
class ReaderScratch {
  public:
    explicit ReaderScratch(const std::map<std::string, std::string>& overrides = {}) {
        char pattern[] = "/tmp/reader3ds-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::map<std::string, std::string> keys = {
            {"model_scaler", "1"},    {"flip_x", "0"},  {"flip_y", "0"},    {"flip_z", "0"},
            {"estimate_origin", "0"}, {"sgn", "1"},     {"materials", "1"}, {"textures", "1"},
            {"swap_xy", "0"},         {"swap_yz", "0"}, {"swap_zx", "0"},   {"jdv", "0"},
        };
        for (const auto& [k, v] : overrides)
            keys[k] = v;
        std::string ini = "[main]\r\n";
        for (const auto& [k, v] : keys)
            ini += k + "=" + v + "\r\n";
        write("BRICKCAST FE.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
        std::snprintf(program_dir, sizeof program_dir, "%s/", dir_.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s/BRICKCAST FE.ini", dir_.c_str());
    }
    ~ReaderScratch() {
        program_dir[0] = ini_path[0] = '\0';
        std::filesystem::remove_all(dir_);
    }
    ReaderScratch(const ReaderScratch&) = delete;
    ReaderScratch& operator=(const ReaderScratch&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

  private:
    std::string dir_;
};

// A load with its console text; releases the model when done.
struct LoadResult {
    bool ok = false;
    std::string console;
    Model model{};
    TextureCache cache{};
    LoadResult() = default;
    LoadResult(const LoadResult&) = delete;
    LoadResult& operator=(const LoadResult&) = delete;
    ~LoadResult() {
        if (ok) release_3ds_model(&model, &cache);
    }
};

inline void load_captured(const std::string& path, LoadResult* r) {
    testing::internal::CaptureStdout();
    r->ok = load_3ds(path.c_str(), &r->cache, &r->model);
    r->console = testing::internal::GetCapturedStdout();
}

// Console text with the zero bytes that end echoed names shown as '|'.
inline std::string visible(std::string text) {
    for (char& c : text)
        if (c == '\0') c = '|';
    return text;
}

// A small model touching every kind of chunk the reader handles:
//   materials "red" (24-bit diffuse then its linear twin, 24-bit specular,
//   shininess 150, shininess strength 50) and "blue" (float diffuse, bump 50
//   with a bump percentage of 4);
//   objects "box" (square of two triangles with mapping, material groups for
//   "blue" and an unknown material, smoothing groups 1 and 2), "hidden"
//   (hidden, far away), "tri" (one triangle, no mapping, no smoothing chunk)
//   and "lamp" (a light only);
//   keyframer nodes box, tri, x, lamp with hierarchy values -1, 0, 1, 0.
inline std::vector<uint8_t> sample_model_bytes() {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);

    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, "red");
    end_chunk(w);
    begin_chunk(w, kChunkDiffuse);
    begin_chunk(w, kChunkColour24);
    put_u8(w, 200), put_u8(w, 100), put_u8(w, 50);
    end_chunk(w);
    begin_chunk(w, kChunkColour24Linear);
    put_u8(w, 1), put_u8(w, 2), put_u8(w, 3);
    end_chunk(w);
    end_chunk(w);
    put_colour_block(w, kChunkSpecular, 255, 128, 0);
    put_percent_block(w, kChunkShininess, 150);
    put_percent_block(w, kChunkShininessStrength, 50);
    end_chunk(w);

    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, "blue");
    end_chunk(w);
    put_colour_block_float(w, kChunkDiffuse, 0.2f, 0.4f, 1.0f);
    begin_chunk(w, kChunkBumpMap);
    begin_chunk(w, kChunkPercentInt);
    put_u16(w, 50);
    end_chunk(w);
    begin_chunk(w, kChunkBumpPercent);
    put_u16(w, 4);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);

    begin_chunk(w, kChunkObject);
    put_name(w, "box");
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    put_mapping(w, {0, 0, 1, 0, 1, 1, 0, 1});
    begin_faces(w, {{0, 1, 2}, {0, 2, 3}});
    put_face_material(w, "blue", {1});
    put_face_material(w, "nowhere", {0});
    put_smoothing(w, {1, 2});
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);

    begin_chunk(w, kChunkObject);
    put_name(w, "hidden");
    begin_chunk(w, kChunkHidden);
    end_chunk(w);
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, {{100, 100, 100}, {101, 100, 100}, {100, 101, 100}});
    begin_faces(w, {{0, 1, 2}});
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);

    begin_chunk(w, kChunkObject);
    put_name(w, "tri");
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    begin_faces(w, {{0, 1, 2}});
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);

    begin_chunk(w, kChunkObject);
    put_name(w, "lamp");
    begin_chunk(w, 0x4600); // a light: position, then nothing the reader keeps
    put_f32(w, 5), put_f32(w, 5), put_f32(w, 5);
    end_chunk(w);
    end_chunk(w);

    end_chunk(w); // editor

    begin_chunk(w, kChunkKeyframer);
    put_object_node(w, "box", -1, {1, 2, 3});
    put_object_node(w, "tri", 0);
    put_object_node(w, "x", 1);
    put_object_node(w, "lamp", 0);
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}
