// The steps of the converter's linear solver (Gauss-Jordan without full
// reduction of the coefficient block: only the right-hand columns are carried
// through back substitution and scaling), for any array of rows: the general
// solver's square matrix and the scan's own small systems run the same
// operations in the same order, so their results are the same to the bit.
#pragma once

#include <cmath>

// The solver's steps, written once for row and column counts that are either
// run-time ints or compile-time constants (std::integral_constant converts to
// int). The constant forms let the compiler unroll the small systems the
// converter solves per triangle; both forms do the same operations in the
// same order, so their results are the same to the bit.
template <typename Matrix, typename Rows, typename Columns>
inline void gauss_eliminate(Matrix& A, Rows rows, Columns columns) {
    const int n = rows;
    const int m = columns;
    const double threshold = 1e-7;
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(A[i][i]) < threshold) {
            // Every qualifying later row is exchanged in turn, so the last one ends up as pivot row.
            for (int j = i + 1; j < n; ++j)
                if (std::fabs(A[j][i]) > threshold)
                    for (int k = 0; k < m; ++k) {
                        double t = A[i][k];
                        A[i][k] = A[j][k];
                        A[j][k] = t;
                    }
        }
        for (int j = i + 1; j < n; ++j) {
            double f = A[j][i] / A[i][i];
            for (int k = i + 1; k < m; ++k)
                A[j][k] = A[j][k] - f * A[i][k];
        }
    }
    for (int i = n - 1; i >= 1; --i) {
        for (int j = i - 1; j >= 0; --j) {
            double f = A[j][i] / A[i][i];
            for (int k = n; k < m; ++k)
                A[j][k] = A[j][k] - f * A[i][k];
        }
    }
    for (int i = 0; i < n; ++i) {
        double r = 1.0 / A[i][i];
        for (int k = n; k < m; ++k)
            A[i][k] = A[i][k] * r;
    }
}
