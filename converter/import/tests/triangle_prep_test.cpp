#include <gtest/gtest.h>

#include <cmath>

#include "converter/import/tests/test_model.h"
#include "converter/import/triangle_prep.h"

namespace {

double dot(const double* r, double x, double y, double z) {
    return r[0] * x + r[1] * y + r[2] * z;
}

TestMesh one_triangle(TestVertex a, TestVertex b, TestVertex c) {
    return TestMesh{{a, b, c}, {{0, 1, 2}}, {}, {}};
}

// After alignment a point's texture coordinates are its (P - origin) . r1, r2,
// so every corner must come back as its vertex's (u, v), whichever way the
// solver had to pivot.
TEST(PrepareTriangles, CornersBecomeTextureCoordinates) {
    const TestMesh cases[] = {
        // V0 and V2 share x in the z = 0 plane, so a0 = a2: the row exchange path
        one_triangle({0, 0, 0, 2, 3}, {1, 0, 0, 4, 3}, {0, 1, 0, 2, 7}),
        // a tilted triangle with a general affine mapping
        one_triangle({1, 2, 3, 0.1, 0.9}, {4, -1, 2, 0.7, 0.2}, {-2, 0.5, 5, 0.3, -0.4}),
        // u along one edge, v growing backwards along another
        one_triangle({0, 0, 5, 0, 1}, {0, 3, 5, 1, 1}, {2, 0, 4, 0, 0}),
    };
    for (const TestMesh& mesh : cases) {
        TestModel m({mesh});
        prepare_triangles(&m.model);
        const Triangle& t = m.triangles[0];
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = *t.corner_vertices[k];
            EXPECT_NEAR(t.corners[k][0], v.u, 1e-9) << "corner " << k;
            EXPECT_NEAR(t.corners[k][1], v.v, 1e-9) << "corner " << k;
        }
        // The normal is a unit vector perpendicular to both edges.
        const double* n = t.frame.m[0];
        EXPECT_NEAR(dot(n, n[0], n[1], n[2]), 1.0, 1e-12);
        const Vertex &v0 = *t.corner_vertices[0], &v1 = *t.corner_vertices[1];
        EXPECT_NEAR(dot(n, v1.x - v0.x, v1.y - v0.y, v1.z - v0.z), 0.0, 1e-12);
        // The origin lies in the triangle's plane.
        EXPECT_NEAR(dot(n, t.origin.x - v0.x, t.origin.y - v0.y, t.origin.z - v0.z), 0.0, 1e-9);
    }
}

TEST(PrepareTriangles, UnitTextureTriangleHasOriginAtFirstVertex) {
    TestModel m({one_triangle({1, 1, 1, 0, 0}, {3, 1, 2, 1, 0}, {1, 4, 1, 0, 1})});
    prepare_triangles(&m.model);
    const Triangle& t = m.triangles[0];
    EXPECT_NEAR(t.origin.x, 1, 1e-12);
    EXPECT_NEAR(t.origin.y, 1, 1e-12);
    EXPECT_NEAR(t.origin.z, 1, 1e-12);
    EXPECT_NEAR(dot(t.frame.m[1], 2, 0, 1), 1.0, 1e-12); // r1 . (V1 - V0)
    EXPECT_NEAR(dot(t.frame.m[2], 0, 3, 0), 1.0, 1e-12); // r2 . (V2 - V0)
    EXPECT_NEAR(dot(t.frame.m[1], 0, 3, 0), 0.0, 1e-12); // u does not change along V0 V2
    // Counter-clockwise in texture space: edges are the plain differences.
    const double expected_edges[3][2] = {{1, 0}, {-1, 1}, {0, -1}};
    double edges[3][2];
    triangle_edges(t, edges);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(edges[k][0], expected_edges[k][0], 1e-12);
        EXPECT_NEAR(edges[k][1], expected_edges[k][1], 1e-12);
    }
}

