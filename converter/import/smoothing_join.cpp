// Joining the triangle lists of coincident vertices, so that texture seams
// (vertices split only for their texture coordinates) do not become
// smoothing seams.
//
// The result is defined by the simple rule: for each vertex i of a mesh in
// order, take the first later vertex j at exactly the same position; when i's
// list is not empty, chain j's list after the last link of i's list and give
// j i's head. Followed literally that is quadratic in the mesh's vertex count.
// Here a hash table of positions finds each vertex's first later duplicate in
// one pass, and the tail of each chained list is remembered, so that the
// same lists come out in the same order in linear time.
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/import/position_hash.h"
#include "converter/import/smoothing.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

uint64_t position_hash(const Vertex& v) {
    return mix_bits(mix_bits(mix_bits(double_bits(v.x)) ^ double_bits(v.y)) ^ double_bits(v.z));
}

bool same_position(const Vertex& a, const Vertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TriangleLink* last_link(TriangleLink* link) {
    while (link->next)
        link = link->next;
    return link;
}

// next_duplicate[i] := index of the first later vertex at vertex i's position, or kNone.
void find_next_duplicates(const Vertex* vertices, uint32_t count, uint32_t* next_duplicate, uint32_t* table,
                          size_t table_size) {
    // The table holds, per position, the index of the latest vertex seen there.
    for (size_t s = 0; s < table_size; ++s)
        table[s] = kNone;
    size_t mask = table_size - 1;
    for (uint32_t i = 0; i < count; ++i) {
        next_duplicate[i] = kNone;
        const Vertex& v = vertices[i];
        // NaN equals nothing, not even itself: such a vertex has no duplicate.
        if (v.x != v.x || v.y != v.y || v.z != v.z) continue;
        size_t slot = size_t(position_hash(v)) & mask;
        while (table[slot] != kNone && !same_position(vertices[table[slot]], v))
            slot = (slot + 1) & mask;
        if (table[slot] != kNone) next_duplicate[table[slot]] = i;
        table[slot] = i;
    }
}

void join_mesh(Mesh* mesh, uint32_t* next_duplicate, TriangleLink** tail, uint32_t* table,
               size_t table_size) {
    Vertex* vertices = mesh->vertices;
    uint32_t count = mesh->vertex_count;
    find_next_duplicates(vertices, count, next_duplicate, table, table_size);
    // tail[i]: last link of vertex i's list once known (its list was chained).
    for (uint32_t i = 0; i < count; ++i)
        tail[i] = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t j = next_duplicate[i];
        if (j == kNone || vertices[i].triangles == nullptr) continue;
        TriangleLink* end = tail[i] ? tail[i] : last_link(vertices[i].triangles);
        TriangleLink* appended = vertices[j].triangles;
        end->next = appended;
        // j's own list has not been chained anywhere yet: only i has j as its
        // first later duplicate.
        tail[j] = appended ? last_link(appended) : end;
        vertices[j].triangles = vertices[i].triangles;
    }
}

} // namespace

void join_duplicate_vertices(Model* model) {
    console_print("\nlinking smoothing of duplicate vertices. ");
    uint32_t largest = 0;
    for (uint32_t m = 0; m < model->mesh_count; ++m)
        if (model->meshes[m].vertex_count > largest) largest = model->meshes[m].vertex_count;
    if (largest > 0) {
        // At most half full, so probe runs stay short.
        size_t table_size = 1;
        while (table_size < 2ull * largest)
            table_size *= 2;
        auto* next_duplicate = static_cast<uint32_t*>(checked_malloc(sizeof(uint32_t) * largest));
        auto* tail = static_cast<TriangleLink**>(checked_malloc(sizeof(TriangleLink*) * largest));
        auto* table = static_cast<uint32_t*>(checked_malloc(sizeof(uint32_t) * table_size));
        for (uint32_t m = 0; m < model->mesh_count; ++m) {
            Mesh* mesh = &model->meshes[m];
            if (mesh->vertex_count < 2) continue;
            // A smaller table for a smaller mesh keeps clearing it cheap.
            size_t size = 1;
            while (size < 2ull * mesh->vertex_count)
                size *= 2;
            join_mesh(mesh, next_duplicate, tail, table, size);
        }
        std::free(next_duplicate);
        std::free(tail);
        std::free(table);
    }
    console_print("done. ");
}
