/*
 * Holds the global camera and moves the chase camera as a small rigid body. A spring pulls it
 * toward a point fixed in the craft's axes, an alignment torque turns its axes toward the craft's,
 * and three aim angles are each driven toward where the craft is seen. The view is the body's axes
 * turned by the aims in the order horizontal, vertical, roll. Local angular velocity is carried
 * into the next step for damping.
 */
#include "converter/viewer/camera.h"

#include <cmath>

#include "converter/viewer/craft.h"

Camera cam;

namespace {

constexpr double kPi = 3.141592654;
constexpr double kTwoPi = 6.283185308;
constexpr double kHalfPi = 1.570796327;

// Wraps only once, so the input must lie within three half turns. For example, 4 becomes 4 -
// 6.283185308 = -2.283.
double wrap_half_turn(double a) {
    if (a > kPi) {
        a -= kTwoPi;
    } else if (a < -kPi) {
        a += kTwoPi;
    }
    return a;
}

double dot_row(const Mat3& m, int row, const Vec3& v) {
    return m.m[row][0] * v.x + m.m[row][1] * v.y + m.m[row][2] * v.z;
}

double dot_rows(const Mat3& a, int i, const Mat3& b, int j) {
    return a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2];
}

// The chase point: the offset (spherical in the craft's axes) added to the craft's position.
Vec3 chase_point_of(const Camera& cam, const Craft& craft) {
    const double h = cam.offset_horizontal;
    const double v = cam.offset_vertical;
    const double d = cam.offset_distance;
    // ox runs along forward, oy along lateral and oz along flatside. h = pi, v = 0, d = 5 gives
    // (-5, 0, 0), which is 5 units behind the craft.
    const double ox = d * std::cos(v) * std::cos(h);
    const double oy = d * std::cos(v) * std::sin(h);
    const double oz = d * std::sin(v);
    const Mat3& a = craft.axes;
    return {craft.position.x + ox * a.m[0][0] + oy * a.m[1][0] + oz * a.m[2][0],
            craft.position.y + ox * a.m[0][1] + oy * a.m[1][1] + oz * a.m[2][1],
            craft.position.z + ox * a.m[0][2] + oy * a.m[1][2] + oz * a.m[2][2]};
}

// The aim angles toward the craft as seen from the body (vertical negated:
// a positive vertical aim turns the view down).
void aim_toward_craft(const Camera& cam, const Craft& craft, double& hangle, double& vangle) {
    const Vec3 rel{craft.position.x - cam.body_position.x, craft.position.y - cam.body_position.y,
                   craft.position.z - cam.body_position.z};
    vector_angles(dot_row(cam.body_axes, 0, rel), dot_row(cam.body_axes, 1, rel), dot_row(cam.body_axes, 2, rel),
                  hangle, vangle);
    vangle = -vangle;
}

// Turns the view axes by one aim angle: 0 horizontal (about flatside),
// 1 vertical (about lateral), 2 roll (about forward).
void turn_view(Mat3& axes, int which, double a) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    double* f = axes.m[0];
    double* l = axes.m[1];
    double* u = axes.m[2];
    // The old components of column k are copied before any is written. Each turn changes two rows
    // and leaves the third as its axis.
    for (int k = 0; k < 3; ++k) {
        const double fk = f[k], lk = l[k], uk = u[k];
        if (which == 0) {
            f[k] = c * fk + s * lk;
            l[k] = -s * fk + c * lk;
        } else if (which == 1) {
            u[k] = s * fk + c * uk;
            f[k] = c * fk - s * uk;
        } else {
            u[k] = -s * lk + c * uk;
            l[k] = c * lk + s * uk;
        }
    }
}

void aim_view(Camera& cam) {
    cam.eye = cam.body_position;
    cam.view_axes = cam.body_axes;
    // The order matters: vertical turns about the lateral as already turned, and roll about the
    // twice-turned forward.
    for (int i = 0; i < 3; ++i) {
        turn_view(cam.view_axes, i, cam.aim[i]);
    }
}

} // namespace

void init_camera(Camera& c) {
    // Everything not set below is zero, including the chase offset, so the chase point starts on
    // the craft.
    c = Camera{};
    c.aim_inertia = 3.0;
    c.body_mass = 1.0;
    c.body_inertia = 3.0;
    c.aim_gain_horizontal = 80.0;
    c.aim_gain_vertical = 80.0;
    for (int i = 0; i < 3; ++i) {
        c.aim_damping[i] = 10.0;
        c.alignment_gain[i] = 4.0;
        c.alignment_damping[i] = 2.0;
    }
    c.position_spring = 1.5;
    c.position_damping = 1.0;
    c.fov = 0.7853981635;
    c.view_axes = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    c.body_axes = c.view_axes;
    c.chase_mode = 1;
}

double azimuth(double x, double y) {
    if (x == 0.0) {
        // (-1, -1) gives atan(1) + pi = 3.927, which wraps to -2.356. (-1, 0) gives exactly pi and
        // stays.
        return y >= 0.0 ? kHalfPi : -kHalfPi;
    }
    double a = std::atan(y / x);
    if (x < 0.0) {
        a += kPi;
    }
    return wrap_half_turn(a);
}

void vector_angles(double f, double l, double u, double& hangle, double& vangle) {
    const double hmagnitude = std::sqrt(f * f + l * l);
    hangle = azimuth(f, l);
    // hmagnitude is never negative, so vangle stays within -pi/2..pi/2. A zero vector gives +pi/2.
    vangle = azimuth(hmagnitude, u);
}

