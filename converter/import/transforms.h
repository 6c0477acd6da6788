// Axis, origin and scale transforms applied to a freshly read model, and the
// bounding radii of the model and its meshes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/import/model.h"

// The transform of one load: the user's axis settings plus the centre of the
// bounding box of the raw file positions (objects that are not hidden), which
// the 3DS reader finds in its first pass.
struct ModelTransform {
    uint8_t estimate_origin;
    uint8_t swap_xy, swap_yz, swap_zx;
    uint8_t flip_x, flip_y, flip_z;
    double model_scaler;
    Vec3 centre; // subtracted first when estimate_origin is on
};

// Running bounding box of raw positions: minimum starts at 1e9, maximum at -1e9.
struct PositionBox {
    Vec3 minimum, maximum;
};

// Reads estimate_origin, the swaps, the flips and model_scaler from the
// settings file; centre is (0, 0, 0) until set_transform_centre.
ModelTransform read_model_transform();

PositionBox empty_position_box();
inline void widen_position_box(PositionBox* box, double x, double y, double z) {
    if (x < box->minimum.x) box->minimum.x = x;
    if (y < box->minimum.y) box->minimum.y = y;
    if (z < box->minimum.z) box->minimum.z = z;
    if (x > box->maximum.x) box->maximum.x = x;
    if (y > box->maximum.y) box->maximum.y = y;
    if (z > box->maximum.z) box->maximum.z = z;
}
// (maximum + minimum) * 0.5 per axis.
Vec3 position_box_centre(const PositionBox& box);
// centre := position_box_centre(box).
void set_transform_centre(ModelTransform* transform, const PositionBox& box);

// One point, in this order: subtract the centre, swap xy, yz, zx, flip x, y,
// z (each only when its flag is on), then scale.
inline void transform_point(const ModelTransform& t, double* x, double* y, double* z) {
    double px = *x, py = *y, pz = *z, swap;
    if (t.estimate_origin) {
        px -= t.centre.x;
        py -= t.centre.y;
        pz -= t.centre.z;
    }
    if (t.swap_xy) {
        swap = px;
        px = py;
        py = swap;
    }
    if (t.swap_yz) {
        swap = py;
        py = pz;
        pz = swap;
    }
    if (t.swap_zx) {
        swap = pz;
        pz = px;
        px = swap;
    }
    if (t.flip_x) px = -px;
    if (t.flip_y) py = -py;
    if (t.flip_z) pz = -pz;
    *x = px * t.model_scaler;
    *y = py * t.model_scaler;
    *z = pz * t.model_scaler;
}

// Every vertex in array order, then every hierarchy pivot in array order.
// Texture coordinates are left alone. (The 3DS reader transforms each vertex
// as it reads it, and the pivots afterwards with transform_pivots: the same
// numbers, without a second pass over the vertices.)
void apply_model_transform(const ModelTransform& transform, Model* model);
void transform_pivots(const ModelTransform& transform, Model* model);

// A mesh's box, the largest squared distance of its vertices from the origin
// and from the box's centre, when a reader found them as it read the
// vertices (in index order, so they are what the passes over the mesh's
// vertices give).
struct MeshBox {
    PositionBox box;
    double from_origin;
    double radius_squared; // largest squared distance from the box's centre
    bool known;
};

// Largest squared distance of the vertices [begin, end) from centre; 0 when
// there are none. A distance that is not a number never wins.
double largest_distance_squared(const Vertex* vertices, size_t begin, size_t end, const Vec3& centre);

// Model radius over all vertices from the origin; per mesh the centre of its
// bounding box and the radius around that centre. `known`, when given, holds
// one MeshBox per mesh; the boxes it knows are not taken again.
void compute_model_bounds(Model* model, const MeshBox* known = nullptr);
