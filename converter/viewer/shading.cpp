/*
 * Follows one pixel's beam: shade_pixel takes the primary hit from the z-buffer and lights it with
 * shade_ball or shade_face. While the surface reflects, it traces the beam again, against the
 * balls only, through intersect_ball, keeping the nearest hit in the context's own z-buffer entry.
 * Each ball's beam origin in ball coordinates reaches shade_ball through context.ball_beam_origin.
 */
#include "converter/viewer/shading.h"

#include <cmath>

#include "converter/import/model.h"
#include "converter/import/scene_link.h"
#include "converter/viewer/camera.h"
#include "converter/voxel/surface_sampling.h"

namespace {

constexpr double kWeightLimit = 0.001;

// The context's own copy of a picture sampled through a shared record.
TextureImage* own_picture(ShadingContext& context, TextureImage* shared) {
    for (int i = 0; i < context.picture_copies; ++i) {
        if (context.picture_shared[i] == shared) {
            return &context.picture_copy[i];
        }
    }
    return shared;
}

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

void init_shading_context(ShadingContext& context, const Background& background) {
    context = ShadingContext{};
    // No real cell is -1, so the first reflectance lookup refills the cache.
    context.reflectance_cache.cell = -1;
    context.background = background;
    for (TextureImage& face : context.background.faces) {
        // The copied faces start with no cached texel, so no cache state carries over from the
        // source.
        face.cached_offset = kNoCachedTexel;
    }
    if (background.panorama != nullptr) {
        context.panorama = *background.panorama;
        context.panorama.cached_offset = kNoCachedTexel;
        // This pointer into the context itself is why a context must not be copied.
        context.background.panorama = &context.panorama;
    }
    context.picture_copies = 0;
    context.face_material = nullptr;
    context.face_material_user = nullptr;
}

uint8_t shade_ball(ShadingContext& context, const ShadingScene& scene, Ball& b, PointShade& shade) {
    ViewState& vm = context.vm;
    // The index is b's offset in model.balls, so b must be one of the model's balls.
    const int index = static_cast<int>(&b - scene.model->balls);
    if (context.beam_kind == kBeamPrimary) {
        // A primary beam starts at the eye, whose ball-coordinate position is camera_position; a
        // reflected beam uses the origin intersect_ball stored.
        context.ball_beam_origin[index] = b.camera_position;
    }
    const Vec3& o = context.ball_beam_origin[index];
    // The entry holds inverse depth, so the distance along the beam is its reciprocal.
    const double t = 1.0 / context.pixel_zbuffer_copy.inverse_depth;
    // With radius 1 the surface point in ball coordinates is also the
    // ball's normal in its own terms.
    const double q[3] = {t * vm.shading_direction[0] + o.x, t * vm.shading_direction[1] + o.y,
                         t * vm.shading_direction[2] + o.z};
    const Material& material = *b.material;
    double diffuse[3] = {material.diffuse[0], material.diffuse[1], material.diffuse[2]};
    if (material.maps != 0 && (material.maps & kMapTexture) != 0) {
        double hangle, vangle;
        vector_angles(q[0], q[1], q[2], hangle, vangle);
        const double tmx = (hangle * 0.318309886 + 1.0) * 0.5;
        const double tmy = vangle * 0.318309886 + 0.5;
        const Vec3 c = sample_colour_texture(own_picture(context, material.texture_map), tmx, tmy);
        diffuse[0] = c.x;
        diffuse[1] = c.y;
        diffuse[2] = c.z;
    }
    // For an ellipsoid the world normal is the ball-terms normal taken
    // through the axis rows (the gradient of the quadratic form).
    const Mat3& a = b.world_axes;
    Vec3 N{q[0] * a.m[0][0] + q[1] * a.m[1][0] + q[2] * a.m[2][0],
           q[0] * a.m[0][1] + q[1] * a.m[1][1] + q[2] * a.m[2][1],
           q[0] * a.m[0][2] + q[1] * a.m[1][2] + q[2] * a.m[2][2]};
    const double length = std::sqrt(N.x * N.x + N.y * N.y + N.z * N.z);
    N = {N.x / length, N.y / length, N.z / length};
    const Vec3 p{t * vm.beam_direction.x + vm.beam_origin.x, t * vm.beam_direction.y + vm.beam_origin.y,
                 t * vm.beam_direction.z + vm.beam_origin.z};
    shade = shade_point(scene.lights, scene.light_count, p, N, vm, diffuse, material.specular, material.glossiness,
                        context.reflectance_cache);
    return material.glossiness == 1.0 ? kShadeReflected : kShadeStopped;
}

uint8_t shade_face(ShadingContext& context, const ShadingScene& scene, FaceRasterRecord& face, PointShade& shade) {
    ViewState& vm = context.vm;
    // Reflected beams never reach faces, so the hit is always a primary one.
    vm.t = 1.0 / context.pixel_zbuffer_copy.inverse_depth;
    // u and v move linearly with distance from the face's u0, v0, along the second and third
    // shading-direction components.
    vm.u = vm.t * vm.shading_direction[1] + face.u0;
    vm.v = vm.t * vm.shading_direction[2] + face.v0;
    const Material* material = triangle_of(&face)->material;
    // The hook may substitute a per-thread copy of the material so its samplers' caches are not
    // shared.
    if (context.face_material != nullptr) {
        material = context.face_material(context.face_material_user, material);
    }
    const SurfaceSample s = sample_surface(face, *material, vm.u, vm.v);
    const double diffuse[3] = {s.red, s.green, s.blue};
    const double specularity[3] = {s.r_specularity, s.g_specularity, s.b_specularity};
    const Vec3 p{vm.t * vm.beam_direction.x + vm.beam_origin.x, vm.t * vm.beam_direction.y + vm.beam_origin.y,
                 vm.t * vm.beam_direction.z + vm.beam_origin.z};
    shade = shade_point(scene.lights, scene.light_count, p, s.normal, vm, diffuse, specularity, s.glossiness,
                        context.reflectance_cache);
    return s.glossiness == 1.0 ? kShadeReflected : kShadeStopped;
}

bool intersect_ball(ShadingContext& context, Ball& b, int index) {
    ViewState& vm = context.vm;
    const double h = b.half_extent;
    const double D[3] = {vm.beam_origin.x - b.world_centre.x, vm.beam_origin.y - b.world_centre.y,
                         vm.beam_origin.z - b.world_centre.z};
    const double dir[3] = {vm.beam_direction.x, vm.beam_direction.y, vm.beam_direction.z};
    // Outside the ball's box and moving away from it: missed.
    for (int k = 0; k < 3; ++k) {
        // Per-axis slab test: with half-extent 11, an origin 20 below the centre on x and moving
        // further down misses.
        if ((D[k] < -h && dir[k] < 0.0) || (D[k] > h && dir[k] > 0.0)) {
            return false;
        }
    }
    const Mat3& a = b.world_axes;
    // The origin relative to the centre in ball coordinates, stored for shade_ball even if another
    // ball ends up nearer.
    const double ctxpe[3] = {dot3(a.m[0], D), dot3(a.m[1], D), dot3(a.m[2], D)};
    context.ball_beam_origin[index] = {ctxpe[0], ctxpe[1], ctxpe[2]};
    const double c0 = dot3(ctxpe, ctxpe) - b.radius * b.radius;
    const double beam[3] = {dot3(a.m[0], dir), dot3(a.m[1], dir), dot3(a.m[2], dir)};
    // The hit distance t solves aq t² + bq t + c0 = 0.
    const double bq = 2.0 * dot3(beam, ctxpe);
    const double aq = dot3(beam, beam);
    if (aq == 0.0) {
        return false;
    }
    const double discriminant = bq * bq - 4.0 * aq * c0;
    if (discriminant < 0.0) {
        return false;
    }
    // The reciprocal of the nearer root. Example: origin (0, 0, -3), direction (0, 0, 1), radius 1
    // give c0 = 8, bq = -6, aq = 1, discriminant 4 and inv = 2 / (6 - 2) = 0.5, a hit at t = 2.
    const double inv = 2.0 * aq / (-bq - std::sqrt(discriminant));
    // Negative when the nearer root lies behind the origin, as for a beam starting inside the
    // ball.
    if (inv < 0.0) {
        return false;
    }
    // Larger inverse depth is nearer, so only a ball closer than the best so far takes the hit and
    // its ball-coordinate direction.
    if (inv > context.pixel_zbuffer_copy.inverse_depth) {
        context.pixel_zbuffer_copy.inverse_depth = inv;
        context.pixel_zbuffer_copy.primitive = &b;
        vm.shading_direction[0] = beam[0];
        vm.shading_direction[1] = beam[1];
        vm.shading_direction[2] = beam[2];
    }
    return true;
}

Colour shade_pixel(ShadingContext& context, const ShadingScene& scene, const ZBufferEntry& entry,
                   const ZBufferEntry* previous, const FrameSize& frame) {
    ViewState& vm = context.vm;
    double weight[3] = {1.0, 1.0, 1.0};
    double colour[3] = {0.0, 0.0, 0.0};
    uint8_t result = kShadeMissed;
    // Inverse depth 0 means the z-buffer holds no hit here; the beam then goes straight to the
    // background.
    if (entry.inverse_depth != 0.0) {
        pixel_local_direction(entry, previous, vm, frame);
        const Vec3& d = vm.pixel_direction;
        vm.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        vm.inverse_length = 1.0 / vm.length;
        result = kShadeStopped;
    }
    // A copy, so reflected beams can replace depth and primitive without touching the z-buffer.
    context.pixel_zbuffer_copy = entry;
    context.beam_kind = kBeamPrimary;
    vm.beam_direction = vm.pixel_direction;
    vm.beam_origin = scene.eye;
    Model& model = *scene.model;
    for (;;) {
        void* skip = nullptr;
        if (result == kShadeReflected) {
            result = kShadeMissed;
            context.beam_kind = kBeamReflected;
            context.pixel_zbuffer_copy.inverse_depth = 0.0;
            // Skipping that surface keeps the new beam from hitting it again at its start.
            skip = context.pixel_zbuffer_copy.primitive; // the surface the beam leaves
        }
        if (context.beam_kind == kBeamReflected) {
            // Primary hits are already in the z-buffer, so only reflected beams are tested, and
            // only against balls.
            for (uint32_t i = 0; i < model.ball_count; ++i) {
                if (&model.balls[i] != skip) {
                    intersect_ball(context, model.balls[i], static_cast<int>(i));
                }
            }
        }
        if (context.pixel_zbuffer_copy.inverse_depth != 0.0) {
            PointShade shade;
            void* primitive = context.pixel_zbuffer_copy.primitive;
            if (primitive_type(primitive) == kRasterTypeBall) {
                result = shade_ball(context, scene, *static_cast<Ball*>(primitive), shade);
            } else {
                result = shade_face(context, scene, *static_cast<FaceRasterRecord*>(primitive), shade);
            }
            // Each hit adds its pickup scaled by what earlier reflections let through, then
            // narrows that by its own reflectivity.
            colour[0] += weight[0] * shade.r_pickup;
            colour[1] += weight[1] * shade.g_pickup;
            colour[2] += weight[2] * shade.b_pickup;
            weight[0] *= shade.r_reflectivity_final;
            weight[1] *= shade.g_reflectivity_final;
            weight[2] *= shade.b_reflectivity_final;
        }
        // Example: reflectivity 0.05 in every channel leaves weight 0.000125 after three hits,
        // below kWeightLimit, so tracing ends even at a mirror.
        if (weight[0] < kWeightLimit && weight[1] < kWeightLimit && weight[2] < kWeightLimit) {
            break;
        }
        if (result != kShadeReflected) {
            break;
        }
    }
    // A beam stopped at a surface or cut short by the weight limit picks up no background; one
    // that hit nothing does, scaled by the remaining weight.
    if (result == kShadeMissed) {
        const Vec3 bg = background_colour(context.background, vm.beam_direction);
        colour[0] += weight[0] * bg.x;
        colour[1] += weight[1] * bg.y;
        colour[2] += weight[2] * bg.z;
    }
    return {colour[0], colour[1], colour[2]};
}
