/*
 * Checks the model transform and the bounds pass against hand-traced results on the point (1, 2,
 * 3) and on small TestModel meshes. The transform cases fix the order of steps. The centre is
 * subtracted first when estimate_origin is on. Then the swaps xy, yz and zx are applied in turn,
 * and the flips come after the swaps. Settings come from a temporary INI through TestSettings. The
 * bounds tests separate the model radius, measured from the origin, from each mesh's radius,
 * measured from its box centre.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "converter/import/tests/test_model.h"
#include "converter/import/transforms.h"

namespace {

struct TransformCase {
    const char* name;
    ModelTransform transform;
    Vec3 expected; // image of the point (1, 2, 3)
};

// Arguments run swaps xy, yz, zx, then flips x, y, z. Value-initialising leaves estimate_origin
// off and the centre at zero, so the centre step stays out unless a case turns it on.
ModelTransform flags(uint8_t swap_xy, uint8_t swap_yz, uint8_t swap_zx, uint8_t flip_x, uint8_t flip_y,
                     uint8_t flip_z, double scaler = 1.0) {
    ModelTransform t{};
    t.swap_xy = swap_xy, t.swap_yz = swap_yz, t.swap_zx = swap_zx;
    t.flip_x = flip_x, t.flip_y = flip_y, t.flip_z = flip_z;
    t.model_scaler = scaler;
    return t;
}

TEST(ModelTransform, StepsApplyInFixedOrder) {
    ModelTransform centred = flags(1, 0, 0, 0, 0, 0, 2.0);
    centred.estimate_origin = 1;
    centred.centre = Vec3{1, 1, 1}; // subtracted before the swap and the scale
    ModelTransform centre_ignored = flags(0, 0, 0, 0, 0, 0);
    centre_ignored.centre = Vec3{1, 1, 1};
    // Traces: all swaps go (2, 1, 3), (2, 3, 1), (1, 3, 2). For "origin first", (1, 2, 3) minus
    // (1, 1, 1) is (0, 1, 2), swapped to (1, 0, 2), doubled to (2, 0, 4); scaling before
    // subtracting would give (3, 1, 5).
    const TransformCase cases[] = {
        {"front end defaults", flags(1, 0, 0, 1, 0, 0), {-2, 1, 3}},
        {"all swaps", flags(1, 1, 1, 0, 0, 0), {1, 3, 2}},
        {"swap xy then yz", flags(1, 1, 0, 0, 0, 0), {2, 3, 1}},
        {"swap zx alone", flags(0, 0, 1, 0, 0, 0), {3, 2, 1}},
        {"flips after swaps", flags(0, 1, 0, 0, 1, 0), {1, -3, 2}},
        {"all flips", flags(0, 0, 0, 1, 1, 1), {-1, -2, -3}},
        {"scaler", flags(0, 0, 0, 0, 0, 0, 0.5), {0.5, 1, 1.5}},
        {"zero scaler", flags(1, 0, 0, 1, 0, 0, 0.0), {0, 0, 0}},
        {"negative scaler mirrors", flags(0, 0, 0, 0, 0, 0, -1.0), {-1, -2, -3}},
        {"origin first", centred, {2, 0, 4}},
        {"centre unused when off", centre_ignored, {1, 2, 3}},
    };
    for (const TransformCase& c : cases) {
        double x = 1, y = 2, z = 3;
        transform_point(c.transform, &x, &y, &z);
        // Exact equality holds because each step is a swap, a negation, or a multiply by a power
        // of two, zero or minus one.
        EXPECT_EQ(x, c.expected.x) << c.name;
        EXPECT_EQ(y, c.expected.y) << c.name;
        EXPECT_EQ(z, c.expected.z) << c.name;
    }
}

TEST(ModelTransform, CentreComesFromTheBoxOfRawPositions) {
    PositionBox box = empty_position_box();
    EXPECT_EQ(position_box_centre(box).x, 0.0); // no vertices: the centre is the origin
    // The box ends at minimum (2, -4, 10) and maximum (6, 0, 12), so its midpoint is (4, -2, 11).
    widen_position_box(&box, 2, -4, 10);
    widen_position_box(&box, 6, 0, 10);
    widen_position_box(&box, 4, -2, 12);
    ModelTransform t = flags(0, 0, 0, 0, 0, 0);
    t.estimate_origin = 1;
    set_transform_centre(&t, box);
    EXPECT_EQ(t.centre.x, 4);
    EXPECT_EQ(t.centre.y, -2);
    EXPECT_EQ(t.centre.z, 11);
}

TEST(ModelTransform, ReadsItsSettings) {
    struct Case {
        const char* lines;
        Vec3 expected; // image of (1, 2, 3)
    } cases[] = {
        // The front end's defaults.
        {"model_scaler=1\r\nflip_x=1\r\nflip_y=0\r\nflip_z=0\r\nestimate_origin=0\r\n"
         "swap_xy=1\r\nswap_yz=0\r\nswap_zx=0\r\n",
         {-2, 1, 3}},
        // Flags keep their low 8 bits only; reals take a full stop.
        {"model_scaler=0.5\r\nflip_x=256\r\nflip_y=1\r\nflip_z=257\r\nswap_yz=1\r\n", {0.5, -1.5, -1}},
        // No scaler at all reads as 0 and collapses the model.
        {"flip_x=1\r\n", {0, 0, 0}},
    };
    // In the second case, 256 and 257 keep 0 and 1. So flip_y and flip_z act after swap_yz: (1, 3,
    // 2) becomes (1, -3, -2), which is then halved.
    for (const Case& c : cases) {
        TestSettings settings(c.lines);
        ModelTransform t = read_model_transform();
        // No case sets estimate_origin to a nonzero low byte, so it reads 0 and the centre is
        // never subtracted.
        EXPECT_EQ(t.estimate_origin, 0);
        double x = 1, y = 2, z = 3;
        transform_point(t, &x, &y, &z);
        EXPECT_EQ(x, c.expected.x) << c.lines;
        EXPECT_EQ(y, c.expected.y) << c.lines;
        EXPECT_EQ(z, c.expected.z) << c.lines;
    }
}

TEST(ModelTransform, MovesVerticesAndPivotsButNotTextureCoordinates) {
    // One vertex and no triangles. The hierarchy is attached by hand because the model starts with
    // none.
    TestModel m({TestMesh{{{1, 2, 3, 0.25, 0.75}}, {}, {}, {}}});
    m.hierarchy.push_back(HierarchyEntry{nullptr, nullptr, -1, Vec3{4, 5, 6}});
    m.model.hierarchy = m.hierarchy.data();
    m.model.hierarchy_count = 1;
    ModelTransform t = flags(1, 0, 0, 1, 0, 0, 2.0);
    t.estimate_origin = 1;
    t.centre = Vec3{1, 1, 1};
    // Vertex (1, 2, 3) goes to (0, 1, 2), (1, 0, 2), (-1, 0, 2), (-2, 0, 4). Pivot (4, 5, 6) goes
    // to (3, 4, 5), (4, 3, 5), (-4, 3, 5), (-8, 6, 10). The u and v stay as they were.
    apply_model_transform(t, &m.model);
    const Vertex& v = m.vertices[0];
    EXPECT_EQ(v.x, -2);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.z, 4);
    EXPECT_EQ(v.u, 0.25);
    EXPECT_EQ(v.v, 0.75);
    const Vec3& p = m.hierarchy[0].pivot;
    EXPECT_EQ(p.x, -8);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.z, 10);
}

TEST(ModelBounds, ModelRadiusFromOriginMeshRadiusFromBoxCentre) {
    TestModel m({
        TestMesh{{{1, 0, 0, 0, 0}, {5, 2, 0, 0, 0}, {3, 4, -2, 0, 0}}, {}, {}, {}},
        TestMesh{}, // an object without triangle data
        TestMesh{{{-7, 0, 0, 0, 0}}, {}, {}, {}},
    });
    // The largest origin distance is 49, from (-7, 0, 0), beating 29 from (5, 2, 0) and (3, 4,
    // -2). Mesh 0's box runs from (1, 0, -2) to (5, 4, 0).
    compute_model_bounds(&m.model);
    EXPECT_DOUBLE_EQ(m.model.radius_squared, 49);
    EXPECT_DOUBLE_EQ(m.model.radius, 7);

    const Mesh& a = m.meshes[0];
    EXPECT_EQ(a.centre.x, 3);
    EXPECT_EQ(a.centre.y, 2);
    EXPECT_EQ(a.centre.z, -1);
    // Farthest from (3, 2, -1): (1, 0, 0) and (5, 2, 0) at 4 + 4 + 1 = 9 and 4 + 0 + 1 = 5.
    EXPECT_DOUBLE_EQ(a.radius_squared, 9);
    EXPECT_DOUBLE_EQ(a.radius, 3);

    // With no vertices the box is left untouched, so it centres on the origin and the largest
    // distance stays 0.
    const Mesh& empty = m.meshes[1];
    EXPECT_EQ(empty.centre.x, 0);
    EXPECT_EQ(empty.centre.y, 0);
    EXPECT_EQ(empty.centre.z, 0);
    EXPECT_EQ(empty.radius, 0);
    EXPECT_EQ(empty.radius_squared, 0);

    // A single vertex is its own box centre, so its radius is 0.
    const Mesh& single = m.meshes[2];
    EXPECT_EQ(single.centre.x, -7);
    EXPECT_EQ(single.radius, 0);
}

TEST(ModelBounds, EmptyModelHasZeroRadius) {
    TestModel m({});
    // Preset so the test shows the bounds pass overwrites old values instead of keeping them.
    m.model.radius = m.model.radius_squared = 123;
    compute_model_bounds(&m.model);
    EXPECT_EQ(m.model.radius, 0);
    EXPECT_EQ(m.model.radius_squared, 0);
}

} // namespace
