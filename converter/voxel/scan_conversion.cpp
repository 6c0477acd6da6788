#include "converter/voxel/scan_conversion.h"

#include <climits>
#include <cmath>

#include "converter/driver/vector_math.h"
#include "converter/import/scene_link.h"
#include "converter/voxel/plane_solve.h"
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

// floor and ceil without the library call (baseline x86-64 has no rounding
// instruction): exact for |x| below 2^31, the library's beyond. Only the
// value is used, so the sign of a zero result does not matter.
inline double fast_floor(double x) {
    if (!(std::fabs(x) < 2147483647.0)) {
        return std::floor(x);
    }
    const double i = static_cast<double>(static_cast<int>(x));
    return i > x ? i - 1.0 : i;
}

inline double fast_ceil(double x) {
    if (!(std::fabs(x) < 2147483647.0)) {
        return std::ceil(x);
    }
    const double i = static_cast<double>(static_cast<int>(x));
    return i < x ? i + 1.0 : i;
}

// Depth index: trunc(depth + 0.5), pinned to the depth axis (NaN to 0).
inline int depth_index(double depth_attribute, int depth_slices) {
    const double depth = depth_attribute + 0.5;
    if (!(depth >= 1.0)) {
        return 0;
    }
    if (depth >= depth_slices) {
        return depth_slices - 1;
    }
    return static_cast<int>(depth);
}

// The cell of a sample; false when it lies outside the section's box.
inline bool sample_cell(const ScanPass& pass, int q, int r, double depth_attribute, int cell[3]) {
    cell[pass.depth_axis] = depth_index(depth_attribute, pass.depth_slices);
    cell[pass.h_axis] = q;
    cell[pass.v_axis] = r;
    const SectionBox& box = *pass.box;
    for (int a = 0; a < 3; ++a) {
        if (cell[a] < box.imin[a] || cell[a] > box.imax[a]) {
            return false;
        }
    }
    return true;
}

// Standard mode: the sample's normal and colour indices into its cell,
// overwriting whatever an earlier sample left there.
inline void standard_sample(ScanPass& pass, const Triangle& triangle, int q, int r, const double* attrs) {
    int cell[3];
    if (!sample_cell(pass, q, r, attrs[kDepth], cell)) {
        return;
    }
    VoxelGrid& g = *pass.grid;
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
        g.normals_lookup != nullptr
            ? lookup_normal_index(*g.normals_lookup, nx / length, ny / length, nz / length)
            : nearest_normal_index(nx / length, ny / length, nz / length, *g.normals, g.normals_palette_id);
    const Material& material =
        g.material_copies != nullptr ? own_material(*g.material_copies, *triangle.material) : *triangle.material;
    const Vec3 colour = plain_colour(material, attrs[kU], attrs[kV], sample_colour_texture);
    const uint8_t colour_index =
        g.colour_out_of_range != nullptr
            ? cached_palette_index(colour.x, colour.y, colour.z, *g.palette, *g.cache, *g.colour_out_of_range)
            : cached_palette_index(colour.x, colour.y, colour.z, *g.palette, *g.cache);
    const uint16_t value = static_cast<uint16_t>(normal_index * 256 + colour_index);
    if (g.cell_mark == 0) {
        cell_at(*g.grid, cell[0], cell[1], cell[2]) = value;
    } else {
        write_marked_cell(*g.grid, cell[0], cell[1], cell[2], value, g.cell_mark);
    }
}

// High-quality mode: the shaded sample added to its cell's sums, when its
// row is one the grid holds now.
inline void high_quality_sample(ScanPass& pass, const Triangle& triangle, const Craft* craft, int q, int r,
                                const double* attrs) {
    int cell[3];
    if (!sample_cell(pass, q, r, attrs[kDepth], cell)) {
        return;
    }
    if (cell[1] < pass.expect_first || cell[1] > pass.expect_last) {
        pass.escaped = true;
        return;
    }
    VoxelGrid& g = *pass.grid;
    if (cell[1] < g.first_row || cell[1] > g.last_row) {
        return;
    }
    const SectionBox& box = *pass.box;
    const Material& material =
        g.material_copies != nullptr ? own_material(*g.material_copies, *triangle.material) : *triangle.material;
    const SurfaceSample s = sample_surface_colour_and_normal(triangle, material, craft, attrs[kU], attrs[kV]);
    const size_t column = static_cast<size_t>(cell[1] - g.first_row) * box_size(box, 0) + (cell[0] - box.imin[0]);
    const size_t at = column * static_cast<size_t>(box_size(box, 2)) + (cell[2] - box.imin[2]);
    if (g.filled_columns != nullptr) {
        g.filled_columns[column] = 1;
    }
    accumulate_sample(g.voxel_super_buffer_p[at], s.red, s.green, s.blue, s.normal.x, s.normal.y, s.normal.z);
}

