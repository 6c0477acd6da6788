#include "converter/viewer/raster.h"

#include <cmath>
#include <cstddef>

#include "converter/import/model.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/scene.h"

namespace {

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dot(const double* a, const Vec3& b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// Row `row` of a frame turned from craft axes to world: (a, b, c) becomes
// a forward + b lateral + c flatside of the craft.
void craft_to_world(const Craft& craft, const double* v, double* out) {
    const Mat3& k = craft.axes;
    for (int a = 0; a < 3; ++a) {
        out[a] = v[0] * k.m[0][a] + v[1] * k.m[1][a] + v[2] * k.m[2][a];
    }
}

// Step 1 of the pass: the eye and the view axes in craft coordinates.
void camera_in_craft_terms(const Camera& cam, Craft& craft) {
    const Vec3 r{cam.eye.x - craft.position.x, cam.eye.y - craft.position.y, cam.eye.z - craft.position.z};
    const Mat3& k = craft.axes;
    craft.ctpo = {dot(k.m[0], r), dot(k.m[1], r), dot(k.m[2], r)};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            craft.ctdiro.m[i][j] = dot(k.m[j], cam.view_axes.m[i]);
        }
    }
}

// A ball's world placement and its per-frame screen terms in ball coordinates.
void ball_frame_terms(Ball& b, const Craft& craft, const Camera& cam, const ViewState& vm, const FrameSize& frame) {
    for (int k = 0; k < 3; ++k) {
        craft_to_world(craft, b.axes.m[k], b.world_axes.m[k]);
    }
    const double centre[3] = {b.centre.x, b.centre.y, b.centre.z};
    double turned[3];
    craft_to_world(craft, centre, turned);
    b.world_centre = {turned[0] + craft.position.x, turned[1] + craft.position.y, turned[2] + craft.position.z};
    const Vec3 e{cam.eye.x - b.world_centre.x, cam.eye.y - b.world_centre.y, cam.eye.z - b.world_centre.z};
    b.camera_position = {dot(b.world_axes.m[0], e), dot(b.world_axes.m[1], e), dot(b.world_axes.m[2], e)};
    const Vec3& C = b.camera_position;
    b.c0 = C.x * C.x + C.y * C.y + C.z * C.z - b.radius * b.radius;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            b.camera_axes.m[i][k] = dot(cam.view_axes.m[i], b.world_axes.m[k]);
        }
    }
    const double S = vm.scale_h;
    for (int k = 0; k < 3; ++k) {
        b.column_step[k] = b.camera_axes.m[1][k] * S;
        b.row_step[k] = b.camera_axes.m[2][k] * S;
    }
    b.beta = 2.0 * dot(b.column_step, C);
    b.gamma = 2.0 * dot(b.row_step, C);
    for (int k = 0; k < 3; ++k) {
        b.d0[k] = b.camera_axes.m[0][k] + frame.cx * b.column_step[k] + frame.cy * b.row_step[k];
    }
}

// Model culling along one screen axis: the sphere (f, s) of radius^2 R2 lies
// wholly outside the half angle a when its centre is outside the angle and
// its distance from the bounding plane exceeds the radius.
bool outside_angle(double f, double s, double a, double R2) {
    if (std::tan(a) < std::fabs(s / f)) {
        if (s < 0.0) {
            a = -a;
        }
        const double m = std::cos(a) * f + std::sin(a) * s;
        return f * f + s * s - m * m > R2;
    }
    return false;
}

// Screen range covered by a sphere along one axis: first and last row (or
// column) as doubles; false when it lies wholly beyond the half angle.
bool sphere_span(double f, double s, double R, double half_angle, double inverse_scale, double centre,
                 int count, double& first, double& last) {
    const double fs = std::sqrt(f * f + s * s);
    if (fs >= R) {
        const double angle = std::atan2(s, f);
        const double half = std::asin(R / fs);
        if (angle - half > half_angle || angle + half < -half_angle) {
            return false;
        }
        first = std::ceil(std::tan(angle + half) * inverse_scale + centre);
        last = std::trunc(std::tan(angle - half) * inverse_scale + centre);
    } else {
        first = 0;
        last = count - 1;
    }
    return true;
}

