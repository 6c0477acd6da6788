// Per-triangle frames: unit normal, in-plane axes aligned with the texture
// mapping, corner coordinates and oriented edges in the triangle's plane.
// The edges are not kept in the record (nothing reads them per frame or per
// sample, and at 48 bytes a triangle they were a tenth of a large model's
// memory): triangle_edges gives them from the corners.
#pragma once

#include "converter/import/model.h"

// Normal, orthonormal frame, centroid origin and corners for every triangle;
// then align_to_texture_space; then the corners again.
void prepare_triangles(Model* model);
// The same for one triangle (it reads only its own corners).
void prepare_triangle(Triangle* t);

// Edges between consecutive corners, corner 1 - 0, 2 - 1, 0 - 2, each turned
// so that the three run counter-clockwise: when the corners run clockwise all
// three are negated. A degenerate triangle's are all zero.
void triangle_edges(const Triangle& t, double edges[3][2]);

// Moves each non-degenerate triangle's origin to the plane point with texture
// coordinates (0, 0) and turns rows 1 and 2 of its frame into the gradients of
// u and v over the plane. Reads the current corners.
void align_to_texture_space(Model* model);
