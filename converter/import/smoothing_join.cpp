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
#include "converter/import/vertex_triangles.h"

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

// Table size for a mesh of `count` vertices: at most half full, so probe
// runs stay short.
size_t table_size_for(uint32_t count) {
    size_t size = 1;
    while (size < 2ull * count)
        size *= 2;
    return size;
}

uint32_t largest_mesh(const Model* model) {
    uint32_t largest = 0;
    for (uint32_t m = 0; m < model->mesh_count; ++m)
        if (model->meshes[m].vertex_count > largest) largest = model->meshes[m].vertex_count;
    return largest;
}

} // namespace

// The copies of a position chain from each to the first later one; every
// copy's list is then the chain's lists in order (see vertex_triangles.h),
// so the chain itself is all that needs keeping.
void join_vertex_copies(const Model* model, VertexTriangles* lists) {
    console_print("\nlinking smoothing of duplicate vertices. ");
    const uint32_t count = model->vertex_count;
    lists->first_copy = static_cast<uint32_t*>(checked_malloc((size_t(count) + 1) * sizeof(uint32_t)));
    lists->next_copy = static_cast<uint32_t*>(checked_malloc((size_t(count) + 1) * sizeof(uint32_t)));
    for (uint32_t v = 0; v < count; ++v) {
        lists->first_copy[v] = v;
        lists->next_copy[v] = kNoVertex;
    }
    const uint32_t largest = largest_mesh(model);
    if (largest > 0) {
        auto* table = static_cast<uint32_t*>(checked_malloc(sizeof(uint32_t) * table_size_for(largest)));
        for (uint32_t m = 0; m < model->mesh_count; ++m) {
            const Mesh& mesh = model->meshes[m];
            if (mesh.vertex_count < 2) continue;
            const uint32_t first = uint32_t(mesh.vertices - model->vertices);
            uint32_t* next = lists->next_copy + first;
            uint32_t* head = lists->first_copy + first;
            find_next_duplicates(mesh.vertices, mesh.vertex_count, next, table, table_size_for(mesh.vertex_count));
            // Each copy is the first later duplicate of one vertex at most, and
            // comes after it: in index order every head is known when used.
            // Heads are model-wide indices from the start; the chain's links
            // become so as they are read.
            for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
                if (next[i] == kNone) continue;
                head[next[i]] = head[i];
                next[i] += first;
            }
        }
        std::free(table);
    }
    console_print("done. ");
}

void join_duplicate_vertices(Model* model) {
    console_print("\nlinking smoothing of duplicate vertices. ");
    const uint32_t largest = largest_mesh(model);
    if (largest > 0) {
        auto* next_duplicate = static_cast<uint32_t*>(checked_malloc(sizeof(uint32_t) * largest));
        auto* tail = static_cast<TriangleLink**>(checked_malloc(sizeof(TriangleLink*) * largest));
        auto* table = static_cast<uint32_t*>(checked_malloc(sizeof(uint32_t) * table_size_for(largest)));
        for (uint32_t m = 0; m < model->mesh_count; ++m) {
            Mesh* mesh = &model->meshes[m];
            if (mesh->vertex_count < 2) continue;
            // A smaller table for a smaller mesh keeps clearing it cheap.
            join_mesh(mesh, next_duplicate, tail, table, table_size_for(mesh->vertex_count));
        }
        std::free(next_duplicate);
        std::free(tail);
        std::free(table);
    }
    console_print("done. ");
}