void project(const Vec3& p, const Craft& craft, const ViewState& vm, const FrameSize& frame, ProjectedVertex& out) {
    const Vec3 q{p.x - craft.ctpo.x, p.y - craft.ctpo.y, p.z - craft.ctpo.z};
    out.depth = dot(craft.ctdiro.m[0], q);
    out.lateral = dot(craft.ctdiro.m[1], q);
    out.up = dot(craft.ctdiro.m[2], q);
    if (out.depth > 0.0) {
        out.x = vm.inverse_scale * out.lateral / out.depth + frame.cx;
        out.y = vm.inverse_scale * out.up / out.depth + frame.cy;
        out.in_front = 1;
    } else {
        out.in_front = 0;
    }
}

// The point on the edge from front vertex p to behind vertex x just in
// front of the camera plane.
ProjectedVertex cut_edge(const ProjectedVertex& p, const ProjectedVertex& x, const ViewState& vm,
                         const FrameSize& frame) {
    const double c = p.depth / (p.depth - x.depth) * 0.9999;
    ProjectedVertex out;
    out.depth = p.depth + c * (x.depth - p.depth);
    out.lateral = p.lateral + c * (x.lateral - p.lateral);
    out.up = p.up + c * (x.up - p.up);
    out.x = vm.inverse_scale * out.lateral / out.depth + frame.cx;
    out.y = vm.inverse_scale * out.up / out.depth + frame.cy;
    out.in_front = 1;
    return out;
}

// The inverse-depth plane of a face: 1 / depth = x hd + y vd + corner.
struct DepthPlane {
    double hd, vd, corner;
};

// Solves the plane through a screen triangle's corners; false when they are
// collinear (no plane) or the solution is not finite.
bool solve_depth_plane(const ProjectedVertex* c[3], DepthPlane& plane) {
    const double area = (c[1]->x - c[0]->x) * (c[2]->y - c[0]->y) - (c[2]->x - c[0]->x) * (c[1]->y - c[0]->y);
    if (area == 0.0) {
        return false;
    }
    AugmentedMatrix A;
    for (int k = 0; k < 3; ++k) {
        A[k][0] = c[k]->x;
        A[k][1] = c[k]->y;
        A[k][2] = 1.0;
        A[k][3] = 1.0 / c[k]->depth;
    }
    solve_linear_system(A, 3, 4);
    plane = {A[0][3], A[1][3], A[2][3]};
    return std::isfinite(plane.hd) && std::isfinite(plane.vd) && std::isfinite(plane.corner);
}

// Corners of a screen triangle named by screen y (the decision tree of the
// voxel scan conversion): top, mid, bot.
void order_by_y(const ProjectedVertex* c[3], const ProjectedVertex*& top, const ProjectedVertex*& mid,
                const ProjectedVertex*& bot) {
    const double v0 = c[0]->y, v1 = c[1]->y, v2 = c[2]->y;
    int t, m, b;
    if (v0 < v1) {
        if (v0 < v2) {
            t = 0;
            m = v1 < v2 ? 1 : 2;
            b = v1 < v2 ? 2 : 1;
        } else {
            t = 2;
            m = 0;
            b = 1;
        }
    } else if (v1 < v2) {
        t = 1;
        m = v0 < v2 ? 0 : 2;
        b = v0 < v2 ? 2 : 0;
    } else {
        t = 2;
        m = 1;
        b = 0;
    }
    top = c[t];
    mid = c[m];
    bot = c[b];
}

bool off_screen(const ProjectedVertex* c[3], const ProjectedVertex* top, const ProjectedVertex* bot,
                const FrameSize& frame) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(c[k]->x) || !std::isfinite(c[k]->y)) {
            return true;
        }
    }
    const double W = frame.width;
    if (top->y >= frame.height || bot->y < 0.0) {
        return true;
    }
    return (c[0]->x >= W && c[1]->x >= W && c[2]->x >= W) || (c[0]->x < 0.0 && c[1]->x < 0.0 && c[2]->x < 0.0);
}

