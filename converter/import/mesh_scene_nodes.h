// The node tree of a scene read with assimp, walked in pre-order with each
// node's whole transform, turned to the Z-up frame of 3DS files.
#pragma once

#include <cstdint>
#include <vector>

#include "converter/import/reader_mesh_formats.h"

struct aiNode;
struct aiScene;

// More nodes, triangles or vertices than this are no unit model (and would
// not fit the 32-bit counts with their records).
constexpr uint64_t kMaxModelElements = uint64_t(1) << 28;

// An affine transform in doubles: rows of (3 x 3 | translation).
struct Affine {
    double m[3][4];
};

// out := a applied to (x, y, z).
void place(const Affine& a, double x, double y, double z, double out[3]);

// The frame the scene's coordinates are turned to Z-up with: Y-up scenes
// (glTF, OBJ, Collada as assimp gives it, FBX unless it declares Z up) by
// (x, y, z) -> (x, -z, y); PLY and STL are taken as Z-up.
Affine scene_frame(const aiScene& scene, MeshFormat format);

// A node in pre-order with what it inherits.
struct NodeVisit {
    const aiNode* node;
    int32_t parent;   // index of the parent's visit, -1 for the root
    Affine placement; // the node's whole transform, to Z-up
};

// Every node in pre-order, children in file order except that those whose
// name contains "turret" go first among their siblings. Stops after
// kMaxModelElements + 1 nodes.
std::vector<NodeVisit> visit_nodes(const aiScene& scene, const Affine& frame);
