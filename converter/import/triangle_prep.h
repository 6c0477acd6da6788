// Per-triangle frames: unit normal, in-plane axes aligned with the texture
// mapping, corner coordinates and oriented edges in the triangle's plane.
#pragma once

#include "converter/import/model.h"

// Normal, orthonormal frame, centroid origin and corners for every triangle;
// then align_to_texture_space; then the corners again and the edges.
void prepare_triangles(Model* model);

// Moves each non-degenerate triangle's origin to the plane point with texture
// coordinates (0, 0) and turns rows 1 and 2 of its frame into the gradients of
// u and v over the plane. Reads the current corners.
void align_to_texture_space(Model* model);
