#include <gtest/gtest.h>

#include <cmath>

#include "viewer_test_scene.h"

namespace {

// The exact beam/ellipsoid test of pixel (x, y): the near hit's inverse
// depth, or 0 when the beam misses or the hit lies behind the eye.
double exact_ball_inverse_depth(const Ball& b, int x, int y) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = b.d0[k] - y * b.row_step[k] - x * b.column_step[k];
    const Vec3& C = b.camera_position;
    const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double bb = 2 * (d[0] * C.x + d[1] * C.y + d[2] * C.z);
    const double disc = bb * bb - 4 * a * b.c0;
    if (disc < 0) return 0;
    const double inv = 2 * a / (-bb - std::sqrt(disc));
    return inv > 0 ? inv : 0;
}

// A ball placed by its centre in craft coordinates, the eye at the origin
// looking along +x: the viewer's ball 0 (semi-axes 10, 1.6, 3.2 along x, y,
// z), or a sphere of the given radius.
void compare_ball_with_exact(double cx, double cy, double cz, double sphere, uint16_t w, uint16_t h,
                             int* covered) {
    TestScene s;
    s.model.ball_count = 1;
    s.balls[0].centre = {cx, cy, cz};
    if (sphere > 0) s.balls[0].axes = Mat3{{{1 / sphere, 0, 0}, {0, 1 / sphere, 0}, {0, 0, 1 / sphere}}};
    s.set_frame(w, h);
    s.raster();
    *covered = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double exact = exact_ball_inverse_depth(s.balls[0], x, y);
            const ZBufferEntry& e = s.entry(x, y);
            if (exact > 0) {
                ++*covered;
                ASSERT_NEAR(e.inverse_depth, exact, 1e-9 * exact) << x << "," << y;
                ASSERT_EQ(e.primitive, &s.balls[0]);
            } else {
                ASSERT_EQ(e.inverse_depth, 0.0) << x << "," << y;
            }
        }
    }
}

} // namespace

TEST(BallRaster, CentredBallCoversAnEllipseAndMeetsTheDepthFormula) {
    TestScene s;
    s.model.ball_count = 1;
    s.balls[0].centre = {50, 0, 0};
    s.set_frame(41, 41);
    s.raster();
    // Centre pixel: 1 / (distance - semi-axis along the view) = 1 / (50 - 10).
    EXPECT_NEAR(s.entry(20, 20).inverse_depth, 1.0 / 40.0, 1e-12);
    // The outline is an ellipse twice as tall as wide (semi-axes 1.6 across,
    // 3.2 up): symmetric about both centre lines, taller than wide.
    int width = 0, height = 0;
    for (int x = 0; x < 41; ++x) width += s.entry(x, 20).inverse_depth > 0;
    for (int y = 0; y < 41; ++y) height += s.entry(20, y).inverse_depth > 0;
    EXPECT_GT(height, width * 3 / 2);
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            EXPECT_EQ(s.entry(x, y).inverse_depth > 0, s.entry(40 - x, 40 - y).inverse_depth > 0) << x << "," << y;
        }
    }
}

TEST(BallRaster, ForwardDifferencesAndRowJumpsMatchTheExactTest) {
    // Centred, at the edges, beyond the right edge, and large spheres whose
    // outline crosses the top row away from its start (the row-entry jump on
    // row 0, whose exact values must not refit the second differences).
    struct Case {
        double x, y, z, sphere;
        bool any;
    } cases[] = {
        {40, 0, 0, 0, true},     {40, 3, 4, 0, true},     {40, -3, 5.5, 0, true},  {40, -4, -5.5, 0, true},
        {30, 5, 0, 0, true},     {60, 0, -8, 0, true},    {40, -60, 0, 0, false},  {30, -8, 20, 10, true},
        {30, 8, 21, 10, true},   {30, -12, -20, 10, true}, {25, 0, 0, 12, true},
    };
    for (const Case& c : cases) {
        int covered = 0;
        compare_ball_with_exact(c.x, c.y, c.z, c.sphere, 64, 48, &covered);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "ball at " << c.x << " " << c.y << " " << c.z;
            return;
        }
        EXPECT_EQ(covered > 0, c.any) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(BallRaster, BallBehindOrAroundTheEyeIsNotSeen) {
    TestScene s;
    s.model.ball_count = 1;
    s.set_frame(32, 24);
    s.balls[0].centre = {-50, 0, 0};
    s.raster();
    for (int i = 0; i < 32 * 24; ++i) EXPECT_EQ(s.buffers.zbuffer[i].inverse_depth, 0.0);
    s.balls[0].centre = {0, 0, 0}; // the eye inside it
    s.raster();
    for (int i = 0; i < 32 * 24; ++i) EXPECT_EQ(s.buffers.zbuffer[i].inverse_depth, 0.0);
}

namespace {

// A square in the plane x = 10 facing the eye (normal -x), as two triangles;
// u runs with -y (screen right), v with z (up).
std::vector<std::array<TestCorner, 3>> facing_square(double half, bool reversed = false) {
    TestCorner a{10, half, -half, 0, 0}, b{10, -half, -half, 1, 0}, c{10, -half, half, 1, 1},
        d{10, half, half, 0, 1};
    if (reversed) return {{a, c, b}, {a, d, c}};
    return {{a, b, c}, {a, c, d}};
}

} // namespace

TEST(FaceRaster, HeadOnSquareCoversItsProjection) {
    TestScene s(facing_square(2.1));
    s.set_frame(41, 41);
    s.raster();
    // S = tan(pi / 4) / 20 = 0.05: the square's half-size 2.1 at distance
    // 10 is 0.21 on the unit plane, 4.2 pixels from the centre.
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            const bool inside = std::abs(x - 20) <= 4 && std::abs(y - 20) <= 4;
            const ZBufferEntry& e = s.entry(x, y);
            if (inside) {
                EXPECT_NEAR(e.inverse_depth, 0.1, 1e-12) << x << "," << y;
                EXPECT_EQ(primitive_type(e.primitive), kRasterTypeFace);
            } else {
                EXPECT_EQ(e.inverse_depth, 0.0) << x << "," << y;
            }
        }
    }
    // The face seen from behind (its normal away from the eye) draws nothing.
    TestScene back(facing_square(2.0, true));
    back.set_frame(41, 41);
    back.raster();
    for (int i = 0; i < 41 * 41; ++i) EXPECT_EQ(back.buffers.zbuffer[i].inverse_depth, 0.0);
    EXPECT_LT(back.craft->scene_link->face_raster_records[0].back_face, 0.0);
}

