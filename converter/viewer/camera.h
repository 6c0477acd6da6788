// The view: the camera record `cam`, the chase camera that follows the craft
// as a second small rigid body on springs and keeps turning its view toward
// it, and the cockpit view.
//
// Every frame of axes is three unit rows forward, lateral, flatside in the
// parent's coordinates. Screen right is the negative lateral direction and
// screen up the flatside direction.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"

struct Craft;

struct Camera {
    double aim_inertia;
    double body_mass;
    double body_inertia;
    double aim_gain_horizontal, aim_gain_vertical;
    double aim_damping[3];        // horizontal, vertical, roll
    double alignment_gain[3];     // g0, g1, g2: one per craft axis
    double alignment_damping[3];  // d0, d1, d2: about flatside, lateral, forward
    double position_spring;       // toward the chase point
    double position_damping;      // of the body velocity
    // Where the chase point sits relative to the craft (spherical, craft axes).
    double offset_horizontal, offset_vertical, offset_distance;
    Vec3 chase_point;
    double tan_fov;      // tan(fov), per frame
    double fov;          // horizontal half angle, radians
    double vertical_fov; // atan(tan(fov) x 0.75), per frame
    Vec3 eye;            // where the view is rendered from
    double aim[3];           // horizontal, vertical, roll: the view's turn against the body
    double aim_step[3];
    double aim_velocity[3];
    double aim_torque[3];    // gathered during a step, cleared after it
    Mat3 view_axes;          // world
    Vec3 body_position, body_step, body_velocity, body_force;
    Vec3 body_angular_step, body_angular_velocity, body_torque; // world
    double body_angular_velocity_local[3]; // flatside, lateral, forward
    double body_torque_local[3];           // flatside, lateral, forward
    Mat3 body_axes;
    uint8_t chase_mode; // 1 chase, 0 cockpit
};

extern Camera cam;

// Defaults: chase mode at the origin with identity axes, offset 0, field of
// view 0.7853981635.
void init_camera(Camera& cam);

// Azimuth of (x, y): +-1.570796327 on the y axis, else atan(y / x), half a
// turn added for x < 0, wrapped once into [-pi, pi].
double azimuth(double x, double y);

// Horizontal and vertical angles of a vector (f, l, u): hangle is the
// azimuth of (f, l), vangle the azimuth of (sqrt(f^2 + l^2), u).
void vector_angles(double f, double l, double u, double& hangle, double& vangle);

// One step of the chase camera (while chase mode is on).
void chase_camera_step(Camera& cam, const Craft& craft, double dt);

// Cockpit view (while chase mode is off, after the physics step): the eye at
// the craft's position, looking along its axes.
void cockpit_view(Camera& cam, const Craft& craft);

// Puts the camera body at rest on its chase point with its view aimed at the
// craft, so that a still picture needs no settling. Used by tools.
void place_chase_camera(Camera& cam, const Craft& craft);
