/*
 * Builds the craft and advances it one physics step at a time. init_craft zeroes the record, sets
 * mass, inertia and drag extents, places six control fins and 14 jets in craft axes, and appends
 * the 192 body-grid fins. craft_step projects world velocities onto the rows of craft.axes and
 * turns each fin's normal velocity into quadratic drag and each jet's activation into thrust. It
 * sums forces and torques in craft axes, maps them to world axes and integrates, which also turns
 * craft.axes for the next step.
 */
#include "converter/viewer/craft.h"

#include <cmath>
#include <cstring>

namespace {

// Each jet's coefficient; craft_step computes force as activation times this, so full activation
// gives 106000.
constexpr double kMaxThrust = 106000.0;
constexpr double kControlFinCoefficient = 50.0;

void set_point(ForcePoint& p, double x, double y, double z, double dx, double dy, double dz,
               double coefficient) {
    p.xpo = x;
    p.ypo = y;
    p.zpo = z;
    p.diro[0] = dx;
    p.diro[1] = dy;
    p.diro[2] = dz;
    p.force = 0.0;
    p.coefficient = coefficient;
    p.activation = 0.0;
}

// Centre of cell k of eight between lo and hi.
double grid_centre(int k, double lo, double hi) {
    // Example: lo -3 and hi 3 give cells of 0.75, so k 0 is -2.625 and k 7 is 2.625.
    return lo + (k + 0.5) * (hi - lo) / 8.0;
}

double dot(const double* a, const Vec3& b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// Force components along the craft axes and torques about them, summed over every fin and jet in
// one step.
struct Sums {
    double forwardf, lateralf, flatsidef;
    double yawf, pitchf, rollf;
};

void add_point_force(const ForcePoint& p, Sums& s) {
    const double fx = p.force * p.diro[0];
    const double fy = p.force * p.diro[1];
    const double fz = p.force * p.diro[2];
    s.forwardf += fx;
    s.lateralf += fy;
    s.flatsidef += fz;
    // Components of r x F, with r the point's position: about flatside (yaw), lateral (pitch) and
    // forward (roll).
    s.yawf += p.xpo * fy - p.ypo * fx;
    s.pitchf += p.zpo * fx - p.xpo * fz;
    s.rollf += p.ypo * fz - p.zpo * fy;
}

} // namespace

void init_craft(Craft& craft) {
    // Every field not set below starts as zero bytes, including position, velocities, control
    // inputs and counts.
    std::memset(&craft, 0, sizeof craft);
    craft.mass = 20411.0;
    craft.inertia = 70000.0;
    craft.frontal_drag_total = 0.389773053;
    craft.side_drag_total = 750.0;
    craft.top_drag_total = 1500.0;
    craft.frontal_lateral_min = -3.0;
    craft.frontal_lateral_max = 3.0;
    craft.frontal_flatside_min = -0.2;
    craft.frontal_flatside_max = 0.2;
    craft.side_forward_min = -3.0;
    craft.side_forward_max = 3.0;
    craft.side_flatside_min = -0.2;
    craft.side_flatside_max = 0.2;
    craft.top_forward_min = -3.0;
    craft.top_forward_max = 3.0;
    craft.top_lateral_min = -3.0;
    craft.top_lateral_max = 3.0;

    // fin_count must be 6 here because add_body_grids appends at fin_count.
    craft.fin_count = kControlFinCount;
    ForcePoint* f = craft.fins;
    const double c = kControlFinCoefficient;
    set_point(f[0], -8, 0, 0, 0, 0, 1, c); // elevator
    set_point(f[1], -8, 0, 0, 0, 0, 1, c);
    set_point(f[2], -8, 0, 0, 0, 1, 0, c); // rudder
    set_point(f[3], -8, 0, 0, 0, 1, 0, c);
    set_point(f[4], 0, 5, 0, 0, 0, 1, c); // aileron
    set_point(f[5], 0, -5, 0, 0, 0, 1, c);

    craft.jet_count = kCraftJetCount;
    ForcePoint* j = craft.jets;
    const double t = kMaxThrust;
    // Jets 0 to 3 thrust along lateral at x ±9. Jets 4 to 11 thrust along flatside at x ±9 or y
    // ±6. Jets 12 and 13 thrust forward.
    set_point(j[0], 9, -1, 0, 0, 1, 0, t);
    set_point(j[1], -9, 1, 0, 0, -1, 0, t);
    set_point(j[2], 9, 1, 0, 0, -1, 0, t);
    set_point(j[3], -9, -1, 0, 0, 1, 0, t);
    set_point(j[4], 9, 0, 1, 0, 0, -1, t);
    set_point(j[5], -9, 0, -1, 0, 0, 1, t);
    set_point(j[6], 9, 0, -1, 0, 0, 1, t);
    set_point(j[7], -9, 0, 1, 0, 0, -1, t);
    set_point(j[8], 0, -6, 1, 0, 0, -1, t);
    set_point(j[9], 0, 6, -1, 0, 0, 1, t);
    set_point(j[10], 0, -6, -1, 0, 0, 1, t);
    set_point(j[11], 0, 6, 1, 0, 0, -1, t);
    set_point(j[12], -8.1542, 0.637, 0, 1, 0, 0, t);
    set_point(j[13], -8.1542, -0.637, 0, 1, 0, 0, t);

    craft.axes = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    craft.ctdiro = craft.axes;
    // Leaves fin_count at 198.
    add_body_grids(craft);
}

void add_body_grids(Craft& craft) {
    const int n = craft.fin_count;
    if (n + kBodyGridFinCount > kCraftFinCapacity) {
        return; // the fin array is fixed; a second call must not run past it
    }
    // Each grid's drag total is split evenly over its 64 fins; the side grid's 750 gives 11.71875
    // per fin.
    const double frontal = craft.frontal_drag_total / 64.0;
    const double side = craft.side_drag_total / 64.0;
    const double top = craft.top_drag_total / 64.0;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Cell k goes to the same slot in each grid. Frontal is at n + k in the x = 0 plane
            // with a forward normal. Side is at n + 64 + k in y = 0 with a lateral normal. Top is
            // at n + 128 + k in z = 0 with a flatside normal.
            const int k = 8 * i + j;
            set_point(
                craft.fins[n + k], 0, grid_centre(i, craft.frontal_lateral_min, craft.frontal_lateral_max),
                grid_centre(j, craft.frontal_flatside_min, craft.frontal_flatside_max), 1, 0, 0, frontal);
            set_point(craft.fins[n + 64 + k], grid_centre(i, craft.side_forward_min, craft.side_forward_max),
                      0, grid_centre(j, craft.side_flatside_min, craft.side_flatside_max), 0, 1, 0, side);
            set_point(craft.fins[n + 128 + k], grid_centre(i, craft.top_forward_min, craft.top_forward_max),
                      grid_centre(j, craft.top_lateral_min, craft.top_lateral_max), 0, 0, 0, 1, top);
        }
    }
    craft.fin_count = static_cast<uint16_t>(n + kBodyGridFinCount);
}

