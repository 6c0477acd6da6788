// Pixel shading: every pixel follows its beam. The primary hit comes from
// the z-buffer; the surface there is lit (shade_point); a surface whose
// glossiness is exactly 1 reflects the beam, which is then traced against
// the balls only. What each hit picks up is weighted by the reflectivity
// carried along the beam; a beam that leaves the scene picks up the
// background.
//
// The shading writes only into its ShadingContext and the rows it is given,
// and into the sampler caches of the pictures it samples, so rows can be
// shaded on several threads when each has its own context and picture copies.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"
#include "converter/viewer/background.h"
#include "converter/viewer/lighting.h"
#include "converter/viewer/raster.h"
#include "converter/viewer/scene.h"

struct Model;
struct FaceRasterRecord;

enum : uint8_t {
    kBeamPrimary = 0,
    kBeamReflected = 2,
};

// Shading results.
enum : uint8_t {
    kShadeMissed = 0,    // the beam hit nothing
    kShadeStopped = 1,   // the beam ends at the surface
    kShadeReflected = 2, // the beam goes on in its mirror direction
};

// Everything one shading thread writes. A context refers to itself (the
// background's panorama): set it up in place and do not copy it.
struct ShadingContext {
    ViewState vm;
    ZBufferEntry pixel_zbuffer_copy; // reflected beams change the copy, never the z-buffer
    uint8_t beam_kind;
    ReflectanceCache reflectance_cache;
    Vec3 ball_beam_origin[kBallCount]; // the beam origin in each ball's coordinates
    Background background;             // with sampler caches of its own
    TextureImage panorama;             // the background's generated sky, likewise
    // Pictures sampled through other records (ball textures) and the
    // materials of model faces, replaced by copies with caches of their own;
    // both lists end at their count (0 for the plain, single-thread path).
    int picture_copies;
    TextureImage* picture_shared[4];
    TextureImage picture_copy[4];
    Material* (*face_material)(void* user, const Material* shared);
    void* face_material_user;
};

// A context over the given background; its caches start empty.
void init_shading_context(ShadingContext& context, const Background& background);

// The scene a pixel sees.
struct ShadingScene {
    const Light* lights;
    int light_count;
    Model* model;   // its balls and ball_count
    Vec3 eye;
};

struct Colour {
    double red, green, blue;
};

// The colour of the pixel at (context.vm.x, context.vm.y) whose world beam
// direction is context.vm.pixel_direction. entry and previous (the pixel to
// the left, or nullptr) come from the z-buffer.
Colour shade_pixel(ShadingContext& context, const ShadingScene& scene, const ZBufferEntry& entry,
                   const ZBufferEntry* previous, const FrameSize& frame);

// The steps of one beam, exposed for tests.
uint8_t shade_ball(ShadingContext& context, const ShadingScene& scene, Ball& ball, PointShade& shade);
uint8_t shade_face(ShadingContext& context, const ShadingScene& scene, FaceRasterRecord& face, PointShade& shade);
bool intersect_ball(ShadingContext& context, Ball& ball, int ball_index);
