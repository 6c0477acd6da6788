/*
 * Tests the viewer's craft simulation: what init_craft sets up, and what one craft_step does with
 * jet thrust, grid drag and turning of the axes. Each test builds a fresh craft, sets jet
 * activations or a velocity, and runs one step with a time step of 0.05. It then compares forces,
 * torques, velocity, position and the axes matrix with hand-computed numbers. turn_frame is
 * checked on its own.
 */
#include "converter/viewer/craft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Every test starts from a fresh craft built by init_craft, so no state carries over from one test
// to the next.
std::unique_ptr<Craft> new_craft() {
    auto craft = std::make_unique<Craft>();
    init_craft(*craft);
    return craft;
}

// EXPECT_DOUBLE_EQ allows a few ulps, so tiny rounding left by turning the axes still passes.
void expect_identity(const Mat3& m) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_DOUBLE_EQ(m.m[r][c], r == c ? 1.0 : 0.0) << r << "," << c;
        }
    }
}

TEST(Craft, StartsWithControlFinsBodyGridsJetsAndIdentityAxes) {
    auto craft = new_craft();
    EXPECT_EQ(craft->fin_count, 198);
    EXPECT_EQ(craft->jet_count, 14);
    EXPECT_EQ(craft->mass, 20411.0);
    EXPECT_EQ(craft->inertia, 70000.0);
    expect_identity(craft->axes);
    EXPECT_EQ(craft->scene_link, nullptr);

    // Grid cell centres: c(k, lo, hi) = lo + (k + 0.5)(hi - lo) / 8.
    const ForcePoint& frontal = craft->fins[6 + 8 * 2 + 5]; // i = 2, j = 5
    // The fin index is 6 + 8i + j: six control fins come first, then three 8 x 8 grids (frontal,
    // side, top) of 64 fins each, 198 in all. For i = 2, j = 5 that is fin 27, and each cell gets
    // a 64th of its grid's coefficient.
    EXPECT_DOUBLE_EQ(frontal.xpo, 0.0);
    EXPECT_DOUBLE_EQ(frontal.ypo, -3.0 + 2.5 * 6.0 / 8.0);
    EXPECT_DOUBLE_EQ(frontal.zpo, -0.2 + 5.5 * 0.4 / 8.0);
    EXPECT_DOUBLE_EQ(frontal.coefficient, 0.389773053 / 64.0);
    const ForcePoint& side = craft->fins[6 + 64 + 8 * 7]; // i = 7, j = 0
    EXPECT_DOUBLE_EQ(side.xpo, -3.0 + 7.5 * 6.0 / 8.0);
    EXPECT_DOUBLE_EQ(side.diro[1], 1.0);
    EXPECT_DOUBLE_EQ(side.coefficient, 750.0 / 64.0);
    const ForcePoint& top = craft->fins[197]; // i = 7, j = 7
    EXPECT_DOUBLE_EQ(top.ypo, -3.0 + 7.5 * 6.0 / 8.0);
    EXPECT_DOUBLE_EQ(top.diro[2], 1.0);
    EXPECT_DOUBLE_EQ(top.coefficient, 1500.0 / 64.0);

    // The fin array is fixed: a second call must not run past it.
    add_body_grids(*craft);
    // Calling add_body_grids a second time must leave the count at 198.
    EXPECT_EQ(craft->fin_count, 198);
}

TEST(Craft, StepAtRestWithoutJetsChangesNothing) {
    auto craft = new_craft();
    craft_step(1.0, 0.05, *craft);
    EXPECT_EQ(craft->position.x, 0.0);
    EXPECT_EQ(craft->position.y, 0.0);
    EXPECT_EQ(craft->position.z, 0.0);
    EXPECT_EQ(craft->velocity.x, 0.0);
    EXPECT_EQ(craft->angular_velocity.z, 0.0);
    expect_identity(craft->axes);
}

