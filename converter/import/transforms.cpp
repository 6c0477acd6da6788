#include "converter/import/transforms.h"

#include <cmath>

#include "converter/driver/settings.h"

namespace {

uint8_t read_flag(const char* key) {
    char value[kSettingsBuffer];
    read_ini_value(key, value);
    return ini_low8(value);
}

double read_real(const char* key) {
    char value[kSettingsBuffer];
    read_ini_value(key, value);
    return ini_real(value);
}

} // namespace

ModelTransform read_model_transform() {
    ModelTransform t{};
    t.swap_xy = read_flag("swap_xy=");
    t.swap_yz = read_flag("swap_yz=");
    t.swap_zx = read_flag("swap_zx=");
    t.flip_x = read_flag("flip_x=");
    t.flip_y = read_flag("flip_y=");
    t.flip_z = read_flag("flip_z=");
    t.estimate_origin = read_flag("estimate_origin=");
    t.model_scaler = read_real("model_scaler=");
    t.centre = Vec3{0.0, 0.0, 0.0};
    return t;
}

PositionBox empty_position_box() {
    return PositionBox{Vec3{1e9, 1e9, 1e9}, Vec3{-1e9, -1e9, -1e9}};
}

void widen_position_box(PositionBox* box, double x, double y, double z) {
    if (x < box->minimum.x) box->minimum.x = x;
    if (y < box->minimum.y) box->minimum.y = y;
    if (z < box->minimum.z) box->minimum.z = z;
    if (x > box->maximum.x) box->maximum.x = x;
    if (y > box->maximum.y) box->maximum.y = y;
    if (z > box->maximum.z) box->maximum.z = z;
}

Vec3 position_box_centre(const PositionBox& box) {
    return Vec3{(box.maximum.x + box.minimum.x) * 0.5, (box.maximum.y + box.minimum.y) * 0.5,
                (box.maximum.z + box.minimum.z) * 0.5};
}

void set_transform_centre(ModelTransform* transform, const PositionBox& box) {
    transform->centre = position_box_centre(box);
}

void transform_point(const ModelTransform& t, double* x, double* y, double* z) {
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

void apply_model_transform(const ModelTransform& transform, Model* model) {
    for (uint32_t i = 0; i < model->vertex_count; ++i) {
        Vertex& v = model->vertices[i];
        transform_point(transform, &v.x, &v.y, &v.z);
    }
    for (uint32_t i = 0; i < model->hierarchy_count; ++i) {
        Vec3& p = model->hierarchy[i].pivot;
        transform_point(transform, &p.x, &p.y, &p.z);
    }
}

void compute_model_bounds(Model* model) {
    double largest = 0.0;
    for (uint32_t i = 0; i < model->vertex_count; ++i) {
        const Vertex& v = model->vertices[i];
        double d = v.x * v.x + v.y * v.y + v.z * v.z;
        if (d > largest) largest = d;
    }
    model->radius_squared = largest;
    model->radius = std::sqrt(largest);

    for (uint32_t m = 0; m < model->mesh_count; ++m) {
        Mesh& mesh = model->meshes[m];
        // Strict comparisons: the first of equal values wins; an empty range
        // leaves the box at (1e9, -1e9) and so the centre at the origin.
        PositionBox box = empty_position_box();
        for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
            const Vertex& v = mesh.vertices[i];
            widen_position_box(&box, v.x, v.y, v.z);
        }
        mesh.centre = position_box_centre(box);
        double mesh_largest = 0.0;
        for (uint32_t i = 0; i < mesh.vertex_count; ++i) {
            const Vertex& v = mesh.vertices[i];
            double dx = v.x - mesh.centre.x, dy = v.y - mesh.centre.y, dz = v.z - mesh.centre.z;
            double d = dx * dx + dy * dy + dz * dz;
            if (d > mesh_largest) mesh_largest = d;
        }
        mesh.radius_squared = mesh_largest;
        mesh.radius = std::sqrt(mesh_largest);
    }
}
