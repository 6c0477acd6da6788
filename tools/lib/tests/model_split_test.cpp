#include "tools/lib/model_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SplitMesh one_triangle() {
    SplitMesh m;
    m.name = "tri";
    m.points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 2}};
    m.uv = {0, 0, 1, 0, 0, 1};
    m.faces = {{0, 1, 2, 7}};
    m.groups = {5};
    return m;
}

float cross_z(const Point3f& a, const Point3f& b, const Point3f& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

} // namespace

// Four quarters at the edge midpoints, each wound like the whole and
// carrying its smoothing group, flags and split texture coordinates.
TEST(ModelSplit, TriangleBecomesFourQuartersWoundAlike) {
    const SplitMesh out = split_mesh_in_four(one_triangle());
    ASSERT_EQ(out.faces.size(), 4u);
    ASSERT_EQ(out.points.size(), 12u);
    ASSERT_EQ(out.uv.size(), 24u);
    float area = 0;
    for (const SplitFace& f : out.faces) {
        const float z = cross_z(out.points[f.a], out.points[f.b], out.points[f.c]);
        EXPECT_GT(z, 0.0f);
        area += z;
        EXPECT_EQ(f.flags, 7);
    }
    EXPECT_FLOAT_EQ(area, cross_z({0, 0, 0}, {4, 0, 0}, {0, 4, 2}));
    EXPECT_EQ(out.groups, (std::vector<uint32_t>{5, 5, 5, 5}));
    // The first quarter: corner a, midpoint of ab, midpoint of ca.
    EXPECT_EQ(out.points[1].x, 2.0f);
    EXPECT_EQ(out.points[2].z, 1.0f);
    EXPECT_EQ(out.uv[2], 0.5f);
    EXPECT_EQ(out.uv[5], 0.5f);
}

// A split mesh past 65,535 vertices is written in pieces that each stay
// below it, and reads back as the same triangles.
TEST(ModelSplit, LargeMeshesAreWrittenInPiecesThatReadBack) {
    SplitMesh m = one_triangle();
    for (int i = 0; i < 8; ++i)
        m = split_mesh_in_four(m); // 65,536 triangles
    const std::vector<uint8_t> file = write_split_meshes({m});
    std::vector<SplitMesh> back;
    std::string reason;
    ASSERT_TRUE(read_split_meshes(file, back, reason)) << reason;
    ASSERT_EQ(back.size(), 4u);
    size_t faces = 0;
    for (const SplitMesh& piece : back) {
        EXPECT_LE(piece.points.size(), 65535u);
        EXPECT_EQ(piece.name.rfind("tri_", 0), 0u) << piece.name;
        for (const SplitFace& f : piece.faces) {
            const SplitFace& g = m.faces[faces++];
            EXPECT_EQ(piece.points[f.b].x, m.points[g.b].x);
            EXPECT_EQ(piece.uv[2 * f.c + 1], m.uv[2 * g.c + 1]);
        }
        EXPECT_EQ(piece.groups.size(), piece.faces.size());
    }
    EXPECT_EQ(faces, m.faces.size());
    // A truncated file is refused with a reason.
    std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
    EXPECT_FALSE(read_split_meshes(cut, back, reason));
    EXPECT_FALSE(reason.empty());
}
