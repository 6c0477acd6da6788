// The seam between the converter and its mesh-format module
// (libbrickcast_meshes.so): the reader of glTF, OBJ, FBX, Collada, PLY and
// STL models, which brings assimp and the libraries assimp needs. The
// converter opens the module only when such a model is opened, so that a 3DS
// conversion starts without them. Module and program are built together from
// the same sources, so the records they share have one layout; the call
// carries the layout's sizes, and a module of another build is turned away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/import/model.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/reader_mesh_formats.h"
#include "converter/import/transforms.h"

#define BRICKCAST_MESHES_EXPORT extern "C" __attribute__((visibility("default")))

// The converter's picture code that the module's materials use (the picture
// cache belongs to the converter).
struct MeshMapCalls {
    bool (*place_cached_map)(TextureCache* cache, Material* material, uint8_t kind, const char* map_name);
    void (*resolve_map_file)(TextureCache* cache, const char* source_path, Material* material, uint8_t kind,
                             const char* map_name);
    void (*keep_map_picture)(TextureCache* cache, Material* material, uint8_t kind, const char* map_name,
                             TextureImage* image);
    const char* (*decode_picture)(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why);
};

// Sizes of the shared records, checked by the module before anything else.
struct MeshCallLayout {
    uint32_t call, model, triangle, vertex, mesh, material, hierarchy, cache;
};

// One read: the file's bytes, what the settings ask, where the records go.
struct MeshModuleCall {
    MeshCallLayout layout;
    const uint8_t* data;
    size_t size;
    const char* path;
    MeshFormat format;
    TextureCache* cache;
    bool textures;      // load map pictures
    bool use_materials; // give triangles the file's materials
    const MeshMapCalls* maps;
    Model* model;     // filled: counts, names, placed vertices (before the user's transform), triangles...
    PositionBox* box; // widened by every placed vertex
};

inline MeshCallLayout mesh_call_layout() {
    return {uint32_t(sizeof(MeshModuleCall)), uint32_t(sizeof(Model)),       uint32_t(sizeof(Triangle)),
            uint32_t(sizeof(Vertex)),         uint32_t(sizeof(Mesh)),        uint32_t(sizeof(Material)),
            uint32_t(sizeof(HierarchyEntry)), uint32_t(sizeof(TextureCache))};
}

// The module's entry: reads the file into call->model, printing the counts
// as the 3DS reader does. False, with one console text naming the format and
// the reason, when the file cannot be read; the model then keeps zero counts.
BRICKCAST_MESHES_EXPORT bool brickcast_meshes_read(const MeshModuleCall* call);

using MeshReadEntry = bool (*)(const MeshModuleCall* call);