void integrate_axis(double dt, double mass, double force, double& velocity, double& step, double* position) {
    // Example: force 10, mass 2, dt 0.1 and velocity 1 give next 1.5 and step 0.1 * 2.5 * 0.5 =
    // 0.125.
    const double next = force / mass * dt + velocity;
    step = dt * (velocity + next) * 0.5;
    if (position != nullptr) {
        *position += step;
    }
    velocity = next;
}

void integrate_motion(double dt, double mass, const Vec3& force, Vec3& velocity, Vec3& step, Vec3& position) {
    integrate_axis(dt, mass, force.x, velocity.x, step.x, &position.x);
    integrate_axis(dt, mass, force.y, velocity.y, step.y, &position.y);
    integrate_axis(dt, mass, force.z, velocity.z, step.z, &position.z);
}

void integrate_rotation(double dt, double inertia, const Vec3& torque, Vec3& angular_velocity, Vec3& angular_step,
                        Mat3& frame) {
    // Rotation has no position; the angle step goes to turn_frame instead.
    integrate_axis(dt, inertia, torque.x, angular_velocity.x, angular_step.x, nullptr);
    integrate_axis(dt, inertia, torque.y, angular_velocity.y, angular_step.y, nullptr);
    integrate_axis(dt, inertia, torque.z, angular_velocity.z, angular_step.z, nullptr);
    turn_frame(frame, angular_step);
}