void chase_camera_step(Camera& cam, const Craft& craft, double dt) {
    // Aim error: where the craft is seen from the body, against the aim angles.
    double hangle, vangle;
    aim_toward_craft(cam, craft, hangle, vangle);
    // Keeping each aim within one turn keeps the difference within the three half turns that one
    // wrap can handle.
    cam.aim[0] = std::fmod(cam.aim[0], kTwoPi);
    cam.aim[1] = std::fmod(cam.aim[1], kTwoPi);
    const double dcthangle = wrap_half_turn(hangle - cam.aim[0]);
    const double dctvangle = wrap_half_turn(vangle - cam.aim[1]);
    // The error times its own size keeps its sign but grows quadratically: with gain 80, 0.1 rad
    // gives 0.8 and 0.5 rad gives 20. Roll gets only damping.
    cam.aim_torque[0] += dcthangle * std::fabs(dcthangle) * cam.aim_gain_horizontal;
    cam.aim_torque[1] += dctvangle * std::fabs(dctvangle) * cam.aim_gain_vertical;
    for (int i = 0; i < 3; ++i) {
        cam.aim_torque[i] -= cam.aim_damping[i] * cam.aim_velocity[i];
    }

    // Position spring toward the chase point, damped by the body's velocity.
    cam.chase_point = chase_point_of(cam, craft);
    // With spring 1.5 and damping 1, a point 2 ahead and a velocity of 1 give a force of 3 - 1 = 2
    // per axis.
    cam.body_force = {(cam.chase_point.x - cam.body_position.x) * cam.position_spring,
                      (cam.chase_point.y - cam.body_position.y) * cam.position_spring,
                      (cam.chase_point.z - cam.body_position.z) * cam.position_spring};
    cam.body_force.x -= cam.body_velocity.x * cam.position_damping;
    cam.body_force.y -= cam.body_velocity.y * cam.position_damping;
    cam.body_force.z -= cam.body_velocity.z * cam.position_damping;

    // Alignment torque turning the body's axes toward the craft's, damped
    // with the body-axes angular velocity of the previous step.
    const Mat3& b = cam.body_axes;
    const Mat3& k = craft.axes;
    double A[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // A[i][j] is the cosine between body axis i and craft axis j. Each torque term uses
            // off-diagonal cosines, which are zero once the axes agree.
            A[i][j] = dot_rows(b, i, k, j);
        }
    }
    const double* g = cam.alignment_gain;
    const double* d = cam.alignment_damping;
    double* t = cam.body_torque_local; // flatside, lateral, forward
    const double* w = cam.body_angular_velocity_local;
    t[0] += g[0] * A[1][0] - g[1] * A[0][1];
    t[1] += g[2] * A[0][2] - g[0] * A[2][0];
    t[2] += g[1] * A[2][1] - g[2] * A[1][2];
    t[0] -= d[0] * w[0];
    t[1] -= d[1] * w[1];
    t[2] -= d[2] * w[2];

    integrate_motion(dt, cam.body_mass, cam.body_force, cam.body_velocity, cam.body_step, cam.body_position);
    cam.body_force = {0, 0, 0};

    // The local order flatside, lateral, forward reverses the rows forward, lateral, flatside, so
    // t[2] pairs with row 0. b still holds the axes from before the rotation.
    for (int a = 0; a < 3; ++a) {
        (&cam.body_torque.x)[a] = t[2] * b.m[0][a] + t[1] * b.m[1][a] + t[0] * b.m[2][a];
    }
    integrate_rotation(dt, cam.body_inertia, cam.body_torque, cam.body_angular_velocity, cam.body_angular_step,
                       cam.body_axes);
    const Vec3& omega = cam.body_angular_velocity;
    // Read on the rotated axes in the same reversed order, for the next step's damping.
    cam.body_angular_velocity_local[0] = dot_row(cam.body_axes, 2, omega);
    cam.body_angular_velocity_local[1] = dot_row(cam.body_axes, 1, omega);
    cam.body_angular_velocity_local[2] = dot_row(cam.body_axes, 0, omega);
    t[0] = t[1] = t[2] = 0.0;

    // The view: the body's frame turned by the aim angles, each integrated in turn.
    cam.eye = cam.body_position;
    cam.view_axes = cam.body_axes;
    // Each aim is integrated and then applied at once, so the view shows this step's aims.
    for (int i = 0; i < 3; ++i) {
        integrate_axis(dt, cam.aim_inertia, cam.aim_torque[i], cam.aim_velocity[i], cam.aim_step[i], &cam.aim[i]);
        turn_view(cam.view_axes, i, cam.aim[i]);
    }
    cam.aim_torque[0] = cam.aim_torque[1] = cam.aim_torque[2] = 0.0;
}

void cockpit_view(Camera& cam, const Craft& craft) {
    cam.eye = craft.position;
    cam.view_axes = craft.axes;
}

void place_chase_camera(Camera& cam, const Craft& craft) {
    // The axes are set first because aim_toward_craft measures in them. With aim[1] negated,
    // aim_view turns forward straight at the craft.
    cam.body_axes = craft.axes;
    cam.body_position = chase_point_of(cam, craft);
    cam.chase_point = cam.body_position;
    cam.body_velocity = {0, 0, 0};
    double hangle, vangle;
    aim_toward_craft(cam, craft, hangle, vangle);
    cam.aim[0] = hangle;
    cam.aim[1] = vangle;
    cam.aim[2] = 0.0;
    aim_view(cam);
}
