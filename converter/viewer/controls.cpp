/*
 * Turns one frame of keys, mouse motion and controller axes into the craft's control inputs, jet
 * activations and fin normals, and into the camera and ball-count settings. Each input is summed
 * from keys, mouse rate and controller, clamped to -1..1, then mixed into jets 0 to 11. craft_step
 * later reads the activations and fin normals set here.
 */
#include "converter/viewer/controls.h"

#include <cmath>

#include "converter/viewer/camera.h"
#include "converter/viewer/craft.h"

namespace {

constexpr double kFinDeflection = 0.7853981634397;

double clamp_unit(double x) {
    if (x > 1.0) {
        return 1.0;
    }
    return x < -1.0 ? -1.0 : x;
}

double clamp_activation(double x) {
    if (x > 1.0) {
        return 1.0;
    }
    return x < 0.0 ? 0.0 : x;
}

// A controller axis around its centre, with the dead zone of 0.05.
double controller_axis(int32_t value) {
    // Example: 65535 gives 32767 * 0.00003 = 0.983; 34000 gives 0.037, which falls inside the dead
    // zone and becomes 0.
    const double a = (value - 32768) * 0.00003;
    return std::fabs(a) < 0.05 ? 0.0 : a;
}

// +deflection while `plus` is down, else -deflection while `minus` is down.
double fin_angle(const uint8_t keys[kKeyCount], uint8_t plus, uint8_t minus) {
    // When both keys are down, plus wins.
    if (keys[plus]) {
        return kFinDeflection;
    }
    return keys[minus] ? -kFinDeflection : 0.0;
}

void set_fin_normal(ForcePoint& fin, double x, double y, double z) {
    fin.diro[0] = x;
    fin.diro[1] = y;
    fin.diro[2] = z;
}

} // namespace

void update_controls(double dt, const uint8_t keys[kKeyCount], const InputState& input, Craft& craft,
                     Camera& cam, uint32_t& ball_count) {
    auto key = [&](uint8_t code) { return keys[code] != 0 ? 1.0 : 0.0; };

    // W alone gives 1, S alone -1, both 0. Jets 12 and 13 take this unclamped, so -1 reverses
    // their thrust in craft_step.
    const double main_jets = key('W') - key('S');
    craft.jets[12].activation = main_jets;
    craft.jets[13].activation = main_jets;

    cam.offset_vertical += dt * (key(VK_OEM_1) - key(VK_OEM_2));
    cam.offset_horizontal += dt * (key(VK_OEM_7) - key(VK_OEM_3));
    cam.offset_distance += 50 * dt * (key(VK_OEM_4) - key(VK_OEM_6));

    craft.strafe = key('A') - key('D');
    craft.lift = key(VK_SPACE) - key('C');
    craft.yaw = key(VK_LEFT) - key(VK_RIGHT);
    craft.pitch = key(VK_DOWN) - key(VK_UP);
    craft.roll = key('E') - key('Q');

    // Mouse motion per second. A frame of no measurable length has no rate:
    // its motion is dropped rather than turned into a NaN that would reach
    // every later state of the craft.
    if (dt > 0.0) {
        // Example: 10 counts in a 0.02 s frame give 500 per second, times 0.0005 = 0.25. Holding
        // the right button moves horizontal motion from yaw to roll.
        const double mx = input.mouse_dx / dt * 0.0005;
        const double my = input.mouse_dy / dt * 0.0005;
        if (input.mouse_buttons[1] != 0) {
            craft.roll += mx;
        } else {
            craft.yaw -= mx;
        }
        craft.pitch += my;
    }

    if (input.controller_found != 0) {
        craft.roll += controller_axis(input.controller_x);
        craft.pitch -= controller_axis(input.controller_y);
        craft.yaw -= controller_axis(input.controller_rz);
    }

    // The clamp comes after every source is summed, so keys, mouse and controller together still
    // saturate at ±1.
    craft.strafe = clamp_unit(craft.strafe);
    craft.lift = clamp_unit(craft.lift);
    craft.yaw = clamp_unit(craft.yaw);
    craft.pitch = clamp_unit(craft.pitch);
    craft.roll = clamp_unit(craft.roll);

    const double strafe = craft.strafe, lift = craft.lift, yaw = craft.yaw;
    const double pitch = craft.pitch, roll = craft.roll;
    // Negative mixes clamp to 0, so only one side of each opposing pair fires. Example: yaw 1
    // alone turns on jet 0 (x 9, thrust +y) and jet 1 (x -9, thrust -y); their lateral forces
    // cancel and their yaw torques add. Strafe 1 alone turns on jets 0 and 3, whose yaw torques
    // cancel.
    const double mix[12] = {strafe + yaw,   yaw - strafe,  -strafe - yaw, strafe - yaw,
                            pitch - lift,   lift + pitch,  lift - pitch,  -lift - pitch,
                            roll - lift,    lift + roll,   lift - roll,   -lift - roll};
    for (int j = 0; j < 12; ++j) {
        craft.jets[j].activation = clamp_activation(mix[j]);
    }

    cam.fov += 0.25 * dt * (key(VK_OEM_COMMA) - key(VK_OEM_PERIOD));

    // Checked in order, so Insert wins over Delete and F2 wins over F1 when both are held.
    if (keys[VK_DELETE]) {
        ball_count = 0;
    }
    if (keys[VK_INSERT]) {
        ball_count = 3;
    }
    if (keys[VK_F1]) {
        cam.chase_mode = 0;
    }
    if (keys[VK_F2]) {
        cam.chase_mode = 1;
    }

    craft.elevator = fin_angle(keys, 'I', 'K');
    craft.rudder = fin_angle(keys, 'J', 'L');
    craft.aileron = fin_angle(keys, 'O', 'U');
    set_fin_normal(craft.fins[0], std::sin(craft.elevator), 0, std::cos(craft.elevator));
    set_fin_normal(craft.fins[1], std::sin(craft.elevator), 0, std::cos(craft.elevator));
    set_fin_normal(craft.fins[2], std::sin(craft.rudder), std::cos(craft.rudder), 0);
    set_fin_normal(craft.fins[3], std::sin(craft.rudder), std::cos(craft.rudder), 0);
    // Fin 4 at y 5 and fin 5 at y -5 tilt opposite ways, so their drag pushes along flatside in
    // opposite directions, which makes a roll torque.
    set_fin_normal(craft.fins[4], -std::sin(craft.aileron), 0, std::cos(craft.aileron));
    set_fin_normal(craft.fins[5], std::sin(craft.aileron), 0, std::cos(craft.aileron));
}
