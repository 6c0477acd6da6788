// The scan's own three-row solver must give solve_linear_system's results to
// the bit: every plane of every sample depends on them.
#include "converter/voxel/plane_solve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "converter/driver/vector_math.h"

namespace {

// Solves the same rows with both solvers, each on its own copy. It then compares the solution
// columns by bit pattern with `memcmp`: NaNs with equal bits pass, while +0 against -0 fails,
// unlike `EXPECT_EQ`.
template <int M> void expect_same_solution(const double (&rows)[3][M], const char* what) {
    SCOPED_TRACE(what);
    AugmentedMatrix reference;
    double own[3][M];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < M; ++c) {
            reference[r][c] = rows[r][c];
            own[r][c] = rows[r][c];
        }
    }
    // Both solvers work in place; the test reads the results from column 3 onward.
    solve_linear_system(reference, 3, M);
    solve_three_rows(own);
    for (int r = 0; r < 3; ++r) {
        // Columns 0..2 hold the coefficients and are not compared, only the right-hand sides.
        for (int c = 3; c < M; ++c) {
            EXPECT_EQ(std::memcmp(&reference[r][c], &own[r][c], sizeof(double)), 0)
                << "row " << r << ", column " << c << ": " << reference[r][c] << " against " << own[r][c];
        }
    }
}

// Rows [h, v, 1 | values] from a small generator, with the given corner
// positions.
template <int M> void fill(double (&rows)[3][M], const double h[3], const double v[3], uint32_t& seed) {
    // Row r gets corner r's h and v, a constant 1, then pseudo-random right-hand sides.
    for (int r = 0; r < 3; ++r) {
        rows[r][0] = h[r];
        rows[r][1] = v[r];
        rows[r][2] = 1.0;
        for (int c = 3; c < M; ++c) {
            // A 32-bit linear congruential step, wrapping modulo 2^32; `seed` is shared so each
            // call continues the sequence.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 give [0, 1); subtracting 0.5 and multiplying by 300
            // gives [-150, 150).
            rows[r][c] = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 300.0;
        }
    }
}

template <int M> void solve_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Corners {
        const char* what;
        double h[3], v[3];
    } cases[] = {
        {"plain", {10.25, 12.5, 11.0}, {3.5, 4.0, 6.75}},
        {"first pivot tiny, both later rows qualify", {1e-9, 12.5, 11.0}, {3.5, 4.0, 6.75}},
        {"first pivot tiny, only the last row qualifies", {1e-9, 5e-8, 11.0}, {3.5, 4.0, 6.75}},
        {"second pivot tiny after elimination", {2.0, 4.0, 7.0}, {1.0, 2.0, 9.0}},
        {"collinear corners", {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}},
        {"a corner not a number", {nan, 2.0, 3.0}, {1.0, 5.0, 3.0}},
        {"huge and tiny", {1e200, -3.0, 1e-200}, {7.0, 1e150, 2.0}},
    };
    // One seed runs through the named cases and then the generated ones, so every system gets
    // fresh right-hand sides.
    uint32_t seed = 12345;
    for (const Corners& c : cases) {
        double rows[3][M];
        fill(rows, c.h, c.v, seed);
        expect_same_solution(rows, c.what);
    }
    for (int n = 0; n < 200; ++n) {
        double h[3], v[3];
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // `seed % 51200 / 200` gives 0..255.995 in steps of 0.005. For example, 51199 gives
            // 255.995.
            h[k] = static_cast<double>(seed % 51200) / 200.0;
            seed = seed * 1664525u + 1013904223u;
            v[k] = static_cast<double>(seed % 51200) / 200.0;
        }
        double rows[3][M];
        fill(rows, h, v, seed);
        expect_same_solution(rows, "generated");
    }
}

} // namespace

TEST(PlaneSolve, ThreeRowSolverGivesTheGeneralSolversBits) {
    solve_cases<6>(); // high quality: depth, u, v
    solve_cases<9>(); // standard: and the normal
}
