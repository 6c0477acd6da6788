// Reader state shared by the two passes of the 3DS reader and its map
// resolution.
#pragma once

#include <cstdint>

#include "converter/import/reader_3ds.h"
#include "converter/import/reader_3ds_walk.h"
#include "converter/import/transforms.h"

struct ReaderState {
    ChunkWalk walk;
    bool fill; // false: first pass (count), true: second pass (fill the arrays)
    Model* model;
    Counts3ds capacity; // first-pass counts: the sizes of the arrays
    Counts3ds counts;   // found so far in this pass
    Mesh* mesh;         // the last mesh, material and entry created (second pass)
    Material* material;
    HierarchyEntry* entry;
    bool hidden_flag;
    double* colour_target; // armed colour, or none
    bool percentcolor;     // the armed colour is on the 0 to 1 scale
    uint8_t mapstatus;     // kind of the map block being read; 0 before the first
    uint32_t* corners; // second pass: model-wide vertex index of each triangle corner, 3 a triangle
    MeshBox* mesh_boxes; // second pass: per mesh, the box of its vertices as read
    PositionBox box;
    bool box_wanted; // first pass: the box is needed (estimate_origin)
    const ModelTransform* transform; // applied to vertices as the second pass reads them
    int16_t hierarchy_counter;
    uint8_t textures, materials; // settings
    const char* source_path;
    TextureCache* cache;
};

// Map resolution for a 0xA300 map name (the current material and mapstatus
// give the slot). Prints the picture readers' messages.
void resolve_map(ReaderState* state, const char* map_name);

// Frees the records of the cache entries put in front of `keep` and the
// entries themselves; the cache head becomes `keep`.
void release_cache_entries(TextureCache* cache, TextureCacheEntry* keep);

// What a reader hands on to the preparation besides the model, each part
// optional (null) and released by it once read.
struct ReadLeftovers {
    uint32_t* corners;  // the triangles' corner vertices as indices (see build_vertex_triangles)
    MeshBox* mesh_boxes; // the meshes' boxes as read (see compute_model_bounds)
    void* spare;         // a malloc block the reader is done with (the file's copy), spare_size bytes;
    size_t spare_size;   // it may live on as a record block
};

// Everything after reading, for every model reader: pivots, bounds, joining,
// materials, spannings, triangle frames and smoothing. Triangles without a
// material are prepared as having `stand_in` and, once prepared, take
// `give_bare` when it is given.
void prepare_loaded_model(Model* model, const ModelTransform& transform, const Material* stand_in,
                          ReadLeftovers leftovers = {}, Material* give_bare = nullptr);
