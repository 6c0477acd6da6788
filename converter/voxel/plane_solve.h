// The scan's plane systems (three corners, each row [h, v, 1 | values]) solved
// in place in a small array of their own, so that the solve compiles into the
// scan with its values in registers. The steps are those of
// solve_linear_system (converter/driver/vector_math.cpp) for three rows: the
// same pivot exchanges and the same operations in the same order, so the
// results are the same to the bit.
#pragma once

#include <cmath>

template <int M> inline void solve_three_rows(double (&A)[3][M]) {
    constexpr int n = 3;
    const double threshold = 1e-7;
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(A[i][i]) < threshold) {
            // Every qualifying later row is exchanged in turn, so the last one ends up as pivot row.
            for (int j = i + 1; j < n; ++j)
                if (std::fabs(A[j][i]) > threshold)
                    for (int k = 0; k < M; ++k) {
                        double t = A[i][k];
                        A[i][k] = A[j][k];
                        A[j][k] = t;
                    }
        }
        for (int j = i + 1; j < n; ++j) {
            double f = A[j][i] / A[i][i];
            for (int k = i + 1; k < M; ++k)
                A[j][k] = A[j][k] - f * A[i][k];
        }
    }
    for (int i = n - 1; i >= 1; --i) {
        for (int j = i - 1; j >= 0; --j) {
            double f = A[j][i] / A[i][i];
            for (int k = n; k < M; ++k)
                A[j][k] = A[j][k] - f * A[i][k];
        }
    }
    for (int i = 0; i < n; ++i) {
        double r = 1.0 / A[i][i];
        for (int k = n; k < M; ++k)
            A[i][k] = A[i][k] * r;
    }
}