// Scan conversion of one screen triangle: rows from ceil(top) to floor(bot),
// in each row the columns from ceil(left edge) to floor(right edge), both
// pinned to the render area; a pixel takes the face when its inverse depth
// beats the entry's.
void scan_triangle(ZBufferEntry* zbuffer, const ProjectedVertex* top, const ProjectedVertex* mid,
                   const ProjectedVertex* bot, const DepthPlane& plane, FaceRasterRecord* face,
                   const FrameSize& frame) {
    const double h_top = top->x, v_top = top->y;
    const double h_mid = mid->x, v_mid = mid->y;
    const double h_bot = bot->x, v_bot = bot->y;
    const double long_slope = v_bot != v_top ? (h_bot - h_top) / (v_bot - v_top) : 0.0;
    const double upper_slope = v_mid != v_top ? (h_mid - h_top) / (v_mid - v_top) : 0.0;
    const double lower_delta = v_bot != v_mid ? (h_bot - h_mid) / (v_bot - v_mid) : 0.0;
    const int W = frame.width;
    const int r0 = static_cast<int>(std::fmax(0.0, std::ceil(v_top)));
    const int r1 = static_cast<int>(std::fmin(frame.height - 1.0, std::floor(v_bot)));
    const double r_mid = std::floor(v_mid);
    double h_long = (r0 - v_top) * long_slope + h_top;
    double h_short = (r0 - v_top) * upper_slope + h_top;
    const bool short_on_left = v_mid == v_top ? h_top > h_mid : upper_slope < long_slope;
    bool lower_in_use = false;
    for (int r = r0; r <= r1; ++r) {
        if (!lower_in_use && r > r_mid) {
            h_short = (r - v_mid) * lower_delta + h_mid;
            lower_in_use = true;
        }
        const double q0 = std::fmax(std::ceil(short_on_left ? h_short : h_long), 0.0);
        const double q1 = std::fmin(std::floor(short_on_left ? h_long : h_short), W - 1.0);
        if (q0 <= q1) {
            const int qa = static_cast<int>(q0);
            const int qb = static_cast<int>(q1);
            double inv = qa * plane.hd + plane.corner + r * plane.vd;
            ZBufferEntry* row = zbuffer + static_cast<size_t>(r) * W;
            for (int q = qa; q <= qb; ++q) {
                if (inv > row[q].inverse_depth) {
                    row[q].inverse_depth = inv;
                    row[q].primitive = face;
                }
                inv += plane.hd;
            }
        }
        h_long += long_slope;
        h_short += lower_in_use ? lower_delta : upper_slope;
    }
}

// The screen triangles of a face with n of its corners in front of the
// camera: the face itself (n = 3), the face with its two behind corners
// moved onto their edges to the front one (n = 1), or the quadrilateral of
// the two front corners and two cut points as two triangles (n = 2).
int screen_triangles(const ProjectedVertex* c[3], int n, const ViewState& vm, const FrameSize& frame,
                     ProjectedVertex cuts[2], const ProjectedVertex* out[2][3]) {
    if (n == 3) {
        for (int k = 0; k < 3; ++k) {
            out[0][k] = c[k];
        }
        return 1;
    }
    if (n == 1) {
        int front = 0;
        while (!c[front]->in_front) {
            ++front;
        }
        int used = 0;
        for (int k = 0; k < 3; ++k) {
            if (k == front) {
                out[0][k] = c[k];
            } else {
                cuts[used] = cut_edge(*c[front], *c[k], vm, frame);
                out[0][k] = &cuts[used++];
            }
        }
        return 1;
    }
    // n == 2: going round from the behind corner x: next (front), after it
    // (front), the cut on the edge back to x, the cut on the edge from x.
    int behind = 0;
    while (c[behind]->in_front) {
        ++behind;
    }
    const ProjectedVertex* next = c[(behind + 1) % 3];
    const ProjectedVertex* after = c[(behind + 2) % 3];
    cuts[0] = cut_edge(*after, *c[behind], vm, frame);
    cuts[1] = cut_edge(*next, *c[behind], vm, frame);
    out[0][0] = next;
    out[0][1] = after;
    out[0][2] = &cuts[0];
    out[1][0] = next;
    out[1][1] = &cuts[0];
    out[1][2] = &cuts[1];
    return 2;
}

void rasterise_face(ZBufferEntry* zbuffer, const Triangle& triangle, FaceRasterRecord& face,
                    const ProjectedVertex* c[3], const Craft& craft, const ViewState& vm, const FrameSize& frame) {
    const int n = c[0]->in_front + c[1]->in_front + c[2]->in_front;
    if (n == 0) {
        return;
    }
    const Vec3 d{craft.ctpo.x - triangle.origin.x, craft.ctpo.y - triangle.origin.y,
                 craft.ctpo.z - triangle.origin.z};
    face.back_face = dot(triangle.frame.m[0], d);
    if (!(face.back_face > 0.0)) {
        return;
    }
    ProjectedVertex cuts[2];
    const ProjectedVertex* tris[2][3];
    const int count = screen_triangles(c, n, vm, frame, cuts, tris);
    bool plane_ready = false;
    DepthPlane plane{};
    for (int i = 0; i < count; ++i) {
        const ProjectedVertex *top, *mid, *bot;
        order_by_y(tris[i], top, mid, bot);
        if (off_screen(tris[i], top, bot, frame)) {
            continue;
        }
        if (!plane_ready) {
            // A later screen triangle of the face lies on the same plane. A
            // face whose first drawn triangle has no area has no plane: it
            // draws nothing.
            if (!solve_depth_plane(tris[i], plane)) {
                return;
            }
            face.needs_setup = 1;
            plane_ready = true;
        }
        scan_triangle(zbuffer, top, mid, bot, plane, &face, frame);
    }
}

