// What a beam picks up where it meets a surface: diffuse light from the five
// lights with inverse-square fall-off, a specular term (a sharp glare on
// mirrors, a soft Gaussian highlight on glossy surfaces), and how much of the
// beam goes on as a reflection. Fresnel reflectance from the reflectance grid
// splits each light between diffuse and specular and gives the reflectivity
// toward the viewer; glossiness flattens the Fresnel curve and widens the
// highlight. Colours are 0..255, specularity and reflectivity 0..1.
#pragma once

#include "converter/driver/vector_math.h"
#include "converter/viewer/shading_tables.h"

struct Light;
struct ViewState;

struct PointShade {
    double r_reflectivity_final, g_reflectivity_final, b_reflectivity_final;
    double r_pickup, g_pickup, b_pickup;
};

// Shades hit point p with unit normal N. Turns vm's beam direction into its
// mirror direction (same length) and moves the beam origin to p. diffuse is
// red, green, blue; specularity likewise.
PointShade shade_point(const Light* lights, int light_count, const Vec3& p, const Vec3& N, ViewState& vm,
                       const double diffuse[3], const double specularity[3], double glossiness,
                       ReflectanceCache& cache);

// The Gaussian lobe around the mirror direction spread over the light's
// apparent disc (angles in radians, radius the disc's angular size before
// its 0.3 scale). False when there is no highlight; otherwise grade is set.
bool glossy_highlight(double angle_between_light_and_normal, double angle_between_light_and_reflected_beam,
                      double angle_between_normal_and_reflected_beam, double radius, double glossiness,
                      double beam_cos_Ai_fabs, double& specular_grade);