// High quality, directions whose columns are rows of the grid: whether
// columns qa to qb of a row put a sample on the rows the grid holds now, or
// one inside the box outside the rows the triangle was expected on.
inline bool row_needs_planes(const ScanPass& pass, int qa, int qb) {
    const SectionBox& box = *pass.box;
    const int inside_first = qa > box.imin[1] ? qa : box.imin[1];
    const int inside_last = qb < box.imax[1] ? qb : box.imax[1];
    if (inside_first <= inside_last && (inside_first < pass.expect_first || inside_last > pass.expect_last)) {
        return true;
    }
    const int first = qa > pass.grid->first_row ? qa : pass.grid->first_row;
    const int last = qb < pass.grid->last_row ? qb : pass.grid->last_row;
    return first <= last;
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

// The attribute planes through the three projected corners; false when the
// system has no finite solution (nearly collinear corners).
template <bool kHighQuality>
bool solve_planes(const ScanPass& pass, const Triangle& triangle, const CornerPositions& corners, const double h[3],
                  const double v[3], AttributePlane* planes) {
    constexpr int attributes = kHighQuality ? 3 : 6;
    constexpr int columns = 3 + attributes;
    double system[3][columns];
    double normals[3][3];
    if (!kHighQuality) {
        corner_normals(triangle, normals);
    }
    const int depth_axis = pass.depth_axis;
    for (int k = 0; k < 3; ++k) {
        double* row = system[k];
        row[0] = h[k];
        row[1] = v[k];
        row[2] = 1.0;
        row[3 + kDepth] = corners.t[k][depth_axis] + (pass.depth_slices - 1) * 0.5;
        row[3 + kU] = corners.u[k];
        row[3 + kV] = corners.v[k];
        if (!kHighQuality) {
            row[3 + kNormalX] = normals[k][0];
            row[3 + kNormalX + 1] = normals[k][1];
            row[3 + kNormalX + 2] = normals[k][2];
        }
    }
    if (std::fabs(h[0] - h[2]) < 0.00001) {
        for (int k = 0; k < columns; ++k) {
            const double t = system[0][k];
            system[0][k] = system[1][k];
            system[1][k] = t;
        }
    }
    solve_three_rows(system);
    for (int a = 0; a < attributes; ++a) {
        planes[a] = {system[0][3 + a], system[1][3 + a], system[2][3 + a]};
        if (!std::isfinite(planes[a].hd) || !std::isfinite(planes[a].vd) || !std::isfinite(planes[a].origin)) {
            return false;
        }
    }
    return true;
}

// Most projections of a dense mesh hold no lattice point; they are turned
// away by these two tests before any other work. The rows run from
// ceil(top) to floor(bottom) exactly as in rasterise. The columns of every
// row lie within the corners' h range up to the rounding of the edge
// positions (far below the margin), so a range without a whole number within
// the margin has none. Neither test turns away a triangle the full scan
// would take a sample from; NaN corners fall to the checks that follow.
inline bool rows_may_hold_lattice(const ScanPass& pass, const CornerPositions& corners) {
    double v[3];
    for (int c = 0; c < 3; ++c) {
        v[c] = corners.t[c][pass.v_axis] + pass.grofsepv;
    }
    const double v_low = v[0] < v[1] ? (v[0] < v[2] ? v[0] : v[2]) : (v[1] < v[2] ? v[1] : v[2]);
    const double v_high = v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
    const double first_row = fast_ceil(v_low);
    const double last_row = fast_floor(v_high);
    return !((first_row > 0.0 ? first_row : 0.0) > (last_row < pass.height - 1.0 ? last_row : pass.height - 1.0));
}

// With `on_grid_rows` (high quality, columns on rows of the grid) the test
// also turns away columns that miss the rows the grid holds now and stay
// within the rows the triangle was expected on: every row of the scan then
// passes by without needing planes (row_needs_planes).
inline bool columns_may_hold_lattice(const ScanPass& pass, const CornerPositions& corners, bool on_grid_rows) {
    double h[3];
    for (int c = 0; c < 3; ++c) {
        h[c] = corners.t[c][pass.h_axis] + pass.grofseph;
    }
    const double h_low = h[0] < h[1] ? (h[0] < h[2] ? h[0] : h[2]) : (h[1] < h[2] ? h[1] : h[2]);
    const double h_high = h[0] > h[1] ? (h[0] > h[2] ? h[0] : h[2]) : (h[1] > h[2] ? h[1] : h[2]);
    if (!(std::fabs(h_low) < 1e9 && std::fabs(h_high) < 1e9)) {
        return true;
    }
    constexpr double kEdgeRounding = 1e-6;
    double first_column = fast_ceil(h_low - kEdgeRounding);
    double last_column = fast_floor(h_high + kEdgeRounding);
    first_column = first_column > 0.0 ? first_column : 0.0;
    last_column = last_column < pass.width - 1.0 ? last_column : pass.width - 1.0;
    if (first_column > last_column) {
        return false;
    }
    return !on_grid_rows || row_needs_planes(pass, static_cast<int>(first_column), static_cast<int>(last_column));
}

template <bool kHighQuality>
void rasterise(ScanPass& pass, const Triangle& triangle, const CornerPositions& corners) {
    if (!rows_may_hold_lattice(pass, corners) || !columns_may_hold_lattice(pass, corners, false)) {
        return;
    }
    double h[3], v[3];
    for (int c = 0; c < 3; ++c) {
        h[c] = corners.t[c][pass.h_axis] + pass.grofseph;
        v[c] = corners.t[c][pass.v_axis] + pass.grofsepv;
    }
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

    const double width = pass.width;
    const double height = pass.height;
    if (v[top] >= height || v[bot] < 0.0) {
        return;
    }
    if ((h[0] >= width && h[1] >= width && h[2] >= width) || (h[0] < 0.0 && h[1] < 0.0 && h[2] < 0.0)) {
        return;
    }

    const double h_top = h[top], v_top = v[top];
    const double h_mid = h[mid], v_mid = v[mid];
    const double h_bot = h[bot], v_bot = v[bot];
    // Plain comparisons where fmax and fmin would give the same: no operand
    // here is NaN (the corners are finite), and where q0 or q1 below could
    // be, the comparison picks the other operand as fmax and fmin do.
    const double row_top = fast_ceil(v_top);
    const double row_bottom = fast_floor(v_bot);
    const int r0 = static_cast<int>(row_top > 0.0 ? row_top : 0.0);
    const int r1 = static_cast<int>(row_bottom < height - 1.0 ? row_bottom : height - 1.0);
    // Most triangles of a dense mesh fall between two rows of the lattice.
    if (r0 > r1) {
        return;
    }
    const double long_slope = v_bot != v_top ? (h_bot - h_top) / (v_bot - v_top) : 0.0;
    const double upper_slope = v_mid != v_top ? (h_mid - h_top) / (v_mid - v_top) : 0.0;
    // With v_bot = v_mid the lower edge is never reached.
    const double lower_delta = v_bot != v_mid ? (h_bot - h_mid) / (v_bot - v_mid) : 0.0;
    const double r_mid = fast_floor(v_mid);
    double h_long = (r0 - v_top) * long_slope + h_top;
    double h_short = (r0 - v_top) * upper_slope + h_top;
    const bool short_on_left = v_mid == v_top ? h_top > h_mid : upper_slope < long_slope;
    bool lower_in_use = false;

    constexpr int attributes = kHighQuality ? 3 : 6;
    // The planes are solved at the first row holding a lattice point: most
    // projections hold none, and those need no planes.
    AttributePlane planes[kMaxAttributes];
    bool solved = false;
    const Craft* craft = pass.grid->scene_link != nullptr ? pass.grid->scene_link->craft : nullptr;
    // Columns are rows of the grid (y) in directions 0 and 2.
    const bool columns_are_rows = pass.h_axis == 1;
    double attrs[kMaxAttributes];
    for (int r = r0; r <= r1; ++r) {
        if (!lower_in_use && r > r_mid) {
            h_short = (r - v_mid) * lower_delta + h_mid;
            lower_in_use = true;
        }
        // Left edge rounded up, right edge rounded down: lattice points on
        // either edge are inside. Pinned to the picture in doubles, so edge
        // positions far outside (steep slivers) convert safely.
        double q0 = fast_ceil(short_on_left ? h_short : h_long);
        double q1 = fast_floor(short_on_left ? h_long : h_short);
        q0 = q0 > 0.0 ? q0 : 0.0;
        q1 = q1 < width - 1.0 ? q1 : width - 1.0;
        if (q0 <= q1) {
            const int qa = static_cast<int>(q0);
            const int qb = static_cast<int>(q1);
            // High quality, columns on rows of the grid: a row whose columns
            // miss the rows the grid holds now and stay within the expected
            // ones has nothing to do, and needs no planes. The planes do not
            // depend on the row they are solved at, so solving them at the
            // first row that samples gives the same samples and the same
            // turning away of unsolvable triangles.
            if (kHighQuality && columns_are_rows && !row_needs_planes(pass, qa, qb)) {
                h_long += long_slope;
                h_short += lower_in_use ? lower_delta : upper_slope;
                continue;
            }
            if (!solved) {
                if (!solve_planes<kHighQuality>(pass, triangle, corners, h, v, planes)) {
                    return;
                }
                solved = true;
            }
            for (int a = 0; a < attributes; ++a) {
                attrs[a] = (qa * planes[a].hd + planes[a].origin) + r * planes[a].vd;
            }
            if (!kHighQuality) {
                for (int q = qa; q <= qb; ++q) {
                    standard_sample(pass, triangle, q, r, attrs);
                    for (int a = 0; a < attributes; ++a) {
                        attrs[a] += planes[a].hd;
                    }
                }
            } else if (columns_are_rows) {
                // Only the columns on rows the grid holds are sampled; the
                // attributes still step through every column before them,
                // so each sample sees the same sums as in a full pass.
                const SectionBox& box = *pass.box;
                const int inside_first = qa > box.imin[1] ? qa : box.imin[1];
                const int inside_last = qb < box.imax[1] ? qb : box.imax[1];
                if (inside_first <= inside_last &&
                    (inside_first < pass.expect_first || inside_last > pass.expect_last)) {
                    pass.escaped = true;
                }
                const int first = qa > pass.grid->first_row ? qa : pass.grid->first_row;
                const int last = qb < pass.grid->last_row ? qb : pass.grid->last_row;
                int q = qa;
                for (; q < first; ++q) {
                    for (int a = 0; a < attributes; ++a) {
                        attrs[a] += planes[a].hd;
                    }
                }
                for (; q <= last; ++q) {
                    high_quality_sample(pass, triangle, craft, q, r, attrs);
                    for (int a = 0; a < attributes; ++a) {
                        attrs[a] += planes[a].hd;
                    }
                }
            } else {
                for (int q = qa; q <= qb; ++q) {
                    high_quality_sample(pass, triangle, craft, q, r, attrs);
                    for (int a = 0; a < attributes; ++a) {
                        attrs[a] += planes[a].hd;
                    }
                }
            }
        }
        h_long += long_slope;
        h_short += lower_in_use ? lower_delta : upper_slope;
    }
}

// Index range [first, last] of the corners' positions p on an axis that is
// either a picture axis (columns ceil(left edge) to floor(right edge), with
// the sub-position offset of less than half a voxel added) or the depth axis
// (index trunc(depth + 0.5)): both stay within floor(p - 0.5) to
// floor(p + 0.5) over the corners, widened a little for rounding, and pinned
// to the axis as columns and depth indices are.
void position_range(const double p[3], int slices, int& first, int& last) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        first = 0;
        last = slices - 1;
        return;
    }
    double lo = p[0], hi = p[0];
    for (int k = 1; k < 3; ++k) {
        lo = p[k] < lo ? p[k] : lo;
        hi = p[k] > hi ? p[k] : hi;
    }
    constexpr double kRounding = 1e-6;
    lo = std::floor(lo - 0.5 - kRounding * (1.0 + std::fabs(lo)));
    hi = std::floor(hi + 0.5 + kRounding * (1.0 + std::fabs(hi)));
    first = lo < 0.0 ? 0 : lo > slices - 1.0 ? slices - 1 : static_cast<int>(lo);
    last = hi < 0.0 ? 0 : hi > slices - 1.0 ? slices - 1 : static_cast<int>(hi);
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

