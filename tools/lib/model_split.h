// Reads the triangle meshes of a 3DS file and splits every triangle into four
// at its edge midpoints, for making large benchmark models from real ones
// (the bunny of 69,451 triangles split twice has 1,111,216).
//
// Only geometry is kept: the visible objects' vertices, texture coordinates,
// faces and smoothing groups. Materials, maps and the keyframer are dropped.
// Written back with three vertices of its own per triangle, each object cut
// into pieces of at most 21,845 triangles so that no piece passes the format's
// 65,535 vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/chunk_writer.h"

// Corner indices are 32-bit: a split mesh outgrows the format's 16 bits
// until the writer cuts it into pieces.
struct SplitFace {
    uint32_t a, b, c;
    uint16_t flags;
};

struct SplitMesh {
    std::string name;
    std::vector<Point3f> points;
    std::vector<float> uv; // pairs; empty when the object has no mapping
    std::vector<SplitFace> faces;
    std::vector<uint32_t> groups; // one per face; empty when the object has none
};

// The visible triangle meshes of a 3DS file, in file order. False, with a
// reason, when the chunk structure is broken or an index leaves its mesh.
bool read_split_meshes(const std::vector<uint8_t>& file, std::vector<SplitMesh>& meshes, std::string& reason);

// Each triangle a, b, c becomes (a, ab, ca), (ab, b, bc), (ca, bc, c),
// (ab, bc, ca), with ab the midpoint of a and b; winding and smoothing groups
// are kept, texture coordinates are split alike. Every output triangle has
// three vertices of its own.
SplitMesh split_mesh_in_four(const SplitMesh& mesh);

// Lays the meshes out as a 3DS file; meshes above the vertex limit are cut
// into pieces named "<name>_<n>".
std::vector<uint8_t> write_split_meshes(const std::vector<SplitMesh>& meshes);
