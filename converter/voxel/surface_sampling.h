// What a model surface looks like at one point of one triangle: the shading
// normal (smoothed, bump-mapped, turned with the craft carrying the model), the
// diffuse and specular colours and the glossiness, each blended between the
// material's constant and its map. Shared by the voxel compiler's high-quality
// mode and the viewer's shading.
//
// The three map samplers are bilinear and wrap around both edges. Each keeps
// the differences of the last 2 x 2 texel block inside the sampled record, so
// neighbouring samples cost a few multiply-adds; a record must therefore not
// be sampled from two threads at once.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"
#include "converter/import/model.h"

struct FaceRasterRecord;

// No texel offset equals this, so a record holding it has an empty cache.
constexpr uint32_t kNoCachedTexel = 0xFFFFFFFFu;

// Empties the caches of every map of every material of the model, and of the
// given extra materials (the built-in ones). Map records are created with a
// zero offset, which is a real texel; call this before sampling a new model.
void reset_sampler_caches(Model& model, Material* extra_materials = nullptr, int extra_count = 0);
void reset_sampler_caches(Material& material);

// Red, green, blue (0 to 255) at wrapped coordinates 0 <= t, s < 1; texel
// centres sit at half-texel positions. Red is byte 2, green byte 1, blue byte 0.
Vec3 sample_colour_texture(TextureImage* image, double t, double s);

// The grey value (0 to 255) at wrapped coordinates, as sample_colour_texture.
double sample_grey_map(GlossMap* map, double t, double s);

// The two slopes at wrapped coordinates; the second is scaled by the map's
// vertical_scale. Slope texels are centred on whole-texel positions (shift 1,
// not 0.5), matching how the slopes were taken between neighbouring pixels.
struct SlopeSample {
    double along;  // first channel
    double across; // second channel times vertical_scale
};
SlopeSample sample_slope_map(DudvMap* map, double t, double s);

struct SurfaceSample {
    Vec3 normal;             // unit length, or zero when the surface has no direction there
    double red, green, blue; // 0 to 255
    double r_specularity, g_specularity, b_specularity; // 0 to 1
    double glossiness;                                  // 0 to 1
};

// The surface of the record's triangle at texture coordinates (u, v). The
// triangle must have a material (the run gives material-less triangles the
// default one before anything samples).
SurfaceSample sample_surface(const FaceRasterRecord& record, double u, double v);

// The same with the material given: a copy of the triangle's material whose
// maps are copies of its map records (sharing their pixels) samples the same
// surface with caches of its own, so that several threads can sample one model.
SurfaceSample sample_surface(const FaceRasterRecord& record, const Material& material, double u, double v);
