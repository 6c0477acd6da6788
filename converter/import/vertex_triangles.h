// The triangles at each vertex, as the load's smoothing reads them: compact
// index arrays built once after the model is read and released when the load
// ends. Per triangle they take 12 bytes (one index per corner) where linked
// records took 48 and a pointer in each vertex.
//
// Order matters, as the smoothing sums the neighbours' frames in it: each
// vertex's own triangles come newest first (highest index first; a triangle
// whose corners name the vertex more than once comes that many times), which
// is the order of the lists the readers used to link. When coincident copies
// of a vertex are joined, a vertex's triangles are those of every copy of its
// mesh at its position, the copies taken in index order, each copy's own
// triangles as above: the chained list the joining rule gives every copy
// whose own list is not empty.
#pragma once

#include <cstdint>

#include "converter/import/model.h"

constexpr uint32_t kNoVertex = 0xFFFFFFFFu;

struct VertexTriangles {
    uint32_t* begin;     // vertex_count + 1 entries: vertex v's own triangles are
                         // triangles[begin[v]] .. triangles[begin[v + 1] - 1]
    uint32_t* triangles; // indices into the model's triangle array
    // Joined copies (null when not joined): the first copy of each vertex's
    // position in its mesh, and the next copy after each vertex (kNoVertex
    // after the last). Model-wide vertex indices.
    uint32_t* first_copy;
    uint32_t* next_copy;
};

// Every vertex's own triangles, from the triangles' corners: `corners`, when
// given, holds the model-wide vertex index of corner k of triangle t at
// 3 t + k (a reader fills it as it reads the faces, which spares two passes
// over the large triangle records); otherwise they are taken from the
// triangles.
VertexTriangles build_vertex_triangles(const Model* model, const uint32_t* corners = nullptr);

// Joins the coincident copies of each mesh's vertices (the rule of
// join_duplicate_vertices). Prints "\nlinking smoothing of duplicate
// vertices. " and "done. ".
void join_vertex_copies(const Model* model, VertexTriangles* lists);

void release_vertex_triangles(VertexTriangles* lists);

// Calls visit(triangle index) for every triangle at vertex v, in the order
// above.
template <typename Visit> inline void for_each_vertex_triangle(const VertexTriangles& lists, uint32_t v, Visit&& visit) {
    uint32_t copy = lists.first_copy ? lists.first_copy[v] : v;
    while (copy != kNoVertex) {
        for (uint32_t e = lists.begin[copy]; e < lists.begin[copy + 1]; ++e)
            visit(lists.triangles[e]);
        copy = lists.next_copy ? lists.next_copy[copy] : kNoVertex;
    }
}