void rasterise_mesh(ZBufferEntry* zbuffer, const Mesh& mesh, const Model& model, FaceRasterRecord* records,
                    const Craft& craft, ProjectedVertex* scratch, const ViewState& vm, const FrameSize& frame) {
    for (uint32_t k = 0; k < mesh.vertex_count; ++k) {
        const Vertex& v = mesh.vertices[k];
        project({v.x, v.y, v.z}, craft, vm, frame, scratch[k]);
    }
    ProjectedVertex outside[3];
    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
        const Triangle& triangle = mesh.triangles[t];
        const ProjectedVertex* c[3];
        for (int k = 0; k < 3; ++k) {
            const Vertex* corner = triangle.corner_vertices[k];
            const std::ptrdiff_t slot = corner - mesh.vertices;
            if (slot >= 0 && slot < static_cast<std::ptrdiff_t>(mesh.vertex_count)) {
                c[k] = &scratch[slot];
            } else {
                // A corner outside the mesh's own range is projected here.
                project({corner->x, corner->y, corner->z}, craft, vm, frame, outside[k]);
                c[k] = &outside[k];
            }
        }
        rasterise_face(zbuffer, triangle, records[&triangle - model.triangles], c, craft, vm, frame);
    }
}

} // namespace

void clear_zbuffer(ZBufferEntry* zbuffer, const FrameSize& frame) {
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    for (size_t i = 0; i < count; ++i) {
        zbuffer[i].inverse_depth = 0.0;
    }
}

void set_view_scale(ViewState& vm, Camera& cam, const FrameSize& frame) {
    cam.tan_fov = std::tan(cam.fov);
    cam.vertical_fov = std::atan(cam.tan_fov * 0.75);
    // An area under two pixels wide has no height either (H = trunc(0.75 W)),
    // so its infinite scale is never used to draw.
    const double S = cam.tan_fov / (frame.width >> 1);
    vm.scale_h = S;
    vm.scale_v = S;
    vm.inverse_scale = -1.0 / S;
}

