// Axis, origin and scale transforms applied to a freshly read model, and the
// bounding radii of the model and its meshes.
#pragma once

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
void widen_position_box(PositionBox* box, double x, double y, double z);
// (maximum + minimum) * 0.5 per axis.
Vec3 position_box_centre(const PositionBox& box);
// centre := position_box_centre(box).
void set_transform_centre(ModelTransform* transform, const PositionBox& box);

// One point, in this order: subtract the centre, swap xy, yz, zx, flip x, y,
// z (each only when its flag is on), then scale.
void transform_point(const ModelTransform& transform, double* x, double* y, double* z);

// Every vertex in array order, then every hierarchy pivot in array order.
// Texture coordinates are left alone.
void apply_model_transform(const ModelTransform& transform, Model* model);

// Model radius over all vertices from the origin; per mesh the centre of its
// bounding box and the radius around that centre.
void compute_model_bounds(Model* model);