void turn_frame(Mat3& frame, const Vec3& theta) {
    const double angle = std::sqrt(theta.x * theta.x + theta.y * theta.y + theta.z * theta.z);
    // This also keeps the divisions below from a zero length.
    if (angle == 0.0) {
        return;
    }
    Mat3 around{};
    around.m[0][0] = theta.x / angle;
    around.m[0][1] = theta.y / angle;
    around.m[0][2] = theta.z / angle;
    // Row 0 of around is the unit axis. frame_from_normal is given it, and the loop uses rows 1
    // and 2 as the two directions across it.
    frame_from_normal(around);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double* n = around.m[0];
    const double* t1 = around.m[1];
    const double* t2 = around.m[2];
    for (auto& r : frame.m) {
        // Each row is split into its part along the axis, which is kept, and its parts along t1
        // and t2, which are turned by the angle and reassembled.
        const double k0 = r[0] * n[0] + r[1] * n[1] + r[2] * n[2];
        const double k1 = r[0] * t1[0] + r[1] * t1[1] + r[2] * t1[2];
        const double k2 = r[0] * t2[0] + r[1] * t2[1] + r[2] * t2[2];
        const double k1t = c * k1 - s * k2;
        const double k2t = s * k1 + c * k2;
        for (int a = 0; a < 3; ++a) {
            r[a] = k0 * n[a] + k1t * t1[a] + k2t * t2[a];
        }
    }
}

void craft_step(double atmoscoe, double dt, Craft& craft) {
    Sums s{};
    const double* forward = craft.axes.m[0];
    const double* lateral = craft.axes.m[1];
    const double* flatside = craft.axes.m[2];

    // Projecting world vectors onto the rows of craft.axes gives velocity and angular velocity in
    // craft axes.
    const double forwardv = dot(forward, craft.velocity);
    const double lateralv = dot(lateral, craft.velocity);
    const double flatsidev = dot(flatside, craft.velocity);

    const double wx = dot(forward, craft.angular_velocity);
    const double wy = dot(lateral, craft.angular_velocity);
    const double wz = dot(flatside, craft.angular_velocity);
    craft.craft_angular_velocity[0] = wz;
    craft.craft_angular_velocity[1] = wy;
    craft.craft_angular_velocity[2] = wx;

    for (int i = 0; i < craft.fin_count; ++i) {
        ForcePoint& f = craft.fins[i];
        // Velocity of the fin's point: w x r plus the body's velocity.
        const double px = wy * f.zpo - wz * f.ypo + forwardv;
        const double py = wz * f.xpo - wx * f.zpo + lateralv;
        const double pz = wx * f.ypo - wy * f.xpo + flatsidev;
        // Drag is quadratic and opposes the normal velocity, with its sign kept by vn * |vn|.
        // Example: vn 2, coefficient 50 and atmoscoe 1 give force -200 along the normal.
        const double vn = px * f.diro[0] + py * f.diro[1] + pz * f.diro[2];
        f.force = -atmoscoe * f.coefficient * vn * std::fabs(vn);
    }
    for (int i = 0; i < craft.fin_count; ++i) {
        if (craft.fins[i].force != 0.0) {
            add_point_force(craft.fins[i], s);
        }
    }
    for (int i = 0; i < craft.jet_count; ++i) {
        ForcePoint& j = craft.jets[i];
        // A negative activation gives a negative force, which reverses the thrust along diro.
        j.force = j.activation != 0.0 ? j.activation * j.coefficient : 0.0;
    }
    for (int i = 0; i < craft.jet_count; ++i) {
        if (craft.jets[i].force != 0.0) {
            add_point_force(craft.jets[i], s);
        }
    }

    // Maps craft-axis components to world component a through the rows of craft.axes. Torques go
    // in as roll, pitch, yaw because those turn about forward, lateral and flatside.
    auto world = [&](double f, double l, double u, int a) {
        return f * forward[a] + l * lateral[a] + u * flatside[a];
    };
    craft.force = {world(s.forwardf, s.lateralf, s.flatsidef, 0),
                   world(s.forwardf, s.lateralf, s.flatsidef, 1),
                   world(s.forwardf, s.lateralf, s.flatsidef, 2)};
    craft.torque = {world(s.rollf, s.pitchf, s.yawf, 0), world(s.rollf, s.pitchf, s.yawf, 1),
                    world(s.rollf, s.pitchf, s.yawf, 2)};

    // Position and axes change here, so the next step's projections use the turned axes.
    integrate_motion(dt, craft.mass, craft.force, craft.velocity, craft.step, craft.position);
    integrate_rotation(dt, craft.inertia, craft.torque, craft.angular_velocity, craft.angular_step, craft.axes);
}
