#include "converter/voxel/scan_conversion.h"

#include <cmath>

#include "converter/driver/vector_math.h"
#include "converter/import/scene_link.h"
#include "converter/voxel/surface_sampling.h"

namespace {

// Axes of one projection direction.
struct Direction {
    int depth, h, v;
};
constexpr Direction kDirections[3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};

// Columns of the augmented system after [h, v, 1]: depth, u, v, then the
// normal's x, y, z in standard mode.
constexpr int kDepth = 0;
constexpr int kU = 1;
constexpr int kV = 2;
constexpr int kNormalX = 3;
constexpr int kMaxAttributes = 6;

// One attribute as a plane over the picture: f(h, v) = hd * h + vd * v + origin.
struct AttributePlane {
    double hd, vd, origin;
};

double coordinate(const Vertex& vertex, int axis) {
    return axis == 0 ? vertex.x : axis == 1 ? vertex.y : vertex.z;
}

// The per-direction, per-sub-position state of the scan.
struct Scan {
    VoxelGrid& grid;
    const SectionBox& box;
    Direction dir;
    int width, height, depth_slices; // voxel_PICDIMH, voxel_PICDIMV, N of the depth axis
    double grofseph, grofsepv;       // picture position of the model mid-point
    int attributes;                  // 3 high-quality, 6 standard
};

// One lattice point inside a triangle: attrs holds the attribute values there.
inline void process_sample(Scan& scan, const Triangle& triangle, const FaceRasterRecord* record, int q, int r,
                           const double* attrs) {
    // Depth index: trunc(depth + 0.5), pinned to the depth axis (NaN to 0).
    const double depth = attrs[kDepth] + 0.5;
    int d;
    if (!(depth >= 1.0)) {
        d = 0;
    } else if (depth >= scan.depth_slices) {
        d = scan.depth_slices - 1;
    } else {
        d = static_cast<int>(depth);
    }
    int cell[3];
    cell[scan.dir.depth] = d;
    cell[scan.dir.h] = q;
    cell[scan.dir.v] = r;
    for (int a = 0; a < 3; ++a) {
        if (cell[a] < scan.box.imin[a] || cell[a] > scan.box.imax[a]) {
            return;
        }
    }
    VoxelGrid& g = scan.grid;
    if (g.high_quality == 0) {
        const double nx = attrs[kNormalX];
        const double ny = attrs[kNormalX + 1];
        const double nz = attrs[kNormalX + 2];
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A normal without direction has no palette entry; such a sample
        // leaves the cell as it is rather than emptying or miscolouring it.
        if (!(length > 0.0) || !std::isfinite(length)) {
            return;
        }
        const uint8_t normal_index =
            nearest_normal_index(nx / length, ny / length, nz / length, *g.normals, g.normals_palette_id);
        const Vec3 colour = plain_colour(*triangle.material, attrs[kU], attrs[kV], sample_colour_texture);
        const uint8_t colour_index = cached_palette_index(colour.x, colour.y, colour.z, *g.palette, *g.cache);
        g.grid[cell[0]][cell[1]][cell[2]] = static_cast<uint16_t>(normal_index * 256 + colour_index);
    } else {
        const SurfaceSample s = sample_surface(*record, attrs[kU], attrs[kV]);
        const size_t at =
            (static_cast<size_t>(cell[2]) * g.slices[1] + cell[1]) * static_cast<size_t>(g.slices[0]) +
            cell[0];
        accumulate_sample(g.voxel_super_buffer_p[at], s.red, s.green, s.blue, s.normal.x, s.normal.y,
                          s.normal.z);
    }
}

// Corner values of the smoothed normal (standard mode): the triangle's normal
// planes at each corner's frame coordinates, or its flat normal.
void corner_normals(const Triangle& triangle, double normals[3][3]) {
    for (int k = 0; k < 3; ++k) {
        if (triangle.smoothing_groups != 0 && triangle.normal_planes != nullptr) {
            const double* p = triangle.normal_planes->planes;
            const double a = triangle.corners[k][0];
            const double b = triangle.corners[k][1];
            for (int c = 0; c < 3; ++c) {
                normals[k][c] = p[3 * c] + a * p[3 * c + 1] + b * p[3 * c + 2];
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                normals[k][c] = triangle.frame.m[0][c];
            }
        }
    }
}

void rasterise_triangle(Scan& scan, const Triangle& triangle, const FaceRasterRecord* record,
                        const double h[3], const double v[3]) {
    // Corners whose projection is not a number (damaged positions) and
    // triangles without area in this picture have no solvable planes.
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(h[k]) || !std::isfinite(v[k])) {
            return;
        }
    }
    if ((h[1] - h[0]) * (v[2] - v[0]) - (h[2] - h[0]) * (v[1] - v[0]) == 0.0) {
        return;
    }

    int top, mid, bot;
    if (v[0] < v[1]) {
        if (v[0] < v[2]) {
            top = 0;
            if (v[1] < v[2]) {
                mid = 1;
                bot = 2;
            } else {
                mid = 2;
                bot = 1;
            }
        } else {
            top = 2;
            mid = 0;
            bot = 1;
        }
    } else if (v[1] < v[2]) {
        top = 1;
        if (v[0] < v[2]) {
            mid = 0;
            bot = 2;
        } else {
            mid = 2;
            bot = 0;
        }
    } else {
        top = 2;
        mid = 1;
        bot = 0;
    }

    const double width = scan.width;
    const double height = scan.height;
    if (v[top] >= height || v[bot] < 0.0) {
        return;
    }
    if ((h[0] >= width && h[1] >= width && h[2] >= width) || (h[0] < 0.0 && h[1] < 0.0 && h[2] < 0.0)) {
        return;
    }

    VoxelGrid& g = scan.grid;
    const int attributes = scan.attributes;
    const int columns = 3 + attributes;
    AugmentedMatrix system;
    double normals[3][3];
    if (g.high_quality == 0) {
        corner_normals(triangle, normals);
    }
    const int depth_axis = scan.dir.depth;
    for (int k = 0; k < 3; ++k) {
        const Vertex& corner = *triangle.corner_vertices[k];
        double* row = system[k];
        row[0] = h[k];
        row[1] = v[k];
        row[2] = 1.0;
        row[3 + kDepth] = (coordinate(corner, depth_axis) - g.mid[depth_axis]) * g.multiplier +
                          (scan.depth_slices - 1) * 0.5;
        row[3 + kU] = corner.u;
        row[3 + kV] = corner.v;
        if (g.high_quality == 0) {
            row[3 + kNormalX] = normals[k][0];
            row[3 + kNormalX + 1] = normals[k][1];
            row[3 + kNormalX + 2] = normals[k][2];
        }
    }
    if (std::fabs(h[0] - h[2]) < 0.00001) {
        swap_rows(system, 0, 1, static_cast<uint8_t>(columns));
    }
    solve_linear_system(system, 3, static_cast<uint8_t>(columns));
    AttributePlane planes[kMaxAttributes];
    for (int a = 0; a < attributes; ++a) {
        planes[a] = {system[0][3 + a], system[1][3 + a], system[2][3 + a]};
        // Nearly collinear corners can still leave the system unsolvable.
        if (!std::isfinite(planes[a].hd) || !std::isfinite(planes[a].vd) ||
            !std::isfinite(planes[a].origin)) {
            return;
        }
    }

    const double h_top = h[top], v_top = v[top];
    const double h_mid = h[mid], v_mid = v[mid];
    const double h_bot = h[bot], v_bot = v[bot];
    const double long_slope = v_bot != v_top ? (h_bot - h_top) / (v_bot - v_top) : 0.0;
    const double upper_slope = v_mid != v_top ? (h_mid - h_top) / (v_mid - v_top) : 0.0;
    // With v_bot = v_mid the lower edge is never reached.
    const double lower_delta = v_bot != v_mid ? (h_bot - h_mid) / (v_bot - v_mid) : 0.0;

    const int r0 = static_cast<int>(std::fmax(0.0, std::ceil(v_top)));
    const int r1 = static_cast<int>(std::fmin(height - 1.0, std::floor(v_bot)));
    const double r_mid = std::floor(v_mid);
    double h_long = (r0 - v_top) * long_slope + h_top;
    double h_short = (r0 - v_top) * upper_slope + h_top;
    const bool short_on_left = v_mid == v_top ? h_top > h_mid : upper_slope < long_slope;
    bool lower_in_use = false;

    double attrs[kMaxAttributes];
    for (int r = r0; r <= r1; ++r) {
        if (!lower_in_use && r > r_mid) {
            h_short = (r - v_mid) * lower_delta + h_mid;
            lower_in_use = true;
        }
        // Left edge rounded up, right edge rounded down: lattice points on
        // either edge are inside. Pinned to the picture in doubles, so edge
        // positions far outside (steep slivers) convert safely.
        double q0 = std::ceil(short_on_left ? h_short : h_long);
        double q1 = std::floor(short_on_left ? h_long : h_short);
        q0 = std::fmax(q0, 0.0);
        q1 = std::fmin(q1, width - 1.0);
        if (q0 <= q1) {
            const int qa = static_cast<int>(q0);
            const int qb = static_cast<int>(q1);
            for (int a = 0; a < attributes; ++a) {
                attrs[a] = (qa * planes[a].hd + planes[a].origin) + r * planes[a].vd;
            }
            for (int q = qa; q <= qb; ++q) {
                process_sample(scan, triangle, record, q, r, attrs);
                for (int a = 0; a < attributes; ++a) {
                    attrs[a] += planes[a].hd;
                }
            }
        }
        h_long += long_slope;
        h_short += lower_in_use ? lower_delta : upper_slope;
    }
}

} // namespace

