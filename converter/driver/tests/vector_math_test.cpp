#include "converter/driver/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

Mat3 frame_of(double x, double y, double z, void (*make)(Mat3&)) {
    Mat3 M{};
    for (auto& row : M.m)
        for (double& v : row)
            v = 99.0; // stale values must all be overwritten
    M.m[0][0] = x;
    M.m[0][1] = y;
    M.m[0][2] = z;
    make(M);
    return M;
}

void expect_row(const Mat3& M, int r, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(M.m[r][0], x) << "row " << r;
    EXPECT_DOUBLE_EQ(M.m[r][1], y) << "row " << r;
    EXPECT_DOUBLE_EQ(M.m[r][2], z) << "row " << r;
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

TEST(VectorMath, Products) {
    Mat3 M{{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
    Vec3 a = mul_mat3_vec(1, -1, 2, M);
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.y, 11);
    EXPECT_EQ(a.z, 19);
    Vec3 b = mul_mat3t_vec(1, -1, 2, M);
    EXPECT_EQ(b.x, 11);
    EXPECT_EQ(b.y, 13);
    EXPECT_EQ(b.z, 17);
}

TEST(VectorMath, FrameEdgeCases) {
    Mat3 z_up = frame_of(0, 0, 1, frame_from_normal); // goes through the rotation
    expect_row(z_up, 0, 0, 0, 1);
    expect_row(z_up, 1, 1, 0, 0);
    expect_row(z_up, 2, 0, 1, 0);
    Mat3 x_axis = frame_of(1, 0, 0, frame_from_normal);
    expect_row(x_axis, 1, 0, 1, 0);
    expect_row(x_axis, 2, 0, 0, 1);
    Mat3 z_down = frame_of(0, 0, -1, frame_from_unit_vector); // the s = 0 branch
    expect_row(z_down, 1, 0, 1, 0);
    expect_row(z_down, 2, 1, 0, 0);
    Mat3 zero = frame_of(0, 0, 0, frame_from_normal);
    expect_row(zero, 1, 0, 0, 0);
    expect_row(zero, 2, 0, 0, 0);
}

TEST(VectorMath, FramesAreRightHandedOrthonormal) {
    const double vectors[][3] = {
        {0.6, 0.8, 0}, {0.48, 0.6, 0.64}, {0.1, -0.2, -0.9746794344808963}, {-1, 0, 0}};
    for (const auto& v : vectors) {
        for (auto make : {frame_from_unit_vector, frame_from_normal}) {
            Mat3 M = frame_of(v[0], v[1], v[2], make);
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(dot(M.m[r], M.m[r]), 1.0, 1e-12);
            EXPECT_NEAR(dot(M.m[0], M.m[1]), 0.0, 1e-12);
            EXPECT_NEAR(dot(M.m[0], M.m[2]), 0.0, 1e-12);
            EXPECT_NEAR(dot(M.m[1], M.m[2]), 0.0, 1e-12);
            // row 2 = row 0 x row 1
            EXPECT_NEAR(M.m[2][0], M.m[0][1] * M.m[1][2] - M.m[0][2] * M.m[1][1], 1e-12);
            EXPECT_NEAR(M.m[2][1], M.m[0][2] * M.m[1][0] - M.m[0][0] * M.m[1][2], 1e-12);
            EXPECT_NEAR(M.m[2][2], M.m[0][0] * M.m[1][1] - M.m[0][1] * M.m[1][0], 1e-12);
            expect_row(M, 0, v[0], v[1], v[2]);
        }
    }
}

TEST(VectorMath, SolverExchangesZeroPivot) {
    AugmentedMatrix A{};
    A[0][0] = 0, A[0][1] = 1, A[0][2] = 2;
    A[1][0] = 1, A[1][1] = 0, A[1][2] = 3;
    ASSERT_TRUE(solve_linear_system(A, 2, 3));
    EXPECT_DOUBLE_EQ(A[0][2], 3);
    EXPECT_DOUBLE_EQ(A[1][2], 2);
}

TEST(VectorMath, SolverKeepsTinyPivotWhenNoRowQualifies) {
    // Neither entry is above the threshold: no exchange, division by 1e-8.
    AugmentedMatrix A{};
    A[0][0] = 1e-8, A[0][1] = 1, A[0][2] = 1;
    A[1][0] = 1e-8, A[1][1] = 2, A[1][2] = 3;
    ASSERT_TRUE(solve_linear_system(A, 2, 3));
    EXPECT_NEAR(A[1][2], 2.0, 1e-9);  // y = (3 - 1) / (2 - 1)
    EXPECT_NEAR(A[0][2], -1e8, 1e-1); // x = (1 - y) / 1e-8
    EXPECT_EQ(A[0][0], 1e-8);         // row 0 stayed in place
}

TEST(VectorMath, SolverLastQualifyingRowBecomesPivot) {
    // Rows 1 and 2 both qualify for pivot 0; both are exchanged in turn,
    // which leaves the original row 2 on top. The solution is the same either way.
    AugmentedMatrix A{};
    const double rows[3][4] = {{0, 1, 1, 2}, {2, 0, 1, 5}, {1, 1, 0, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            A[r][c] = rows[r][c];
    AugmentedMatrix B = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            B[r][c] = A[r][c];
    swap_rows(B, 0, 1, 4);
    EXPECT_EQ(B[0][0], 2);
    EXPECT_EQ(B[1][3], 2);
    ASSERT_TRUE(solve_linear_system(A, 3, 4));
    EXPECT_EQ(A[0][0], 1); // the original row 2
    EXPECT_NEAR(A[0][3], 2, 1e-12);
    EXPECT_NEAR(A[1][3], 1, 1e-12);
    EXPECT_NEAR(A[2][3], 1, 1e-12);
}

TEST(VectorMath, SolverSeveralRightHandSides) {
    // 3 x 3 system with three right-hand sides at once: the identity's columns give the inverse.
    const double K[3][3] = {{4, 1, 2}, {1, 3, 0}, {2, 0, 5}};
    AugmentedMatrix A{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            A[r][c] = K[r][c];
        A[r][3 + r] = 1;
    }
    ASSERT_TRUE(solve_linear_system(A, 3, 6));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double product = 0;
            for (int k = 0; k < 3; ++k)
                product += K[r][k] * A[k][3 + c];
            EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-12);
        }
}

// The shapes solved for every triangle run an unrolled copy of the solver.
// Columns never mix, so the same system with one more right-hand column (a
// shape without its own copy) must give the same solution to the bit, also
// where pivots are exchanged or tiny.
TEST(VectorMath, UnrolledShapesMatchTheGeneralSolverBitForBit) {
    const struct {
        uint8_t n, m;
    } shapes[] = {{3, 4}, {3, 5}, {3, 6}, {3, 9}, {3, 12}, {3, 18}, {2, 3}};
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(state >> 11) % 2000001 - 1000000) / 1000.0;
    };
    for (const auto& shape : shapes) {
        for (int trial = 0; trial < 200; ++trial) {
            AugmentedMatrix A{};
            for (int r = 0; r < shape.n; ++r)
                for (int c = 0; c <= shape.m; ++c)
                    A[r][c] = next();
            // Pivots at and below the exchange threshold.
            if (trial % 4 == 1) A[0][0] = 0.0;
            if (trial % 4 == 2) A[0][0] = 5e-8, A[1][0] = 2e-8;
            if (trial % 4 == 3) A[1][1] = A[0][1] * A[1][0] / A[0][0];
            AugmentedMatrix B{};
            for (int r = 0; r < shape.n; ++r)
                for (int c = 0; c <= shape.m; ++c)
                    B[r][c] = A[r][c];
            solve_linear_system(A, shape.n, shape.m);
            solve_linear_system(B, shape.n, uint8_t(shape.m + 1));
            for (int r = 0; r < shape.n; ++r)
                for (int c = shape.n; c < shape.m; ++c) {
                    const bool same = std::memcmp(&A[r][c], &B[r][c], sizeof(double)) == 0;
                    ASSERT_TRUE(same) << int(shape.n) << "x" << int(shape.m) << " trial " << trial << " row " << r
                                      << " column " << c << ": " << A[r][c] << " vs " << B[r][c];
                }
        }
    }
}