TEST(FaceRaster, TrianglesCutByTheCameraPlane) {
    // Floor triangles at z = -1 (normal up) reaching from behind the eye to
    // far ahead: one corner in front (cut into one triangle) and two in
    // front (cut into a quadrilateral). Their pixels carry the floor's true
    // inverse depth.
    const std::array<TestCorner, 3> cases[] = {
        {TestCorner{-5, -30, -1, 0, 0}, TestCorner{40, 0, -1, 1, 0}, TestCorner{-5, 30, -1, 1, 1}},
        {TestCorner{-5, 0, -1, 0, 0}, TestCorner{30, -30, -1, 1, 0}, TestCorner{30, 30, -1, 1, 1}},
    };
    for (const auto& corners : cases) {
        TestScene s({corners});
        ASSERT_GT(s.model.triangles[0].frame.m[0][2], 0.99); // facing up, toward the eye
        s.set_frame(41, 41);
        s.raster();
        int drawn = 0;
        const double S = s.vm.scale_h;
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 41; ++x) {
                const ZBufferEntry& e = s.entry(x, y);
                if (e.inverse_depth == 0.0) continue;
                ++drawn;
                // The beam (1, (20 - x) S, (20 - y) S) meets z = -1 at t = 1 / ((y - 20) S).
                EXPECT_NEAR(e.inverse_depth, (y - 20) * S, 1e-9) << x << "," << y;
            }
        }
        EXPECT_GT(drawn, 50);
        // The bottom row sees the floor one unit ahead of the eye.
        EXPECT_NEAR(s.entry(20, 40).inverse_depth, 1.0, 1e-9);
        EXPECT_EQ(s.entry(20, 19).inverse_depth, 0.0); // above the horizon
    }

    // All corners behind the eye: nothing.
    TestScene behind({{TestCorner{-5, -3, -1, 0, 0}, TestCorner{-30, 3, -1, 1, 1}, TestCorner{-30, -3, -1, 1, 0}}});
    behind.set_frame(41, 41);
    behind.raster();
    for (int i = 0; i < 41 * 41; ++i) EXPECT_EQ(behind.buffers.zbuffer[i].inverse_depth, 0.0);
}

TEST(FaceRaster, HiddenMeshIsCulledAndAnEmptyAreaDrawsNothing) {
    TestScene s(facing_square(2.0));
    s.set_frame(41, 41);
    // A nearer surface over the whole box: the mesh is skipped before
    // projection, so its faces are never raised.
    clear_zbuffer(s.buffers.zbuffer, s.frame);
    for (int i = 0; i < 41 * 41; ++i) s.buffers.zbuffer[i].inverse_depth = 1.0;
    s.craft->scene_link->face_raster_records[0].needs_setup = 0;
    raster_craft(s.buffers.zbuffer, s.vm, s.camera, *s.craft, s.scratch.data(), s.frame);
    EXPECT_EQ(s.craft->scene_link->face_raster_records[0].needs_setup, 0);
    EXPECT_FALSE(mesh_visible(s.buffers.zbuffer, s.mesh.centre, s.mesh.radius, *s.craft, s.camera, s.vm, s.frame));
    s.buffers.zbuffer[20 * 41 + 20].inverse_depth = 0.0;
    EXPECT_TRUE(mesh_visible(s.buffers.zbuffer, s.mesh.centre, s.mesh.radius, *s.craft, s.camera, s.vm, s.frame));

    // W = 0: nothing is drawn or read.
    FrameSize empty{0, 0, -0.5, -0.5};
    s.frame = empty;
    set_view_scale(s.vm, s.camera, empty);
    s.render();
}
