// The visibility raster: before any pixel is shaded, each pixel of the W x H
// render area learns its nearest ball or model face. Balls are scanned row by
// row on the beam/ellipsoid quadratic with forward differences; faces are
// projected, cut at the camera plane and scan-converted on a linear
// inverse-depth plane. Bounding spheres cull the model and its meshes.
//
// Depths are along the view's forward axis. A pixel's beam direction is
//   d(x, y) = forward + (cx - x) S lateral + (cy - y) S flatside
// whose forward component is 1, so a hit's beam parameter t is its forward
// distance and the z-buffer keeps 1 / t (0: nothing hit).
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"

struct Ball;
struct Camera;
struct Craft;
struct FaceRasterRecord;

// The rendered area and its centre: (W - 1) / 2, (H - 1) / 2.
struct FrameSize {
    uint16_t width, height;
    double cx, cy;
};

// primitive points at a Ball or a FaceRasterRecord; the first byte of either
// is its type (kRasterTypeBall, kRasterTypeFace).
struct ZBufferEntry {
    double inverse_depth;
    void* primitive;
};

inline uint8_t primitive_type(const void* primitive) {
    return *static_cast<const uint8_t*>(primitive);
}

// The per-pixel walk of raster and shading (one per thread).
struct ViewState {
    uint32_t x, y;            // current pixel
    double inverse_scale;     // -1 / S
    double scale_h, scale_v;  // S, the size of one pixel on the plane at distance 1
    Vec3 row_start;           // beam direction at the start of the current row (world)
    Vec3 column_step;         // S x lateral: what one column subtracts
    Vec3 row_step;            // S x flatside: what one row subtracts
    double length, inverse_length; // |d| and 1 / |d| of the current pixel direction
    Vec3 pixel_direction;     // world
    double local_direction[3];   // the pixel direction in the hit primitive's terms
    double shading_direction[3]; // the beam direction the shading uses, in the same terms
    double u, v, t;           // face hit
    Vec3 beam_origin, beam_direction; // world
};

// One projected vertex of a mesh; the run sequence's scratch array holds one
// per vertex of the largest mesh.
struct ProjectedVertex {
    double depth, lateral, up; // in view axes
    double x, y;               // screen, when in front
    uint8_t in_front;
};

// inverse_depth := 0 for the W x H used entries.
void clear_zbuffer(ZBufferEntry* zbuffer, const FrameSize& frame);

// Sets the view scale fields of vm from the camera's field of view: the
// camera's tangent and vertical field of view, S = tan / (W >> 1) and -1 / S.
void set_view_scale(ViewState& vm, Camera& cam, const FrameSize& frame);

// The whole visibility pass of one craft: camera into craft terms, the balls'
// per-frame terms and rasters, model culling, then the faces mesh by mesh.
void raster_craft(ZBufferEntry* zbuffer, ViewState& vm, const Camera& cam, Craft& craft,
                  ProjectedVertex* scratch, const FrameSize& frame);

// For the pixel at (vm.x, vm.y), whose entry has a non-zero inverse depth:
// the pixel direction in its primitive's terms (a face's u- and v-terms in
// components 1 and 2, a ball's x, y, z), also copied to the shading direction.
// previous is the entry of the pixel to the left (unused at x = 0). A face
// hit for the first time this frame gets its screen terms here.
void pixel_local_direction(const ZBufferEntry& entry, const ZBufferEntry* previous, ViewState& vm,
                           const FrameSize& frame);

// The screen terms of a face whose needs-setup flag is raised (u0, v0 and the
// u- and v-terms at pixel (0, 0), per column and per row); lowers the flag.
void set_up_face_terms(FaceRasterRecord& face, const ViewState& vm, const FrameSize& frame);

// Parts, exposed for tests.
void rasterise_ball(ZBufferEntry* zbuffer, Ball& ball, const FrameSize& frame);
bool mesh_visible(const ZBufferEntry* zbuffer, const Vec3& centre, double radius, const Craft& craft,
                  const Camera& cam, const ViewState& vm, const FrameSize& frame);
