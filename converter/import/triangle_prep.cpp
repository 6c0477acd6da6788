#include "converter/import/triangle_prep.h"

#include <cmath>

#include "converter/driver/parallel_ranges.h"

namespace {

// Fewer triangles than this are not worth a thread.
constexpr size_t kTrianglesPerPart = 16384;

double dot_row(const Mat3& frame, int row, double x, double y, double z) {
    return x * frame.m[row][0] + y * frame.m[row][1] + z * frame.m[row][2];
}

// (a, b) of each vertex relative to origin along rows 1 and 2.
void compute_corners(Triangle* t) {
    for (int k = 0; k < 3; ++k) {
        const Vertex* v = t->corner_vertices[k];
        double dx = v->x - t->origin.x, dy = v->y - t->origin.y, dz = v->z - t->origin.z;
        t->corners[k][0] = dot_row(t->frame, 1, dx, dy, dz);
        t->corners[k][1] = dot_row(t->frame, 2, dx, dy, dz);
    }
}

// The flags are all taken before any edge is negated.
void edges_from_corners(const double (*c)[2], double (*e)[2]) {
    for (int k = 0; k < 3; ++k) {
        int next = k == 2 ? 0 : k + 1;
        e[k][0] = c[next][0] - c[k][0];
        e[k][1] = c[next][1] - c[k][1];
    }
    auto cross = [](const double* p, const double* q) { return p[0] * q[1] - p[1] * q[0]; };
    bool flip0 = cross(e[2], e[0]) < 0;
    bool flip1 = cross(e[0], e[1]) < 0;
    bool flip2 = cross(e[1], e[2]) < 0;
    bool flip[3] = {flip0, flip1, flip2};
    for (int k = 0; k < 3; ++k) {
        if (flip[k]) {
            e[k][0] = -e[k][0];
            e[k][1] = -e[k][1];
        }
    }
}

void prepare_frame(Triangle* t) {
    const Vertex* v0 = t->corner_vertices[0];
    const Vertex* v1 = t->corner_vertices[1];
    const Vertex* v2 = t->corner_vertices[2];
    double ax = v1->x - v0->x, ay = v1->y - v0->y, az = v1->z - v0->z;
    double bx = v2->x - v1->x, by = v2->y - v1->y, bz = v2->z - v1->z;
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length == 0.0) {
        nx = ny = nz = 0.0;
    } else {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    t->frame.m[0][0] = nx;
    t->frame.m[0][1] = ny;
    t->frame.m[0][2] = nz;
    frame_from_normal(t->frame);
    t->origin.x = (v0->x + v1->x + v2->x) / 3;
    t->origin.y = (v0->y + v1->y + v2->y) / 3;
    t->origin.z = (v0->z + v1->z + v2->z) / 3;
    compute_corners(t);
}

void align_triangle(Triangle* t) {
    const Mat3& f = t->frame;
    if (f.m[0][0] == 0.0 && f.m[0][1] == 0.0 && f.m[0][2] == 0.0) return;

    // Affine map from plane coordinates to texture coordinates through the
    // three corners: u = ua a + ub b + uc, v = va a + vb b + vc.
    AugmentedMatrix A;
    for (int k = 0; k < 3; ++k) {
        A[k][0] = t->corners[k][0];
        A[k][1] = t->corners[k][1];
        A[k][2] = 1.0;
        A[k][3] = t->corner_vertices[k]->u;
        A[k][4] = t->corner_vertices[k]->v;
    }
    if (std::fabs(A[0][0] - A[2][0]) < 1e-5) swap_rows(A, 0, 1, 5);
    solve_linear_system(A, 3, 5);
    double ua = A[0][3], ub = A[1][3], uc = A[2][3];
    double va = A[0][4], vb = A[1][4], vc = A[2][4];

    // No usable mapping (collinear texture coordinates): a tiny uniform scale
    // keeps the frame invertible. A non-finite determinant comes from a
    // near-singular corner system and is as unusable as a zero one.
    double determinant = ua * vb - ub * va;
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-11) {
        ua = 1e-10, ub = 0.0, uc = 0.0;
        va = 0.0, vb = 1e-10, vc = 0.0;
    }

    // The plane point where u = v = 0.
    AugmentedMatrix B;
    B[0][0] = ua, B[0][1] = ub, B[0][2] = -uc;
    B[1][0] = va, B[1][1] = vb, B[1][2] = -vc;
    solve_linear_system(B, 2, 3);
    double a0 = B[0][2], b0 = B[1][2];

    Mat3& g = t->frame;
    t->origin.x += a0 * g.m[1][0] + b0 * g.m[2][0];
    t->origin.y += a0 * g.m[1][1] + b0 * g.m[2][1];
    t->origin.z += a0 * g.m[1][2] + b0 * g.m[2][2];
    double r1[3], r2[3];
    for (int c = 0; c < 3; ++c) {
        r1[c] = ua * g.m[1][c] + ub * g.m[2][c];
        r2[c] = va * g.m[1][c] + vb * g.m[2][c];
    }
    for (int c = 0; c < 3; ++c) {
        g.m[1][c] = r1[c];
        g.m[2][c] = r2[c];
    }
}

} // namespace

void align_to_texture_space(Model* model) {
    for (uint32_t i = 0; i < model->triangle_count; ++i)
        align_triangle(&model->triangles[i]);
}

void prepare_triangle(Triangle* t) {
    prepare_frame(t);
    align_triangle(t);
    compute_corners(t);
}

void prepare_triangles(Model* model) {
    // Each step of a triangle reads only that triangle and its vertices, so
    // all three steps are taken triangle by triangle, in one pass, with the
    // triangles shared out over the cores.
    for_each_range(model->triangle_count, kTrianglesPerPart, [model](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            prepare_triangle(&model->triangles[i]);
    });
}

void triangle_edges(const Triangle& t, double edges[3][2]) {
    edges_from_corners(t.corners, edges);
}
