#include "converter/import/transforms.h"

#include <cmath>

#include "converter/driver/parallel_ranges.h"
#include "converter/driver/settings.h"

namespace {

// Fewer vertices than this are not worth a thread.
constexpr size_t kVerticesPerPart = 65536;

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

Vec3 position_box_centre(const PositionBox& box) {
    return Vec3{(box.maximum.x + box.minimum.x) * 0.5, (box.maximum.y + box.minimum.y) * 0.5,
                (box.maximum.z + box.minimum.z) * 0.5};
}

void set_transform_centre(ModelTransform* transform, const PositionBox& box) {
    transform->centre = position_box_centre(box);
}

void apply_model_transform(const ModelTransform& transform, Model* model) {
    // Each vertex on its own: shared out over the cores.
    for_each_range(model->vertex_count, kVerticesPerPart, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Vertex& v = model->vertices[i];
            transform_point(transform, &v.x, &v.y, &v.z);
        }
    });
    transform_pivots(transform, model);
}

void transform_pivots(const ModelTransform& transform, Model* model) {
    for (uint32_t i = 0; i < model->hierarchy_count; ++i) {
        Vec3& p = model->hierarchy[i].pivot;
        transform_point(transform, &p.x, &p.y, &p.z);
    }
}

double largest_distance_squared(const Vertex* vertices, size_t begin, size_t end, const Vec3& centre) {
    double largest = 0.0;
    for (size_t i = begin; i < end; ++i) {
        const Vertex& v = vertices[i];
        double dx = v.x - centre.x, dy = v.y - centre.y, dz = v.z - centre.z;
        double d = dx * dx + dy * dy + dz * dz;
        if (d > largest) largest = d;
    }
    return largest;
}

namespace {

// The same over all vertices, the parts on the cores side by side; a largest
// value and a box are the same whichever part finds them first.
double largest_distance_squared(const Vertex* vertices, size_t count, const Vec3& centre) {
    const int parts = range_parts(count, kVerticesPerPart);
    double largest[kMaxWorkers] = {};
    run_parts(parts, [&](int p) {
        largest[p] = largest_distance_squared(vertices, range_begin(count, parts, p), range_begin(count, parts, p + 1),
                                              centre);
    });
    double result = 0.0;
    for (int p = 0; p < parts; ++p) {
        if (largest[p] > result) result = largest[p];
    }
    return result;
}

// The box of the vertices and their largest squared distance from the origin.
PositionBox vertex_box(const Vertex* vertices, size_t count, double& from_origin) {
    const int parts = range_parts(count, kVerticesPerPart);
    PositionBox boxes[kMaxWorkers];
    double largest[kMaxWorkers] = {};
    boxes[0] = empty_position_box();
    run_parts(parts, [&](int p) {
        PositionBox box = empty_position_box();
        double far = 0.0;
        for (size_t i = range_begin(count, parts, p); i < range_begin(count, parts, p + 1); ++i) {
            const Vertex& v = vertices[i];
            widen_position_box(&box, v.x, v.y, v.z);
            const double d = v.x * v.x + v.y * v.y + v.z * v.z;
            if (d > far) far = d;
        }
        boxes[p] = box;
        largest[p] = far;
    });
    from_origin = 0.0;
    for (int p = 0; p < parts; ++p) {
        if (largest[p] > from_origin) from_origin = largest[p];
    }
    // Minimum of the parts' minimums, maximum of their maximums: what one
    // run over all vertices from the same start gives.
    PositionBox box = boxes[0];
    for (int p = 1; p < parts; ++p) {
        const PositionBox& b = boxes[p];
        if (b.minimum.x < box.minimum.x) box.minimum.x = b.minimum.x;
        if (b.minimum.y < box.minimum.y) box.minimum.y = b.minimum.y;
        if (b.minimum.z < box.minimum.z) box.minimum.z = b.minimum.z;
        if (b.maximum.x > box.maximum.x) box.maximum.x = b.maximum.x;
        if (b.maximum.y > box.maximum.y) box.maximum.y = b.maximum.y;
        if (b.maximum.z > box.maximum.z) box.maximum.z = b.maximum.z;
    }
    return box;
}

} // namespace

void compute_model_bounds(Model* model, const MeshBox* known) {
    // The mesh ranges tile the vertex array, so the model's radius is the
    // largest over the meshes' vertices; it is taken in the same pass as
    // each mesh's box.
    double largest = 0.0;
    for (uint32_t m = 0; m < model->mesh_count; ++m) {
        Mesh& mesh = model->meshes[m];
        // Strict comparisons: the first of equal values wins; an empty range
        // leaves the box at (1e9, -1e9) and so the centre at the origin.
        double from_origin = 0.0;
        if (known && known[m].known) {
            from_origin = known[m].from_origin;
            mesh.centre = position_box_centre(known[m].box);
            mesh.radius_squared = known[m].radius_squared;
        } else {
            mesh.centre = position_box_centre(vertex_box(mesh.vertices, mesh.vertex_count, from_origin));
            mesh.radius_squared = largest_distance_squared(mesh.vertices, mesh.vertex_count, mesh.centre);
        }
        if (from_origin > largest) largest = from_origin;
        mesh.radius = std::sqrt(mesh.radius_squared);
    }
    model->radius_squared = largest;
    model->radius = std::sqrt(largest);
}
