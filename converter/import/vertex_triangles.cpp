#include "converter/import/vertex_triangles.h"

#include <cstdlib>
#include <cstring>

#include "converter/driver/checked_alloc.h"

namespace {

// Calls put(t, v) for corner vertex v of triangle t, triangles and corners in
// order.
template <typename Put> void for_each_corner(const Model* model, const uint32_t* corners, Put&& put) {
    const size_t triangle_count = model->triangle_count;
    if (corners) {
        for (size_t t = 0; t < triangle_count; ++t, corners += 3) {
            put(t, corners[0]);
            put(t, corners[1]);
            put(t, corners[2]);
        }
        return;
    }
    const Vertex* vertices = model->vertices;
    for (size_t t = 0; t < triangle_count; ++t)
        for (const Vertex* corner : model->triangles[t].corner_vertices)
            put(t, uint32_t(corner - vertices));
}

} // namespace

VertexTriangles build_vertex_triangles(const Model* model, const uint32_t* corners) {
    const uint32_t vertex_count = model->vertex_count;
    const size_t triangle_count = model->triangle_count;
    VertexTriangles lists{};
    lists.begin = static_cast<uint32_t*>(checked_malloc((size_t(vertex_count) + 1) * sizeof(uint32_t)));
    lists.triangles = static_cast<uint32_t*>(checked_malloc((triangle_count * 3 + 1) * sizeof(uint32_t)));
    uint32_t* begin = lists.begin;
    std::memset(begin, 0, (size_t(vertex_count) + 1) * sizeof(uint32_t));
    for_each_corner(model, corners, [begin](size_t, uint32_t v) { ++begin[v]; });
    // Running sums make begin[v] the end of v's range; the entries are then
    // put from each range's end backwards in triangle order, which leaves the
    // newest first and begin[v] at the range's start.
    uint32_t sum = 0;
    for (uint32_t v = 0; v < vertex_count; ++v) {
        sum += begin[v];
        begin[v] = sum;
    }
    begin[vertex_count] = sum;
    uint32_t* entries = lists.triangles;
    for_each_corner(model, corners, [begin, entries](size_t t, uint32_t v) { entries[--begin[v]] = uint32_t(t); });
    return lists;
}

void release_vertex_triangles(VertexTriangles* lists) {
    std::free(lists->begin);
    std::free(lists->triangles);
    std::free(lists->first_copy);
    std::free(lists->next_copy);
    *lists = VertexTriangles{};
}
