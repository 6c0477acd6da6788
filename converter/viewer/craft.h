// The craft that carries the model in the viewer: a rigid body with one mass,
// one moment of inertia, jets that push it and fins that brake it against the
// air. No gravity. Its axes also turn the sampled surface normals, so until
// the first physics step they must stay the identity (the voxel compiler
// samples the model in its own axes).
//
// Axes: forward (x), lateral (y), flatside (z); torques about them are roll,
// pitch and yaw.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"

struct SceneLink;

constexpr int kControlFinCount = 6;    // elevator 0-1, rudder 2-3, aileron 4-5
constexpr int kBodyGridFinCount = 192; // three grids of 8 x 8
constexpr int kCraftFinCapacity = kControlFinCount + kBodyGridFinCount;
constexpr int kCraftJetCount = 14;

// One record type for fins and jets; position and direction in craft axes.
// Fins: position finxpo/finypo/finzpo, direction findiro (the fin's normal),
// coefficient finfrictcoe. Jets: jetxpo/jetypo/jetzpo, jetdiro (thrust
// direction), coefficient jetmaxthrustf, activation jetactivation.
struct ForcePoint {
    double xpo, ypo, zpo;
    double diro[3];     // unit
    double force;       // computed each step
    double coefficient; // finfrictcoe or jetmaxthrustf
    double activation;  // jets only, -1..1, set by the controls
};

struct Craft {
    double mass;
    double inertia; // the same about all three axes
    double frontal_drag_total, side_drag_total, top_drag_total;
    // Extents of the three body grids of fins (add_body_grids).
    double frontal_lateral_min, frontal_lateral_max;
    double frontal_flatside_min, frontal_flatside_max;
    double side_forward_min, side_forward_max;
    double side_flatside_min, side_flatside_max;
    double top_forward_min, top_forward_max;
    double top_lateral_min, top_lateral_max;
    uint16_t fin_count, jet_count;
    double elevator, rudder, aileron;      // radians
    double strafe, lift, yaw, pitch, roll; // control inputs, -1..1
    ForcePoint fins[kCraftFinCapacity];
    ForcePoint jets[kCraftJetCount];
    // World coordinates.
    Vec3 position, step, velocity, force;
    Vec3 angular_step, angular_velocity, torque;
    // Angular velocity in craft axes, stored as (flatside, lateral, forward).
    double craft_angular_velocity[3];
    Mat3 axes; // rows forward, lateral, flatside, in world coordinates
    // Camera axes and position in craft coordinates, set each frame by the renderer.
    Mat3 ctdiro;
    Vec3 ctpo;
    SceneLink* scene_link;
};

// Every field takes its start value, the axes are the identity, then the body
// grids are added (198 fins).
void init_craft(Craft& craft);

// Appends the frontal, side and top grids of 8 x 8 fins after the current fins.
// Does nothing when the fin array has no room for them.
void add_body_grids(Craft& craft);

// Integration shared with the chase camera: v' = F / m * dt + v; the step is
// the trapezoid dt * (v + v') / 2, added to the position when one is given.
void integrate_axis(double dt, double mass, double force, double& velocity, double& step, double* position);

// Turns the rows of the frame by the angle vector theta (axis theta / |theta|,
// angle |theta|). A zero vector leaves the frame alone.
void turn_frame(Mat3& frame, const Vec3& theta);

// The same for a body: its three axes of motion, moving the position, and its
// three axes of rotation, turning its frame by the angle step.
void integrate_motion(double dt, double mass, const Vec3& force, Vec3& velocity, Vec3& step, Vec3& position);
void integrate_rotation(double dt, double inertia, const Vec3& torque, Vec3& angular_velocity, Vec3& angular_step,
                        Mat3& frame);

// One physics step; atmoscoe is the air density factor (1.0 in the viewer).
void craft_step(double atmoscoe, double dt, Craft& craft);