TEST(PrepareTriangles, MirroredMappingNegatesAllEdges) {
    // The same triangle with u and v exchanged runs clockwise in texture space.
    TestModel m({one_triangle({1, 1, 1, 0, 0}, {3, 1, 2, 0, 1}, {1, 4, 1, 1, 0})});
    prepare_triangles(&m.model);
    const Triangle& t = m.triangles[0];
    const double expected_edges[3][2] = {{0, -1}, {-1, 1}, {1, 0}}; // -(c1-c0), -(c2-c1), -(c0-c2)
    double edges[3][2];
    triangle_edges(t, edges);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(edges[k][0], expected_edges[k][0], 1e-12);
        EXPECT_NEAR(edges[k][1], expected_edges[k][1], 1e-12);
    }
}

TEST(PrepareTriangles, DegenerateTriangleKeepsZeroFrame) {
    TestModel m({one_triangle({1, 2, 3, 0, 0}, {1, 2, 3, 1, 0}, {4, 5, 6, 0, 1})});
    prepare_triangles(&m.model);
    const Triangle& t = m.triangles[0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.frame.m[r][c], 0.0);
    EXPECT_DOUBLE_EQ(t.origin.x, 2); // the centroid, not moved by alignment
    EXPECT_DOUBLE_EQ(t.origin.y, 3);
    EXPECT_DOUBLE_EQ(t.origin.z, 4);
    double edges[3][2];
    triangle_edges(t, edges);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(t.corners[k][0], 0.0);
        EXPECT_EQ(t.corners[k][1], 0.0);
        EXPECT_EQ(edges[k][0], 0.0);
        EXPECT_EQ(edges[k][1], 0.0);
    }
}

TEST(PrepareTriangles, CollinearTextureCoordinatesGetTheTinyFallback) {
    // Equal (u, v) at all corners, and (u, v) along one line: no usable mapping.
    const TestMesh cases[] = {
        one_triangle({0, 0, 0, 0.5, 0.5}, {2, 0, 0, 0.5, 0.5}, {0, 3, 1, 0.5, 0.5}),
        one_triangle({0, 0, 0, 0, 0}, {2, 0, 0, 1, 1}, {0, 3, 1, 2, 2}),
    };
    for (const TestMesh& mesh : cases) {
        TestModel aligned({mesh});
        prepare_triangles(&aligned.model);
        // The frame before alignment, from the same steps without it.
        TestModel plain({mesh});
        Triangle& p = plain.triangles[0];
        const Vertex *a = p.corner_vertices[0], *b = p.corner_vertices[1], *c = p.corner_vertices[2];
        double ex = b->x - a->x, ey = b->y - a->y, ez = b->z - a->z;
        double fx = c->x - b->x, fy = c->y - b->y, fz = c->z - b->z;
        double n[3] = {ey * fz - ez * fy, ez * fx - ex * fz, ex * fy - ey * fx};
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i)
            p.frame.m[0][i] = n[i] / length;
        frame_from_normal(p.frame);

        const Triangle& t = aligned.triangles[0];
        for (int r = 1; r < 3; ++r)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(t.frame.m[r][i], 1e-10 * p.frame.m[r][i], 1e-24);
        EXPECT_NEAR(t.origin.x, (a->x + b->x + c->x) / 3, 1e-12);
        EXPECT_NEAR(t.origin.y, (a->y + b->y + c->y) / 3, 1e-12);
        EXPECT_NEAR(t.origin.z, (a->z + b->z + c->z) / 3, 1e-12);
        EXPECT_LT(std::fabs(t.corners[1][0]), 1e-9); // 1e-10 times plane coordinates
    }
}

TEST(PrepareTriangles, EveryTriangleOfEveryMeshIsPrepared) {
    TestModel m({one_triangle({0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}),
                 one_triangle({0, 0, 2, 0, 0}, {0, 1, 2, 1, 0}, {1, 0, 2, 0, 1})});
    prepare_triangles(&m.model);
    EXPECT_NEAR(m.triangles[0].frame.m[0][2], 1.0, 1e-12);
    EXPECT_NEAR(m.triangles[1].frame.m[0][2], -1.0, 1e-12);
    EXPECT_NEAR(m.triangles[1].corners[2][1], 1.0, 1e-12);
}

} // namespace