int voxel_index(double p, double mid, double multiplier, int slices) {
    const double x = (p - mid) * multiplier + (slices - 1) * 0.5 + 0.5;
    if (!(x > -1.0)) {
        return -1;
    }
    if (x >= slices + 1.0) {
        return slices;
    }
    return static_cast<int>(x);
}

void scan_convert_section(int section, const SectionBox& box, VoxelGrid& grid, Vertex* scratch) {
    const Model& model = *grid.model;
    const int n = grid.high_quality != 0 && grid.supersampling_level > 0 ? grid.supersampling_level : 1;
    const double step = 1.0 / n;
    const double start = -(n - 1) * 0.5 * step;
    for (const Direction& dir : kDirections) {
        Scan scan{grid,
                  box,
                  dir,
                  grid.slices[dir.h],
                  grid.slices[dir.v],
                  grid.slices[dir.depth],
                  0.0,
                  0.0,
                  grid.high_quality != 0 ? 3 : 6};
        for (int j = 0; j < n; ++j) {
            const double o_v = start + j * step;
            for (int i = 0; i < n; ++i) {
                const double o_h = start + i * step;
                scan.grofseph = (scan.width - 1) * 0.5 + o_h;
                scan.grofsepv = (scan.height - 1) * 0.5 + o_v;
                for (uint32_t m = 0; m < model.mesh_count; ++m) {
                    if (grid.mesh_section[m] != section) {
                        continue;
                    }
                    const Mesh& mesh = model.meshes[m];
                    for (uint32_t k = 0; k < mesh.vertex_count; ++k) {
                        const Vertex& vertex = mesh.vertices[k];
                        scratch[k].x =
                            (coordinate(vertex, dir.h) - grid.mid[dir.h]) * grid.multiplier + scan.grofseph;
                        scratch[k].y =
                            (coordinate(vertex, dir.v) - grid.mid[dir.v]) * grid.multiplier + scan.grofsepv;
                    }
                    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
                        const Triangle& triangle = mesh.triangles[t];
                        double h[3], v[3];
                        for (int c = 0; c < 3; ++c) {
                            const Vertex* corner = triangle.corner_vertices[c];
                            const ptrdiff_t slot = corner - mesh.vertices;
                            if (slot >= 0 && slot < static_cast<ptrdiff_t>(mesh.vertex_count)) {
                                h[c] = scratch[slot].x;
                                v[c] = scratch[slot].y;
                            } else {
                                // A corner outside the mesh's own range: project it here.
                                h[c] = (coordinate(*corner, dir.h) - grid.mid[dir.h]) * grid.multiplier +
                                       scan.grofseph;
                                v[c] = (coordinate(*corner, dir.v) - grid.mid[dir.v]) * grid.multiplier +
                                       scan.grofsepv;
                            }
                        }
                        const FaceRasterRecord* record = nullptr;
                        if (grid.scene_link != nullptr) {
                            record = &grid.scene_link->face_raster_records[&triangle - model.triangles];
                        }
                        rasterise_triangle(scan, triangle, record, h, v);
                    }
                }
            }
        }
    }
}
