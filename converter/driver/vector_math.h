// Small vector and matrix routines shared by model preparation, the voxel
// compiler and the viewer. Their pivot rules and thresholds shape the numbers
// that end up in voxel normals and shading, so keep them exactly as they are.
#pragma once

#include <cstdint>

struct Vec3 {
    double x, y, z;
};

// Three rows of three, row-major. In triangle frames row 0 is the normal and
// rows 1 and 2 are the in-plane axes.
struct Mat3 {
    double m[3][3];
};

// Augmented matrix for solve_linear_system: rows are kAugmentedStride apart.
constexpr int kAugmentedStride = 30;
using AugmentedMatrix = double[kAugmentedStride][kAugmentedStride];

// (row 0 . v, row 1 . v, row 2 . v), each summed as x*M[r][0] + y*M[r][1] + z*M[r][2].
Vec3 mul_mat3_vec(double x, double y, double z, const Mat3& M);
// Component k is x*M[0][k] + y*M[1][k] + z*M[2][k].
Vec3 mul_mat3t_vec(double x, double y, double z, const Mat3& M);
// Given row 0, a unit vector, fills rows 1 and 2.
void frame_from_unit_vector(Mat3& M);
// Given row 0, a unit vector or (0, 0, 0), fills rows 1 and 2 robustly.
void frame_from_normal(Mat3& M);
// Exchanges the first count entries of rows i and j.
inline void swap_rows(AugmentedMatrix& A, uint8_t i, uint8_t j, uint8_t count) {
    for (int k = 0; k < count; ++k) {
        double t = A[i][k];
        A[i][k] = A[j][k];
        A[j][k] = t;
    }
}
// Gauss-Jordan on the top-left n x m block; solutions land in columns n .. m-1.
bool solve_linear_system(AugmentedMatrix& A, uint8_t n, uint8_t m);