void rasterise_ball(ZBufferEntry* zbuffer, Ball& b, const FrameSize& frame) {
    const int W = frame.width;
    const int H = frame.height;
    const double* col = b.column_step;
    const Vec3& C = b.camera_position;
    const double c0 = b.c0;
    const double b0 = 2.0 * dot(b.d0, C);
    bool earlier_row_met = false;
    // Running values: the remembered exact values m, row 0's first
    // differences p, and the differences that walk a row.
    double p2 = 0, p1 = 0, m2 = 0, m1 = 0;
    double d_qa2 = 0, dd_qa2 = 0, d_determinant = 0, dd_determinant = 0;
    for (int y = 0; y < H; ++y) {
        const double row_dir[3] = {b.d0[0] - y * b.row_step[0], b.d0[1] - y * b.row_step[1],
                                   b.d0[2] - y * b.row_step[2]};
        const double row_b = b0 - y * b.gamma;
        double d[3] = {row_dir[0], row_dir[1], row_dir[2]};
        double bb = row_b;
        double qa2 = 0, determinant = 0;
        double s[3] = {0, 0, 0};
        bool row_hit = false;
        // Row 0 fits the second differences from its first three columns;
        // after a jump its exact values no longer lie on consecutive columns
        // from 0, so they must not refit them.
        bool jumped = false;
        int k = y == 0 ? 0 : 1;
        ZBufferEntry* row = zbuffer + static_cast<size_t>(y) * W;
        for (int x = 0; x < W; ++x) {
            if (x > 0 && k < 3) {
                d[0] -= col[0];
                d[1] -= col[1];
                d[2] -= col[2];
            }
            if (k < 3) {
                qa2 = 2.0 * dot(d, d);
                determinant = bb * bb - 2.0 * qa2 * c0;
                const bool fit = y == 0 && !jumped;
                if (k == 0) {
                    p2 = qa2;
                    p1 = determinant;
                } else if (k == 1) {
                    m2 = qa2;
                    m1 = determinant;
                    if (fit) {
                        p2 = m2 - p2;
                        p1 = m1 - p1;
                    }
                } else {
                    d_qa2 = qa2 - m2;
                    d_determinant = determinant - m1;
                    if (fit) {
                        dd_qa2 = d_qa2 - p2;
                        dd_determinant = d_determinant - p1;
                    }
                }
            } else {
                d_qa2 += dd_qa2;
                qa2 += d_qa2;
                d_determinant += dd_determinant;
                determinant += d_determinant;
            }
            ++k;
            if (x < 3) {
                s[x] = determinant;
            }
            if (x == 2 && !row_hit) {
                // Where the row enters the ball, from the quadratic through
                // the first three samples of the discriminant.
                const double A = (s[2] + s[0]) * 0.5 - s[1];
                const double B = s[1] - s[0] - A;
                const double q = B * B - 4.0 * A * s[0];
                if (q < 0.0) {
                    if (earlier_row_met) {
                        return; // no later row can meet the ball
                    }
                    goto next_row;
                }
                earlier_row_met = true;
                if (A != 0.0) {
                    const double xs = std::ceil((std::sqrt(q) - B) / (2.0 * A));
                    if (xs > 2.0) {
                        if (xs >= W) {
                            goto next_row;
                        }
                        x = static_cast<int>(xs);
                        for (int a = 0; a < 3; ++a) {
                            d[a] = row_dir[a] - x * col[a];
                        }
                        bb = row_b - x * b.beta;
                        qa2 = 2.0 * dot(d, d);
                        determinant = bb * bb - 2.0 * qa2 * c0;
                        k = 1;
                        jumped = true;
                    }
                }
            }
            if (determinant < 0.0) {
                if (row_hit && y != 0) {
                    goto next_row; // the span has ended
                }
            } else {
                row_hit = true;
                const double inv = qa2 / (-bb - std::sqrt(determinant));
                if (inv > row[x].inverse_depth) {
                    row[x].inverse_depth = inv;
                    row[x].primitive = &b;
                }
            }
            bb -= b.beta;
        }
    next_row:;
    }
}

bool mesh_visible(const ZBufferEntry* zbuffer, const Vec3& centre, double R, const Craft& craft, const Camera& cam,
                  const ViewState& vm, const FrameSize& frame) {
    const Vec3 c{centre.x - craft.ctpo.x, centre.y - craft.ctpo.y, centre.z - craft.ctpo.z};
    const double f = dot(craft.ctdiro.m[0], c);
    const double l = dot(craft.ctdiro.m[1], c);
    const double u = dot(craft.ctdiro.m[2], c);
    if (f + R < 0.0) {
        return false;
    }
    if (f == 0.0) {
        return true;
    }
    const double near = f - R;
    if (near <= 0.0) {
        return true;
    }
    const double inv = 1.0 / near;
    const int W = frame.width;
    const int H = frame.height;
    double top, bottom, left, right;
    if (!sphere_span(f, u, R, cam.vertical_fov, vm.inverse_scale, frame.cy, H, top, bottom) ||
        !sphere_span(f, l, R, cam.fov, vm.inverse_scale, frame.cx, W, left, right)) {
        return false;
    }
    if (!(bottom >= 0.0) || !(top < H) || !(right >= 0.0) || !(left < W)) {
        return false;
    }
    const int y0 = static_cast<int>(std::fmax(top, 0.0));
    const int x0 = static_cast<int>(std::fmax(left, 0.0));
    const int y1 = static_cast<int>(std::fmin(bottom, H - 1.0));
    const int x1 = static_cast<int>(std::fmin(right, W - 1.0));
    auto at = [&](int x, int y) { return zbuffer[static_cast<size_t>(y) * W + x].inverse_depth; };
    if (inv > at(x0, y0) || inv > at(x1, y0) || inv > at(x0, y1) || inv > at(x1, y1)) {
        return true;
    }
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (at(x, y) < inv) {
                return true;
            }
        }
    }
    return false;
}

