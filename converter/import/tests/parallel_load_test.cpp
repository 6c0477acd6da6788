// The preparation passes share the triangles and vertices out over the
// cores; what they leave must not depend on how many there are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/import/tests/reader_test_support.h"

namespace {

// A bumpy surface of split triangles (three vertices of their own each), in
// two meshes big enough to be cut into parts, with smoothing groups that
// change across it; joined, every corner sees its neighbours.
std::vector<uint8_t> surface_model() {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    for (int m = 0; m < 2; ++m) {
        std::vector<Point3f> points;
        std::vector<Face3ds> faces;
        std::vector<uint32_t> groups;
        // Mesh 0 takes rows 0 to 69 and mesh 1 rows 70 to 140, giving 70 x 141 x 2 = 19740 and 71
        // x 141 x 2 = 20022 triangles, 39762 in all.
        const int cells = 141; // 141 x 141 x 2 / 2 meshes: about 20,000 triangles each
        for (int row = m * cells / 2; row < (m + 1) * cells / 2; ++row) {
            for (int col = 0; col < cells; ++col) {
                auto at = [](int x, int y) {
                    // The height follows sin(0.3x)·cos(0.2y)·3, so neighbouring faces tilt
                    // differently and smoothing has varied normals to average.
                    return Point3f{float(x), float(y), float(std::sin(x * 0.3) * std::cos(y * 0.2) * 3.0)};
                };
                const Point3f quad[4] = {at(col, row), at(col + 1, row), at(col + 1, row + 1), at(col, row + 1)};
                const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
                for (const auto& c : corners) {
                    // Each face appends its own three points, so mesh 1 reaches 71 x 141 x 6 =
                    // 60066 vertices, still under the 65536 that a uint16_t index can address.
                    const uint16_t base = uint16_t(points.size());
                    for (int k : c)
                        points.push_back(quad[k]);
                    faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
                    // 16 x 16 cell blocks where (col/16 + row/16) % 3 is 0 get group 0; the others
                    // get one bit chosen by (col/8) % 4. For example, col 16, row 0 gives 1 % 3,
                    // which is nonzero, and (16/8) % 4 = 2, so the group is 4.
                    groups.push_back((col / 16 + row / 16) % 3 == 0 ? 0u : 1u << ((col / 8) % 4));
                }
            }
        }
        begin_chunk(w, kChunkObject);
        put_name(w, "surface" + std::to_string(m));
        begin_chunk(w, kChunkTriMesh);
        put_vertices(w, points);
        // begin_faces opens a chunk that the smoothing list goes inside; the three end_chunk calls
        // close the faces, trimesh and object chunks in that order.
        begin_faces(w, faces);
        put_smoothing(w, groups);
        end_chunk(w);
        end_chunk(w);
        end_chunk(w);
    }
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

// Compares the raw object representation, so the check is bit-for-bit: 0.0 and -0.0 count as
// different here.
template <typename T> bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

TEST(ParallelLoad, PreparedModelIsTheSameForAnyNumberOfThreads) {
    ReaderScratch scratch({{"jdv", "1"}, {"estimate_origin", "1"}, {"swap_xy", "1"}, {"flip_x", "1"}});
    scratch.write("surface.3ds", surface_model());
    // The caller's value is kept and restored so that later tests see the environment unchanged.
    const char* saved = std::getenv("BRICKCAST_THREADS");
    const std::string saved_value = saved ? saved : "";
    setenv("BRICKCAST_THREADS", "1", 1);
    LoadResult one;
    load_captured(scratch.path("surface.3ds"), &one);
    setenv("BRICKCAST_THREADS", "3", 1);
    LoadResult three;
    load_captured(scratch.path("surface.3ds"), &three);
    if (saved) {
        setenv("BRICKCAST_THREADS", saved_value.c_str(), 1);
    } else {
        unsetenv("BRICKCAST_THREADS");
    }
    ASSERT_TRUE(one.ok) << one.console;
    ASSERT_TRUE(three.ok) << three.console;
    // Even the console output must not vary with the thread count.
    EXPECT_EQ(one.console, three.console);
    const Model& a = one.model;
    const Model& b = three.model;
    ASSERT_EQ(a.triangle_count, b.triangle_count);
    // 39762 triangles are expected from the two meshes built above.
    ASSERT_GT(a.triangle_count, 39000u);
    EXPECT_TRUE(same_bytes(a.radius, b.radius));
    for (uint32_t m = 0; m < a.mesh_count; ++m) {
        EXPECT_TRUE(same_bytes(a.meshes[m].centre, b.meshes[m].centre)) << m;
        EXPECT_TRUE(same_bytes(a.meshes[m].radius_squared, b.meshes[m].radius_squared)) << m;
    }
    for (uint32_t i = 0; i < a.vertex_count; ++i) {
        ASSERT_TRUE(a.vertices[i].x == b.vertices[i].x && a.vertices[i].y == b.vertices[i].y &&
                    a.vertices[i].z == b.vertices[i].z)
            << i;
    }
    // Records are handed out in triangle order: the same offsets in both.
    const NormalPlanes* planes_a = nullptr;
    const NormalPlanes* planes_b = nullptr;
    // Record addresses differ between loads, so the pointers are compared as offsets from the
    // first non-null record of each model.
    for (uint32_t t = 0; t < a.triangle_count; ++t) {
        const Triangle& x = a.triangles[t];
        const Triangle& y = b.triangles[t];
        ASSERT_TRUE(same_bytes(x.origin, y.origin) && same_bytes(x.frame, y.frame) && same_bytes(x.corners, y.corners))
            << t;
        ASSERT_EQ(x.normal_planes == nullptr, y.normal_planes == nullptr) << t;
        if (x.normal_planes == nullptr) {
            // Flat, without a material: its unit tangents.
            ASSERT_TRUE(x.flat_spannings != nullptr && y.flat_spannings != nullptr &&
                        same_bytes(*x.flat_spannings, *y.flat_spannings))
                << t;
            continue;
        }
        if (planes_a == nullptr) planes_a = x.normal_planes, planes_b = y.normal_planes;
        ASSERT_EQ(x.normal_planes - planes_a, y.normal_planes - planes_b) << t;
        ASSERT_TRUE(same_bytes(x.normal_planes->planes, y.normal_planes->planes)) << t;
        // Triangles without a material get both kinds of tangent records.
        const LateralSpannings* u = x.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
        const LateralSpannings* v = y.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
        ASSERT_TRUE(u != nullptr && v != nullptr && same_bytes(*u, *v)) << t;
        u = x.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
        v = y.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
        ASSERT_TRUE(u != nullptr && v != nullptr && same_bytes(*u, *v)) << t;
    }
    EXPECT_NE(planes_a, nullptr);
}
