// One mesh of a scene read with assimp as it goes into the model: its
// distinct vertices (position, normal and texture coordinates all equal: one
// vertex, as the files' own indexing means) and its polygons cut into
// triangle fans around their first corner. Done here rather than with
// assimp's own steps, which stop the whole process (an assertion) or read out
// of bounds on some damaged files.
#pragma once

#include <cstdint>
#include <vector>

struct aiScene;

struct MeshPrep {
    bool checked = false;
    bool usable = false;            // has triangles, every index in range
    std::vector<uint32_t> first_of; // per source vertex: its kept vertex
    std::vector<uint32_t> kept;     // source vertex of each kept vertex
    uint64_t triangles = 0;
};

// Fills preps[index] for mesh index of the scene, once; usable when the mesh
// has at least one polygon of three or more corners and every index is in
// range. A face naming a vertex the mesh does not have sets reason.
const MeshPrep& prepare_mesh(const aiScene& scene, unsigned index, std::vector<MeshPrep>& preps,
                             const char** reason);