void raster_craft(ZBufferEntry* zbuffer, ViewState& vm, const Camera& cam, Craft& craft, ProjectedVertex* scratch,
                  const FrameSize& frame) {
    camera_in_craft_terms(cam, craft);
    if (frame.width == 0 || frame.height == 0 || craft.scene_link == nullptr) {
        return;
    }
    Model& model = *craft.scene_link->model;
    for (uint32_t i = 0; i < model.ball_count; ++i) {
        Ball& b = model.balls[i];
        ball_frame_terms(b, craft, cam, vm, frame);
        rasterise_ball(zbuffer, b, frame);
    }

    // The whole model off the view: behind the camera, or beside or above
    // the view's cone by more than its bounding radius.
    const Vec3 w{craft.position.x - cam.eye.x, craft.position.y - cam.eye.y, craft.position.z - cam.eye.z};
    const double f = dot(cam.view_axes.m[0], w);
    const double l = dot(cam.view_axes.m[1], w);
    const double u = dot(cam.view_axes.m[2], w);
    const double R = model.radius;
    if (f + R < 0.0) {
        return;
    }
    if (f - R > 0.0) {
        if (outside_angle(f, u, cam.vertical_fov, model.radius_squared) ||
            outside_angle(f, l, cam.fov, model.radius_squared)) {
            return;
        }
    }

    FaceRasterRecord* records = craft.scene_link->face_raster_records;
    for (uint32_t m = 0; m < model.mesh_count; ++m) {
        const Mesh& mesh = model.meshes[m];
        if (mesh.triangle_count == 0) {
            continue;
        }
        if (!mesh_visible(zbuffer, mesh.centre, mesh.radius, craft, cam, vm, frame)) {
            continue;
        }
        rasterise_mesh(zbuffer, mesh, model, records, craft, scratch, vm, frame);
    }
}

void set_up_face_terms(FaceRasterRecord& face, const ViewState& vm, const FrameSize& frame) {
    const Triangle& t = *triangle_of(&face);
    const Craft& craft = *face.scene_link->craft;
    const Vec3 D{craft.ctpo.x - t.origin.x, craft.ctpo.y - t.origin.y, craft.ctpo.z - t.origin.z};
    const double* r1 = t.frame.m[1];
    const double* r2 = t.frame.m[2];
    const double* F = craft.ctdiro.m[0];
    const double* L = craft.ctdiro.m[1];
    const double* U = craft.ctdiro.m[2];
    const double S = vm.scale_h;
    face.u0 = dot(r1, D);
    face.v0 = dot(r2, D);
    face.u_per_column = S * dot(L, r1);
    face.u_per_row = S * dot(U, r1);
    face.u_origin = frame.cy * face.u_per_row + frame.cx * face.u_per_column + dot(F, r1);
    face.v_per_column = S * dot(L, r2);
    face.v_per_row = S * dot(U, r2);
    face.v_origin = frame.cy * face.v_per_row + frame.cx * face.v_per_column + dot(F, r2);
    face.needs_setup = 0;
}

void pixel_local_direction(const ZBufferEntry& entry, const ZBufferEntry* previous, ViewState& vm,
                           const FrameSize& frame) {
    const uint32_t x = vm.x;
    const uint32_t y = vm.y;
    // The previous pixel's value can be stepped when it hit the same primitive.
    const bool step = x != 0 && previous != nullptr && previous->primitive == entry.primitive &&
                      previous->inverse_depth != 0.0;
    if (primitive_type(entry.primitive) & kRasterTypeFace) {
        auto& face = *static_cast<FaceRasterRecord*>(entry.primitive);
        if (face.needs_setup == 1) {
            set_up_face_terms(face, vm, frame);
        }
        if (x == 0) {
            vm.local_direction[1] = face.u_origin - y * face.u_per_row;
            vm.local_direction[2] = face.v_origin - y * face.v_per_row;
        } else if (step) {
            vm.local_direction[1] -= face.u_per_column;
            vm.local_direction[2] -= face.v_per_column;
        } else {
            vm.local_direction[1] = face.u_origin - y * face.u_per_row - x * face.u_per_column;
            vm.local_direction[2] = face.v_origin - y * face.v_per_row - x * face.v_per_column;
        }
        vm.shading_direction[1] = vm.local_direction[1];
        vm.shading_direction[2] = vm.local_direction[2];
    } else {
        const Ball& b = *static_cast<const Ball*>(entry.primitive);
        for (int k = 0; k < 3; ++k) {
            if (x == 0) {
                vm.local_direction[k] = b.d0[k] - y * b.row_step[k];
            } else if (step) {
                vm.local_direction[k] -= b.column_step[k];
            } else {
                vm.local_direction[k] = b.d0[k] - y * b.row_step[k] - x * b.column_step[k];
            }
            vm.shading_direction[k] = vm.local_direction[k];
        }
    }
}
