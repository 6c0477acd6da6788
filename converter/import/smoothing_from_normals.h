// Smoothing groups for a mesh whose file carries vertex normals instead of
// smoothing groups (glTF, OBJ, FBX, Collada, PLY).
//
// Where two triangles meet at a position with the same normal the file
// smooths them together; where the normals differ there is a hard edge. The
// triangles that are smoothed together, directly or through others, form a
// patch; patches that touch at a position get different group bits (a greedy
// colouring with the 32 bits of smoothing_groups), so that with sgn on and
// jdv on the smoothing follows the file's normals exactly as a 3DS file's
// groups would: texture seams (same position, same normal) stay smooth and
// hard edges stay hard. A patch whose neighbours use all 32 bits takes bit
// (patch number mod 32), which may smooth across one of its hard edges.
#pragma once

#include <cstdint>
#include <vector>

// One corner of a triangle: its position (as placed in the model) and the
// file's normal there. Equal means bit for bit equal.
struct NormalCorner {
    double position[3];
    float normal[3];
};

// corners holds three corners per triangle; returns one group mask per
// triangle, each a single bit.
std::vector<uint32_t> smoothing_groups_from_normals(const std::vector<NormalCorner>& corners);