TEST(Craft, TailJetsPushForwardWithoutTorque) {
    auto craft = new_craft();
    craft->jets[12].activation = 1.0;
    craft->jets[13].activation = 1.0;
    craft_step(1.0, 0.05, *craft);
    EXPECT_DOUBLE_EQ(craft->force.x, 212000.0);
    EXPECT_DOUBLE_EQ(craft->force.y, 0.0);
    EXPECT_DOUBLE_EQ(craft->force.z, 0.0);
    // The two tail jets of 106000 each give 212000, so velocity rises by F / m x dt, about 0.5193.
    // Position moves by the mean of the old (0) and new velocity times dt, about 0.01298.
    const double v = 212000.0 / 20411.0 * 0.05;
    EXPECT_NEAR(craft->velocity.x, 0.5193, 1e-4);
    EXPECT_DOUBLE_EQ(craft->velocity.x, v);
    EXPECT_DOUBLE_EQ(craft->position.x, 0.5 * v * 0.05);
    EXPECT_DOUBLE_EQ(craft->step.x, 0.5 * v * 0.05);
    EXPECT_EQ(craft->torque.x, 0.0);
    EXPECT_EQ(craft->torque.y, 0.0);
    EXPECT_EQ(craft->torque.z, 0.0);
    expect_identity(craft->axes);
}

TEST(Craft, YawJetsTurnTheAxesAboutFlatside) {
    auto craft = new_craft();
    craft->jets[0].activation = 1.0;
    craft->jets[1].activation = 1.0;
    craft_step(1.0, 0.05, *craft);
    EXPECT_DOUBLE_EQ(craft->force.y, 0.0);
    EXPECT_DOUBLE_EQ(craft->torque.z, 2 * 9 * 106000.0);
    EXPECT_DOUBLE_EQ(craft->torque.x, 0.0);
    EXPECT_DOUBLE_EQ(craft->torque.y, 0.0);

    // From rest the angular step is half the new angular velocity times dt.
    const double w = 2 * 9 * 106000.0 / 70000.0 * 0.05;
    // The torque is 1908000, so w = 1908000 / 70000 x 0.05, about 1.363. The turn angle is 0.5 x w
    // x 0.05, about 0.0341.
    EXPECT_DOUBLE_EQ(craft->angular_velocity.z, w);
    const double angle = 0.5 * w * 0.05;
    const Mat3& a = craft->axes;
    EXPECT_NEAR(a.m[2][0], 0.0, 1e-12); // flatside is the turning axis
    EXPECT_NEAR(a.m[2][1], 0.0, 1e-12);
    EXPECT_NEAR(a.m[2][2], 1.0, 1e-12);
    EXPECT_NEAR(a.m[0][0], std::cos(angle), 1e-12);
    EXPECT_NEAR(std::fabs(a.m[0][1]), std::sin(angle), 1e-12);
    EXPECT_NEAR(a.m[0][2], 0.0, 1e-12);
    // After the turn, rows 0 and 1 must still be orthogonal.
    EXPECT_NEAR(a.m[0][0] * a.m[1][0] + a.m[0][1] * a.m[1][1], 0.0, 1e-12);
}

TEST(Craft, FrontalGridBrakesForwardMotionOnly) {
    auto craft = new_craft();
    craft->velocity = {1.0, 0.0, 0.0};
    craft_step(1.0, 0.05, *craft);
    // Fins whose normal is across the motion feel nothing.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(craft->fins[i].force, 0.0) << i;
    }
    for (int i = 6 + 64; i < 198; ++i) {
        EXPECT_EQ(craft->fins[i].force, 0.0) << i;
    }
    // At speed 1 along x, only the 64 frontal fins (6..69) push back. Their 64 shares add up to
    // the whole coefficient, so the drag is exactly -0.389773053.
    EXPECT_NEAR(craft->force.x, -0.389773053, 1e-12);
    EXPECT_EQ(craft->force.y, 0.0);
    EXPECT_EQ(craft->force.z, 0.0);
    EXPECT_NEAR(craft->torque.x, 0.0, 1e-12);
    EXPECT_NEAR(craft->torque.y, 0.0, 1e-12);
    EXPECT_NEAR(craft->torque.z, 0.0, 1e-12);
    EXPECT_LT(craft->velocity.x, 1.0);
}

TEST(Craft, TurnFrameLeavesFrameAloneForZeroAngle) {
    Mat3 m{{{0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}}};
    const Mat3 before = m;
    // EXPECT_EQ below is exact, so any rounding change from a zero turn fails.
    turn_frame(m, Vec3{0, 0, 0});
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(m.m[r][c], before.m[r][c]);
        }
    }
}

} // namespace