void start_scan_pass(ScanPass& pass, VoxelGrid& grid, const SectionBox& box, int direction, int n, int j, int i) {
    const Direction& dir = kDirections[direction];
    const double step = 1.0 / n;
    const double start = -(n - 1) * 0.5 * step;
    const double o_v = start + j * step;
    const double o_h = start + i * step;
    pass.grid = &grid;
    pass.box = &box;
    pass.direction = direction;
    pass.depth_axis = dir.depth;
    pass.h_axis = dir.h;
    pass.v_axis = dir.v;
    pass.width = grid.slices[dir.h];
    pass.height = grid.slices[dir.v];
    pass.depth_slices = grid.slices[dir.depth];
    pass.grofseph = (pass.width - 1) * 0.5 + o_h;
    pass.grofsepv = (pass.height - 1) * 0.5 + o_v;
    pass.expect_first = INT_MIN;
    pass.expect_last = INT_MAX;
    pass.escaped = false;
}

void gather_corners(const VoxelGrid& grid, const Triangle& triangle, CornerPositions& corners) {
    for (int c = 0; c < 3; ++c) {
        const Vertex& corner = *triangle.corner_vertices[c];
        for (int a = 0; a < 3; ++a) {
            corners.t[c][a] = (coordinate(corner, a) - grid.mid[a]) * grid.multiplier;
        }
        corners.u[c] = corner.u;
        corners.v[c] = corner.v;
    }
}

