// Models from today's modelling tools: glTF 2.0 (.gltf, .glb), Wavefront OBJ
// (with its MTL), FBX, Collada (.dae), PLY and STL, read with assimp
// (Debian's libassimp) into the same records the 3DS reader fills, so that
// everything after the load runs unchanged.
//
// The part that calls assimp (reader_mesh_formats.cpp and the mesh_* files
// it uses) is the module libbrickcast_meshes.so, opened only when such a
// model is read (mesh_module.h); read_mesh_model (mesh_model_load.cpp) is the
// converter's side: settings, the checks made before assimp
// (mesh_file_checks.h), the module's entry, the user's transform.
//
// The 3DS reader stays the only reader of 3DS files: load_3ds hands a file
// to this reader only when its first bytes are not a 3DS main chunk and
// mesh_format_of recognises it.
//
// What becomes what:
// - every node of the file's node tree (pre-order) becomes a hierarchy entry
//   with the node's name, its parent's entry as parent and its origin as the
//   pivot; the triangle meshes a node holds become one Mesh named after the
//   node, its vertices placed by the node's whole transform (the file's own
//   positions, as a 3DS file stores them);
// - Y-up files (glTF, OBJ, FBX unless it says Z is up, Collada after assimp
//   has turned it) are turned to the Z-up frame of 3DS files: (x, y, z) ->
//   (x, -z, y), so a model exported from Blender as glTF or OBJ stands in the
//   grid as its 3DS export does; PLY and STL are taken as Z-up, as Blender
//   writes them. Units are kept (glTF's metres are Blender's units);
// - materials: see fill_mesh_material (mesh_materials.h);
// - smoothing: see smoothing_groups_from_normals (smoothing_from_normals.h).
//
// Safety: the Importer of a load holds only the one assimp importer of the
// recognised format (the others are unregistered before the read), and its
// file system serves the model from the bytes already read and, for files
// the model names (buffers, MTL), only files inside the model's folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/model.h"
#include "converter/import/reader_3ds.h"
#include "converter/import/transforms.h"

enum class MeshFormat : uint8_t { none, gltf, obj, fbx, collada, ply, stl };

// The format of a model file: by its signature where it has one (GLB, binary
// FBX, PLY), else by the extension of path (any letter case). none for
// everything else, among them every file that starts as a 3DS main chunk.
MeshFormat mesh_format_of(const uint8_t* data, size_t size, const char* path);
// By the extension alone (for a file that cannot be opened).
MeshFormat mesh_format_of_name(const char* path);
// "glTF 2.0", "OBJ", "FBX", "Collada", "PLY", "STL".
const char* mesh_format_name(MeshFormat format);

// Reads the file (its bytes in data) into the model's arrays: counts, names,
// vertices placed and transformed by the user's settings, triangles with
// their links, materials and maps, hierarchy. Prints the load's progress as
// the 3DS reader does, after "read <name> as <format> ". False, with one
// console text naming the format and the reason, when the file cannot be
// read (the module that cannot be loaded among the reasons); the model then
// keeps zero counts and nothing is kept. transform
// receives the load's transform, for the pivots.
bool read_mesh_model(const uint8_t* data, size_t size, const char* path, MeshFormat format,
                     TextureCache* cache, Model* model, ModelTransform& transform);

// read_mesh_model and the preparation load_3ds gives a model (pivots,
// bounds, joining, materials, spannings, triangle frames, smoothing).
// Released with release_3ds_model.
bool load_mesh_model_from_memory(const uint8_t* data, size_t size, const char* path, MeshFormat format,
                                 TextureCache* cache, Model* model, const Material* stand_in = nullptr);
