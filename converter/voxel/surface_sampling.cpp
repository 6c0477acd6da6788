/*
 * Samples a triangle's surface at one texture point: its diffuse and specular colour, glossiness
 * and shading normal. Three bilinear samplers read colour, grey and slope maps at wrapped
 * coordinates. Each sampler keeps the four interpolation terms of its last 2 x 2 texel block in
 * the map record, keyed by that block's first texel offset. sample_surface takes each value from
 * its map, blended toward the material constant, or from the constant alone. It then builds the
 * normal from the smoothing planes or the flat frame, bends it by the slope map, turns it with the
 * craft's axes and normalizes it.
 */
#include "converter/voxel/surface_sampling.h"

#include <cmath>

#include "converter/import/scene_link.h"
#include "converter/viewer/craft.h"
#include "converter/voxel/colour_palette.h"

namespace {

// The texel block around a sample point and the point's position inside it.
struct TexelPosition {
    uint32_t ix, iy; // first column and row of the 2 x 2 block
    uint32_t nx, ny; // next column and row, wrapping to 0 at the edge
    double ax, ay;   // 0 <= a < 1 for wrapped coordinates
};

// One axis: f := size * c - shift, plus size when below 0 (the wrap across the
// left or bottom edge blends the last texel with the first). Coordinates that
// were not wrapped, or NaN, are pinned to the picture so no read leaves it.
void locate_axis(double c, uint32_t size, double shift, uint32_t& i, uint32_t& next, double& a) {
    // Worked case: size 4, c 0.05, shift 0.5 gives f = 0.2 - 0.5 = -0.3, then 3.7, so i is 3, a is
    // 0.7 and next wraps to 0.
    double f = size * c - shift;
    if (f < 0.0) {
        f += size;
    }
    // NaN fails every comparison, so this test, unlike f < 0, catches it and pins it to the first
    // texel.
    if (!(f >= 0.0)) {
        f = 0.0;
    }
    // An f at or above size is held to the last texel, so i never reaches size and the reads stay
    // inside the picture.
    i = f < static_cast<double>(size) ? static_cast<uint32_t>(f) : size - 1;
    a = f - i;
    next = i + 1 == size ? 0 : i + 1;
}

TexelPosition locate(double t, double s, uint32_t width, uint32_t height, double shift) {
    TexelPosition p;
    locate_axis(t, width, shift, p.ix, p.nx, p.ax);
    locate_axis(s, height, shift, p.iy, p.ny, p.ay);
    return p;
}

// base, x-difference, y-difference, cross-difference of one channel from its
// four texel values (k00 at the block's first column and row).
void block_terms(int k00, int k10, int k01, int k11, int16_t terms[4]) {
    // The terms reproduce each corner: at ax = ay = 1, k00 + xd + (k01 - k00) + (k11 - k01 - xd)
    // equals k11. Differences of byte channels fit easily in int16_t.
    const int xd = k10 - k00;
    terms[0] = static_cast<int16_t>(k00);
    terms[1] = static_cast<int16_t>(xd);
    terms[2] = static_cast<int16_t>(k01 - k00);
    terms[3] = static_cast<int16_t>(k11 - k01 - xd);
}

double bilinear(const int16_t terms[4], double ax, double ay) {
    return terms[0] + terms[1] * ax + (terms[2] + terms[3] * ax) * ay;
}

// plane[0] + u * plane[1] + v * plane[2]
double plane_at(const double* plane, double u, double v) {
    return plane[0] + u * plane[1] + v * plane[2];
}

Vec3 planes_at(const double* planes, double u, double v) {
    return {plane_at(planes, u, v), plane_at(planes + 3, u, v), plane_at(planes + 6, u, v)};
}

double blend(double base, double amount, double sample) {
    return base + amount * (sample - base);
}

void set_row(Mat3& m, int row, const Vec3& v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

Vec3 row_of(const Mat3& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

} // namespace

// Each present map gets the empty marker, so its next sample rebuilds its terms instead of reusing
// terms left from an earlier picture.
void reset_sampler_caches(Material& material) {
    if (material.texture_map != nullptr) {
        material.texture_map->cached_offset = kNoCachedTexel;
    }
    if (material.specular_map != nullptr) {
        material.specular_map->cached_offset = kNoCachedTexel;
    }
    if (material.normal_map != nullptr) {
        material.normal_map->cached_offset = kNoCachedTexel;
    }
    if (material.gloss_map != nullptr) {
        material.gloss_map->cached_offset = kNoCachedTexel;
    }
    if (material.bump_map != nullptr) {
        material.bump_map->cached_offset = kNoCachedTexel;
    }
}

// Materials of the model come first, then the extra_count entries of extra_materials; a zero count
// skips the second loop.
void reset_sampler_caches(Model& model, Material* extra_materials, int extra_count) {
    for (uint32_t i = 0; i < model.material_count; ++i) {
        reset_sampler_caches(model.materials[i]);
    }
    for (int i = 0; i < extra_count; ++i) {
        reset_sampler_caches(extra_materials[i]);
    }
}

Vec3 sample_colour_texture(TextureImage* image, double t, double s) {
    if (image == nullptr || image->pixels == nullptr || image->width == 0 || image->height == 0) {
        return {0.0, 0.0, 0.0};
    }
    // A shift of 0.5 puts texel centres at half-texel positions, so a coordinate exactly on a
    // centre gives that texel's own value.
    const TexelPosition p = locate(t, s, image->width, image->height, 0.5);
    const uint32_t stride = image->row_stride;
    // Four bytes per texel, rows row_stride bytes apart. The block's first texel fixes its other
    // three, so this one offset keys the cache.
    const uint32_t offset = p.iy * stride + p.ix * 4;
    // Only a new block rereads the four texels. Neighbouring samples in the same block reuse the
    // stored terms and cost three bilinear evaluations.
    if (offset != image->cached_offset) {
        image->cached_offset = offset;
        const uint8_t* k00 = image->pixels + offset;
        const uint8_t* k10 = image->pixels + p.iy * stride + p.nx * 4;
        const uint8_t* k01 = image->pixels + p.ny * stride + p.ix * 4;
        const uint8_t* k11 = image->pixels + p.ny * stride + p.nx * 4;
        for (int c = 0; c < 3; ++c) {
            const int byte = 2 - c; // texels are blue, green, red
            block_terms(k00[byte], k10[byte], k01[byte], k11[byte], image->cache[c]);
        }
    }
    return {bilinear(image->cache[0], p.ax, p.ay), bilinear(image->cache[1], p.ax, p.ay),
            bilinear(image->cache[2], p.ax, p.ay)};
}

// One byte per texel and rows exactly width bytes long, so no stride is used.
double sample_grey_map(GlossMap* map, double t, double s) {
    if (map == nullptr || map->pixels == nullptr || map->width == 0 || map->height == 0) {
        return 0.0;
    }
    const TexelPosition p = locate(t, s, map->width, map->height, 0.5);
    const uint32_t width = map->width;
    const uint32_t offset = p.iy * width + p.ix;
    if (offset != map->cached_offset) {
        map->cached_offset = offset;
        const uint8_t* px = map->pixels;
        block_terms(px[offset], px[p.iy * width + p.nx], px[p.ny * width + p.ix], px[p.ny * width + p.nx],
                    map->cache);
    }
    return bilinear(map->cache, p.ax, p.ay);
}

SlopeSample sample_slope_map(DudvMap* map, double t, double s) {
    if (map == nullptr || map->pixels == nullptr || map->width == 0 || map->height == 0) {
        return {0.0, 0.0};
    }
    // Shift 1 instead of 0.5 centres slope texels on whole-texel positions.
    const TexelPosition p = locate(t, s, map->width, map->height, 1.0);
    const uint32_t width = map->width;
    // Two signed bytes per texel, so offsets are twice the texel index.
    const uint32_t offset = 2 * (p.iy * width + p.ix);
    if (offset != map->cached_offset) {
        map->cached_offset = offset;
        const int8_t* k00 = map->pixels + offset;
        const int8_t* k10 = map->pixels + 2 * (p.iy * width + p.nx);
        const int8_t* k01 = map->pixels + 2 * (p.ny * width + p.ix);
        const int8_t* k11 = map->pixels + 2 * (p.ny * width + p.nx);
        for (int c = 0; c < 2; ++c) {
            block_terms(k00[c], k10[c], k01[c], k11[c], map->cache[c]);
        }
    }
    // Only the second slope is scaled by vertical_scale; the first is returned as interpolated.
    return {bilinear(map->cache[0], p.ax, p.ay), bilinear(map->cache[1], p.ax, p.ay) * map->vertical_scale};
}

SurfaceSample sample_surface(const FaceRasterRecord& record, double u, double v) {
    // Dereferences the triangle's material without a check, so it must be set.
    return sample_surface(record, *triangle_of(&record)->material, u, v);
}

SurfaceSample sample_surface(const FaceRasterRecord& record, const Material& material, double u, double v) {
    const Triangle& triangle = *triangle_of(&record);
    SurfaceSample out;

    double tmx = 0.0;
    double tmy = 0.0;
    // Coordinates are wrapped only when some map is on; with no maps they stay 0 and are not used.
    if (material.maps != 0) {
        tmx = wrap_texture_coordinate(u);
        tmy = wrap_texture_coordinate(v);
    }

    if ((material.maps & kMapTexture) != 0 && material.texture_map != nullptr) {
        const Vec3 c = sample_colour_texture(material.texture_map, tmx, tmy);
        out.red = c.x;
        out.green = c.y;
        out.blue = c.z;
        // An amount of exactly 1 skips the blend. Otherwise, for example, diffuse 100, amount 0.25
        // and texel 200 give 100 + 0.25 * 100 = 125.
        if (material.texture_amount != 1.0) {
            out.red = blend(material.diffuse[0], material.texture_amount, out.red);
            out.green = blend(material.diffuse[1], material.texture_amount, out.green);
            out.blue = blend(material.diffuse[2], material.texture_amount, out.blue);
        }
    } else {
        out.red = material.diffuse[0];
        out.green = material.diffuse[1];
        out.blue = material.diffuse[2];
    }

    if ((material.maps & kMapSpecular) != 0 && material.specular_map != nullptr) {
        const Vec3 c = sample_colour_texture(material.specular_map, tmx, tmy);
        // Specular texels are divided by 255 to match the 0 to 1 range of material.specular before
        // blending.
        out.r_specularity = c.x / 255.0;
        out.g_specularity = c.y / 255.0;
        out.b_specularity = c.z / 255.0;
        if (material.specular_amount != 1.0) {
            out.r_specularity = blend(material.specular[0], material.specular_amount, out.r_specularity);
            out.g_specularity = blend(material.specular[1], material.specular_amount, out.g_specularity);
            out.b_specularity = blend(material.specular[2], material.specular_amount, out.b_specularity);
        }
    } else {
        out.r_specularity = material.specular[0];
        out.g_specularity = material.specular[1];
        out.b_specularity = material.specular[2];
    }

    if ((material.maps & kMapShininess) != 0 && material.gloss_map != nullptr) {
        // The grey value is scaled to 0 to 1 as the glossiness constant it is blended with.
        out.glossiness = sample_grey_map(material.gloss_map, tmx, tmy) / 255.0;
        if (material.gloss_amount != 1.0) {
            out.glossiness = blend(material.glossiness, material.gloss_amount, out.glossiness);
        }
    } else {
        out.glossiness = material.glossiness;
    }

    // Texture alignment makes a triangle's corner frame coordinates equal its
    // texture coordinates, so the smoothing planes are evaluated at raw (u, v).
    const bool smoothed = triangle.smoothing_groups != 0 && triangle.normal_planes != nullptr;
    // A smoothed triangle interpolates its normal across the face from three planes; otherwise the
    // first frame row gives one flat normal.
    const Vec3 normal =
        smoothed ? planes_at(triangle.normal_planes->planes, u, v) : row_of(triangle.frame, 0);

    Vec3 n = normal;
    if ((material.maps & kMapBump) != 0 && material.bump_map != nullptr) {
        // Frames the material does not ask for are left without wing and back.
        Mat3 surfacedir{};
        Mat3 normalized_at_vertexes_surfacedir{};
        // The normal goes into both frames. Wing and back rows follow only for the frames the
        // material's flags ask for.
        set_row(surfacedir, 0, normal);
        set_row(normalized_at_vertexes_surfacedir, 0, normal);
        // Smoothed triangles take unnormalized spannings from their planes if present. Flat ones
        // copy frame rows 1 and 2.
        if (material.needs_unnormalized_spannings != 0) {
            if (smoothed) {
                const LateralSpannings* spannings =
                    triangle.normal_planes->unnormalized_at_vertexes_lateral_smoothing_spannings_p;
                if (spannings != nullptr) {
                    set_row(surfacedir, 1, planes_at(spannings->planes, u, v));
                    set_row(surfacedir, 2, planes_at(spannings->planes + 9, u, v));
                }
            } else {
                set_row(surfacedir, 1, row_of(triangle.frame, 1));
                set_row(surfacedir, 2, row_of(triangle.frame, 2));
            }
        }
        // Normalized spannings come from the smoothing planes or, for flat triangles, from
        // flat_spannings. If neither is present the rows stay zero.
        if (material.needs_normalized_spannings != 0) {
            if (smoothed) {
                const LateralSpannings* spannings =
                    triangle.normal_planes->normalized_at_vertexes_lateral_smoothing_spannings_p;
                if (spannings != nullptr) {
                    set_row(normalized_at_vertexes_surfacedir, 1, planes_at(spannings->planes, u, v));
                    set_row(normalized_at_vertexes_surfacedir, 2, planes_at(spannings->planes + 9, u, v));
                }
            } else if (triangle.flat_spannings != nullptr) {
                const FlatSpannings& f = *triangle.flat_spannings;
                set_row(normalized_at_vertexes_surfacedir, 1, {f.wing[0], f.wing[1], f.wing[2]});
                set_row(normalized_at_vertexes_surfacedir, 2, {f.back[0], f.back[1], f.back[2]});
            }
        }
        // bump_spannings_normalized picks the frame the slopes are applied through.
        const Mat3& frame =
            material.bump_spannings_normalized != 0 ? normalized_at_vertexes_surfacedir : surfacedir;
        const SlopeSample slope = sample_slope_map(material.bump_map, tmx, tmy);
        // The bumped normal is built from bump_strength and the two slopes through the chosen
        // frame's rows. It replaces the unbumped normal entirely.
        n = mul_mat3t_vec(material.bump_strength, slope.along, slope.across, frame);
    }

    // The craft's axes are the identity until the viewer first moves it.
    const Craft* craft = record.scene_link->craft;
    if (craft != nullptr) {
        // Applied to bumped and unbumped normals alike, before normalizing, so the result is in
        // the craft's current orientation.
        n = mul_mat3t_vec(n.x, n.y, n.z, craft->axes);
    }
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A surface without direction stays the zero vector instead of turning
    // into NaNs that would spoil every sum it is added to.
    if (length != 0.0) {
        n.x /= length;
        n.y /= length;
        n.z /= length;
    }
    out.normal = n;
    return out;
}
