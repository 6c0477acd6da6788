#include "converter/import/fresnel.h"

#include <cmath>

double fresnel_reflectance(double x, double q) {
    // At exactly head-on incidence both angles are 0 and the quotients below
    // are 0 / 0; just off it they tend to the head-on value ((1 - q) / (1 + q))^2.
    if (x > 0.999999) {
        x = 0.999999;
    }
    const double s_i = std::sqrt(1.0 - x * x);
    const double a = std::asin(s_i);
    const double b = std::asin(s_i * q);
    const double s = std::sin(a - b) / std::sin(a + b);
    const double t = std::tan(a - b) / std::tan(a + b);
    return (s * s + t * t) * 0.5;
}
