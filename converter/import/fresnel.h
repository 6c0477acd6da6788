// The share of light a surface reflects for a given angle of incidence and
// ratio of refraction indices. The viewer's reflectance grid is filled with
// it at start-up, and that grid drives every reflective highlight.
#pragma once

// Unpolarised Fresnel reflectance with Snell's law sin B = q sin A, for the
// incidence cosine x (0 grazing, 1 head-on) and the index ratio q (outer over
// inner medium, 0 to 1). x is held below 1 so head-on never divides by zero;
// q = 0 gives 1 at every angle and q = 1 gives 0.
double fresnel_reflectance(double x, double q);
