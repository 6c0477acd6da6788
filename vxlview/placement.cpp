#include "vxlview/placement.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

Affine affine_identity() {
    Affine a{};
    for (int i = 0; i < 3; ++i)
        a.m[i][i] = 1.0;
    return a;
}

Affine affine_multiply(const Affine& a, const Affine& b) {
    Affine r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double v = j == 3 ? a.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k)
                v += a.m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    }
    return r;
}

Point3 affine_apply(const Affine& a, Point3 p) {
    const Point3 t = affine_turn(a, p);
    return {t.x + a.m[0][3], t.y + a.m[1][3], t.z + a.m[2][3]};
}

Point3 affine_turn(const Affine& a, Point3 v) {
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

Affine section_to_unit(const VxlSection& s, const float* hva) {
    // The tailer's bounds span the section's box: index i of an axis of n
    // cells sits at min + i * (max - min) / n.
    Affine box{};
    const uint8_t sizes[3] = {s.size_x, s.size_y, s.size_z};
    for (int i = 0; i < 3; ++i) {
        const double n = sizes[i] > 0 ? sizes[i] : 1;
        box.m[i][i] = (static_cast<double>(s.max_bounds[i]) - s.min_bounds[i]) / n;
        box.m[i][3] = s.min_bounds[i];
    }
    return affine_multiply(section_frame(s, hva), box);
}

Affine section_frame(const VxlSection& s, const float* hva) {
    if (hva == nullptr) return affine_identity();
    // The HVA translation is in the section's own units: the tailer's scale
    // (1/12 in files the games ship) turns it into voxel units.
    Affine frame{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            frame.m[i][j] = hva[i * 4 + j];
        frame.m[i][3] = static_cast<double>(hva[i * 4 + 3]) * s.scale;
    }
    return frame;
}

Affine unit_to_world(int facing) {
    // Facing 0 turns the unit's forward axis (x) to north, world y.
    const double angle = kPi / 2 + 2 * kPi * facing / kFacingSteps;
    const double c = std::cos(angle), s = std::sin(angle);
    Affine a{};
    a.m[0][0] = c;
    a.m[0][1] = -s;
    a.m[1][0] = s;
    a.m[1][1] = c;
    a.m[2][2] = 1;
    return a;
}

Affine world_to_view(double scale, double origin_x, double origin_y) {
    // An orthographic camera looking north and down at the view elevation:
    // up the screen is world y foreshortened plus z; depth grows towards the
    // viewer (south and up).
    const double e = kViewElevationDegrees * kPi / 180;
    const double se = std::sin(e), ce = std::cos(e);
    Affine a{};
    a.m[0][0] = scale;
    a.m[0][3] = origin_x;
    a.m[1][1] = -scale * se;
    a.m[1][2] = -scale * ce;
    a.m[1][3] = origin_y;
    a.m[2][1] = -ce;
    a.m[2][2] = se;
    return a;
}
