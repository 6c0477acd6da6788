/*
 * Shades one surface hit. shade_point mirrors vm's beam direction about the normal in place and
 * gets the Fresnel reflectivity toward the viewer. For each light it adds diffuse light when the
 * light faces the surface, and specular light when the light lies on the reflected beam's side: a
 * sharp glare when g is 1, otherwise glossy_highlight on the angles. The result mixes diffuse and
 * specular by reflectivity, and every reflectance lookup shares the caller's cache.
 */
#include "converter/viewer/lighting.h"

#include <cmath>

#include "converter/viewer/raster.h"
#include "converter/viewer/scene.h"

namespace {

// acos of a cosine that rounding may have pushed a hair outside [-1, 1].
double angle_of(double cosine) {
    return std::acos(cosine > 1.0 ? 1.0 : cosine < -1.0 ? -1.0 : cosine);
}

} // namespace

bool glossy_highlight(double L, double A, double B, double radius, double g, double beam_cos_Ai_fabs,
                      double& specular_grade) {
    // The reflected beam placed relative to the light in a flat plane of angles.
    const double circle_center_y = (L + (A * A - B * B) / L) * 0.5;
    // No real square root (also a NaN from a zero L): no highlight.
    if (!(A * A >= circle_center_y * circle_center_y)) {
        return false;
    }
    // Take the light at the origin and the normal at (0, L). The reflected beam is then the point
    // at distance A from the light and B from the normal, which follows from x² + y² = A² and (y -
    // L)² + x² = B².
    const double circle_center_x = std::sqrt(A * A - circle_center_y * circle_center_y);
    radius *= 0.3;
    // Lobe widths: g 0.8 gives wx 0.1 and ix 10. wy is narrowed further by the incidence cosine.
    const double wx = 0.5 - g * 0.5;
    const double wy = wx * beam_cos_Ai_fabs;
    const double ix = 1.0 / wx;
    const double iy = 1.0 / wy;
    const double cutoff = highlight_table.cutoff;
    // There is no highlight when the disc's nearest edge lies beyond the table's cutoff on either
    // axis, in lobe units.
    if ((circle_center_x - radius) * iy > cutoff || (std::fabs(circle_center_y) - radius) * ix > cutoff) {
        return false;
    }
    // The disc sampled on a 4 x 4 grid in lobe units.
    const double step_x = (radius * 2.0 / 4.0) * iy;
    const double step_y = (radius * 2.0 / 4.0) * ix;
    double sum = 0.0;
    // Starting 1.5 steps back puts the four samples at -1.5, -0.5, 0.5 and 1.5 steps around the
    // disc centre.
    double sy = circle_center_y * ix - 1.5 * step_y;
    for (int row = 0; row < 4; ++row) {
        double sx = circle_center_x * iy - 1.5 * step_x;
        for (int column = 0; column < 4; ++column) {
            const double input_sq = sy * sy + sx * sx;
            sum += highlight_lookup(highlight_table, input_sq);
            sx += step_x;
        }
        sy += step_y;
    }
    specular_grade = sum * step_x * step_y * 0.00003;
    return true;
}

PointShade shade_point(const Light* lights, int light_count, const Vec3& p, const Vec3& N, ViewState& vm,
                       const double diffuse[3], const double specularity[3], double g, ReflectanceCache& cache) {
    // d is a reference, so the reflection d - 2(d·N)N changes vm's beam direction itself.
    Vec3& d = vm.beam_direction;
    const double dn = d.x * N.x + d.y * N.y + d.z * N.z;
    d.x -= 2.0 * dn * N.x;
    d.y -= 2.0 * dn * N.y;
    d.z -= 2.0 * dn * N.z;
    vm.beam_origin = p;
    const double inverse_length = vm.inverse_length;
    const double beam_cos_Ai_fabs = std::fabs(dn * inverse_length);
    // g 1 keeps the cosine and g 0 always gives 0.5. Example: cosine 0.9 and g 0.5 give 0.7.
    const double mitigated_fresnel_input = (beam_cos_Ai_fabs - 0.5) * g + 0.5;
    double reflectivity_final[3];
    for (int c = 0; c < 3; ++c) {
        reflectivity_final[c] = reflectance_lookup(reflectance_grid, cache, mitigated_fresnel_input, specularity[c]);
    }

    double D[3] = {0, 0, 0};
    double S[3] = {0, 0, 0};
    for (int i = 0; i < light_count; ++i) {
        const Light& light = lights[i];
        const Vec3 l{light.position.x - p.x, light.position.y - p.y, light.position.z - p.z};
        const double q = l.x * l.x + l.y * l.y + l.z * l.z;
        if (q == 0.0) {
            continue;
        }
        const double inv2 = 1.0 / q;
        const double invd = std::sqrt(inv2);
        const double ln = l.x * N.x + l.y * N.y + l.z * N.z;
        const double lr = (l.x * d.x + l.y * d.y + l.z * d.z) * inverse_length;
        const double cosl = ln * invd;
        if (ln > 0.0) {
            const double input = (cosl - 0.5) * g + 0.5;
            // Lambert's cosine over the squared distance; only the share 1 minus the Fresnel
            // reflectance is diffused.
            const double f = cosl * inv2;
            for (int c = 0; c < 3; ++c) {
                const double light_reflectiveness = reflectance_lookup(reflectance_grid, cache, input, specularity[c]);
                D[c] += (1.0 - light_reflectiveness) * f * light.intensity[c];
            }
        }
        if (lr > 0.0) {
            double specular_grade = 0.0;
            bool highlight;
            if (g == 1.0) {
                // A light on the line of the turned beam would divide by
                // zero (and rounding can leave a hair below it): no glare.
                const double off_line = q - lr * lr;
                highlight = off_line > 0.0;
                if (highlight) {
                    specular_grade = (25.0 / off_line) * lr * invd;
                }
            } else {
                const double angle_between_light_and_normal = angle_of(cosl);
                const double angle_between_light_and_reflected_beam = angle_of(lr * invd);
                const double angle_between_normal_and_reflected_beam = angle_of(-dn * inverse_length);
                // The light's apparent disc shrinks with distance, as 2500 times the inverse
                // distance.
                const double radius = invd * 2500.0;
                highlight = glossy_highlight(angle_between_light_and_normal, angle_between_light_and_reflected_beam,
                                             angle_between_normal_and_reflected_beam, radius, g, beam_cos_Ai_fabs,
                                             specular_grade);
            }
            if (highlight) {
                for (int c = 0; c < 3; ++c) {
                    S[c] += specular_grade * light.intensity[c];
                }
            }
        }
    }

    PointShade out;
    double pickup[3];
    for (int c = 0; c < 3; ++c) {
        const double base = D[c] * diffuse[c];
        // Reflectivity 0 leaves the diffused base and 1 leaves only the specular light; values
        // between mix linearly.
        pickup[c] = base + (S[c] - base) * reflectivity_final[c];
    }
    out.r_reflectivity_final = reflectivity_final[0];
    out.g_reflectivity_final = reflectivity_final[1];
    out.b_reflectivity_final = reflectivity_final[2];
    out.r_pickup = pickup[0];
    out.g_pickup = pickup[1];
    out.b_pickup = pickup[2];
    return out;
}
