#include "converter/driver/vector_math.h"

#include <cmath>
#include <type_traits>

#include "converter/driver/gauss_elimination.h"

Vec3 mul_mat3_vec(double x, double y, double z, const Mat3& M) {
    return {x * M.m[0][0] + y * M.m[0][1] + z * M.m[0][2], x * M.m[1][0] + y * M.m[1][1] + z * M.m[1][2],
            x * M.m[2][0] + y * M.m[2][1] + z * M.m[2][2]};
}

Vec3 mul_mat3t_vec(double x, double y, double z, const Mat3& M) {
    return {x * M.m[0][0] + y * M.m[1][0] + z * M.m[2][0], x * M.m[0][1] + y * M.m[1][1] + z * M.m[2][1],
            x * M.m[0][2] + y * M.m[1][2] + z * M.m[2][2]};
}

// Row 1 is the horizontal direction perpendicular to row 0 and row 2 is
// row 0 x row 1, written out so that s = |(x, y)| appears once.
void frame_from_unit_vector(Mat3& M) {
    double x = M.m[0][0], y = M.m[0][1], z = M.m[0][2];
    double s = std::sqrt(std::fabs(1.0 - z * z));
    M.m[2][2] = s;
    if (s != 0.0) {
        M.m[1][0] = -y / s;
        M.m[1][1] = x / s;
        M.m[1][2] = 0.0;
        M.m[2][0] = -(x / s) * z;
        M.m[2][1] = z * (-y / s);
    } else {
        M.m[1][0] = 0.0;
        M.m[1][1] = 1.0;
        M.m[1][2] = 0.0;
        M.m[2][0] = z > 0.0 ? -1.0 : 1.0;
        M.m[2][1] = 0.0;
    }
}

// Vectors near the z axis are rotated to lie near the x axis first, which
// keeps s above 0.43 and away from the degenerate branch.
void frame_from_normal(Mat3& M) {
    double x = M.m[0][0], y = M.m[0][1], z = M.m[0][2];
    if (x == 0.0 && y == 0.0 && z == 0.0) {
        for (int r = 1; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                M.m[r][c] = 0.0;
        return;
    }
    bool rotated = !(std::fabs(z) < 0.9);
    if (rotated) {
        M.m[0][0] = z;
        M.m[0][1] = x;
        M.m[0][2] = y;
    }
    frame_from_unit_vector(M);
    if (rotated) {
        for (int r = 0; r < 3; ++r) {
            double rx = M.m[r][0], ry = M.m[r][1], rz = M.m[r][2];
            M.m[r][0] = ry;
            M.m[r][1] = rz;
            M.m[r][2] = rx;
        }
    }
}

namespace {

template <int N, int M> void eliminate_fixed(AugmentedMatrix& A) {
    gauss_eliminate(A, std::integral_constant<int, N>{}, std::integral_constant<int, M>{});
}

} // namespace

// Gauss-Jordan without full reduction of the coefficient block: only the
// right-hand columns are carried through back substitution and scaling.
bool solve_linear_system(AugmentedMatrix& A, uint8_t n, uint8_t m) {
    // The shapes the converter solves for every triangle: corner planes
    // (3 x 5 texture, 3 x 6 to 3 x 18 smoothing, 3 x 6 and 3 x 9 scan
    // conversion, 3 x 4 viewer) and the 2 x 3 texture origin.
    if (n == 3) {
        switch (m) {
        case 4: eliminate_fixed<3, 4>(A); return true;
        case 5: eliminate_fixed<3, 5>(A); return true;
        case 6: eliminate_fixed<3, 6>(A); return true;
        case 9: eliminate_fixed<3, 9>(A); return true;
        case 12: eliminate_fixed<3, 12>(A); return true;
        case 18: eliminate_fixed<3, 18>(A); return true;
        default: break;
        }
    } else if (n == 2 && m == 3) {
        eliminate_fixed<2, 3>(A);
        return true;
    }
    gauss_eliminate(A, int(n), int(m));
    return true;
}