void rasterise_triangle_corners(ScanPass& pass, const Triangle& triangle, const CornerPositions& corners) {
    if (pass.grid->high_quality != 0) {
        rasterise<true>(pass, triangle, corners);
    } else {
        rasterise<false>(pass, triangle, corners);
    }
}

uint64_t sub_positions_to_scan(ScanPass* passes, int n, const CornerPositions& corners, int expect_first,
                               int expect_last) {
    if (n < 1 || n > kMaskedSubPositionsSide) {
        return ~uint64_t(0);
    }
    const bool on_grid_rows = passes[0].grid->high_quality != 0 && passes[0].h_axis == 1;
    uint64_t columns = 0;
    for (int i = 0; i < n; ++i) {
        ScanPass& pass = passes[i];
        pass.expect_first = expect_first;
        pass.expect_last = expect_last;
        if (columns_may_hold_lattice(pass, corners, on_grid_rows)) {
            columns |= uint64_t(1) << i;
        }
    }
    uint64_t mask = 0;
    if (columns != 0) {
        for (int j = 0; j < n; ++j) {
            if (rows_may_hold_lattice(passes[j * n], corners)) {
                mask |= columns << (j * n);
            }
        }
    }
    return mask;
}

void rasterise_model_triangle(ScanPass& pass, const Triangle& triangle) {
    CornerPositions corners;
    gather_corners(*pass.grid, triangle, corners);
    rasterise_triangle_corners(pass, triangle, corners);
}

void expected_rows(const VoxelGrid& grid, const Triangle& triangle, int& first, int& last) {
    // y is the depth axis of direction 1 and the picture's h axis of the
    // others; either way its positions are (y - M) * multiplier + (N - 1) / 2
    // before sub-position offsets of less than half a voxel.
    const int slices = grid.slices[1];
    double p[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = (triangle.corner_vertices[k]->y - grid.mid[1]) * grid.multiplier + (slices - 1) * 0.5;
    }
    position_range(p, slices, first, last);
}

void scan_convert_section(int section, const SectionBox& box, VoxelGrid& grid, Vertex* scratch) {
    (void)scratch;
    const Model& model = *grid.model;
    const int n = grid.high_quality != 0 && grid.supersampling_level > 0 ? grid.supersampling_level : 1;
    for (int direction = 0; direction < 3; ++direction) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                ScanPass pass;
                start_scan_pass(pass, grid, box, direction, n, j, i);
                for (uint32_t m = 0; m < model.mesh_count; ++m) {
                    if (grid.mesh_section[m] != section) {
                        continue;
                    }
                    const Mesh& mesh = model.meshes[m];
                    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
                        rasterise_model_triangle(pass, mesh.triangles[t]);
                    }
                }
            }
        }
    }
}
