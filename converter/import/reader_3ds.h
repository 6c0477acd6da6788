// The 3DS reader: loads a model file into a Model and prepares it completely
// (transforms, bounds, smoothing records, triangle frames).
//
// A 3DS file is a sequence of chunks: u16 id, u32 length (counting the 6-byte
// header), then data and sub-chunks. The reader walks headers one after the
// other: a container chunk is entered (its first sub-chunk comes next), a
// chunk it does not handle is skipped whole, and a handled chunk has its data
// read, after which any bytes left in it are walked as its sub-chunks (face
// lists carry their material groups and smoothing groups that way). Context
// that spans chunks (current mesh, material, hierarchy entry, hidden object,
// armed colour, map kind) lives in the reader's state.
//
// Two passes: the first counts meshes, vertices, triangles, materials and
// hierarchy entries and finds the bounding box of the raw positions; the
// arrays are then allocated once with those counts and the second pass fills
// them.
//
// The reader never trusts the file: every read is checked against the end of
// the chunk that holds it and of the file, chunk lengths must fit their
// parent, and indices must fall within their mesh. A file that breaks these
// rules is rejected as a whole with one console text
// ("\n3ds file damaged: <reason> "), the model keeps zero counts and nothing
// of the load is kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/model.h"

// One map picture loaded by a load, so that materials naming the same file
// for the same kind of map share one record.
struct TextureCacheEntry {
    char* name;   // map file name as written in the 3DS file
    uint8_t kind; // kMapTexture, kMapSpecular, kMapBump or kMapShininess
    // The record made from the picture: a TextureImage for kinds 1 and 2, a
    // DudvMap for kind 4, a GlossMap for kind 8.
    union {
        TextureImage* image;
        DudvMap* dudvmap_p;
        GlossMap* glossmap_p;
    };
    TextureCacheEntry* next;
};

// Head of the cache list; new entries go in front. Starts empty.
struct TextureCache {
    TextureCacheEntry* head;
};

// Loads and prepares the model at path. False when the file cannot be opened
// ("3ds not found ") or is damaged; the model's counts are then 0 and its
// arrays unset. Reads its settings from the settings file. Triangles without
// a material are prepared as having `stand_in` (see smoothing.h; nullptr:
// as needing every kind of spanning) and, when `give_bare` is given, take it
// as their material once prepared (what give_default_material does after a
// load, without another pass over the triangles).
bool load_3ds(const char* path, TextureCache* cache, Model* model, const Material* stand_in = nullptr,
              Material* give_bare = nullptr);

// The same for a file already in memory; path is only used to find map
// pictures beside the model.
bool load_3ds_from_memory(const uint8_t* data, size_t size, const char* path, TextureCache* cache, Model* model,
                          const Material* stand_in = nullptr);

// What the first pass counts.
struct Counts3ds {
    uint32_t meshes, vertices, triangles, materials, hierarchy;
};

// The first pass alone, silent: counts of a file in memory. False (counts
// unset) when the file is damaged; reason then names the fault.
bool count_3ds(const uint8_t* data, size_t size, Counts3ds* counts, const char** reason = nullptr);

// Releases everything a successful load allocated: the model's arrays and
// names, the per-triangle records of smoothing, and every picture of the
// cache with the cache entries. Pictures are reached through the cache only,
// as materials share them. The converter itself never calls this (its model
// lives until the process ends); tests, benchmarks and fuzzers do.
void release_3ds_model(Model* model, TextureCache* cache);
