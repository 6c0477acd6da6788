#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "converter/viewer/camera.h"
#include "converter/viewer/controls.h"
#include "converter/viewer/craft.h"
#include "converter/viewer/frame_values.h"

namespace {

struct Controls {
    std::unique_ptr<Craft> craft = std::make_unique<Craft>();
    Camera cam{};
    uint8_t keys[kKeyCount] = {};
    InputState input{};
    uint32_t ball_count = 3;
    Controls() {
        init_craft(*craft);
        init_camera(cam);
    }
    void run(std::initializer_list<uint8_t> held, double dt = 0.02) {
        for (uint8_t k : held) keys[k] = 1;
        update_controls(dt, keys, input, *craft, cam, ball_count);
    }
};

} // namespace

TEST(Controls, JetMixing) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        double jets[14];
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"strafe A", {'A'}, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"turn left", {VK_LEFT}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"back S", {'S'}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}},
        {"forward W", {'W'}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {"lift and C cancel", {VK_SPACE, 'C'}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"lift", {VK_SPACE}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0}},
        {"pitch down key", {VK_DOWN}, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"roll E", {'E'}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Controls t;
        t.run(c.keys);
        for (int j = 0; j < 14; ++j) {
            EXPECT_EQ(t.craft->jets[j].activation, c.jets[j]) << c.name << " jet " << j;
        }
    }
}

TEST(Controls, MouseControllerAndClamps) {
    Controls t;
    // The controller's dead zone: 1600 off centre is 0.048, treated as 0.
    t.input.controller_found = 1;
    t.input.controller_x = 32768 + 1600;
    t.input.controller_y = 32768 - 1600;
    t.input.controller_rz = 32768 + 1600;
    t.run({});
    EXPECT_EQ(t.craft->roll, 0.0);
    EXPECT_EQ(t.craft->pitch, 0.0);
    EXPECT_EQ(t.craft->yaw, 0.0);
    // Full stick right rolls, beyond 1 after adding a key it is clamped.
    t.input.controller_x = 65535;
    t.run({'E'});
    EXPECT_EQ(t.craft->roll, 1.0);
    // Mouse: 10 counts in 0.02 s yaw by -0.25; with the right button they roll.
    Controls m;
    m.input.mouse_dx = 10;
    m.input.mouse_dy = -4;
    m.run({}, 0.02);
    EXPECT_DOUBLE_EQ(m.craft->yaw, -0.25);
    EXPECT_DOUBLE_EQ(m.craft->pitch, -0.1);
    m.input.mouse_buttons[1] = 1;
    m.run({}, 0.02);
    EXPECT_DOUBLE_EQ(m.craft->roll, 0.25);
    // A frame of no length drops the motion instead of making NaN.
    Controls z;
    z.input.mouse_dx = 0;
    z.run({}, 0.0);
    EXPECT_EQ(z.craft->yaw, 0.0);
}

TEST(Controls, ViewKeysFinsAndModes) {
    Controls t;
    t.run({VK_OEM_4}, 0.5);
    EXPECT_DOUBLE_EQ(t.cam.offset_distance, 25.0); // 50 a second
    t.keys[VK_OEM_4] = 0;
    t.run({VK_OEM_6}, 1.0);
    EXPECT_DOUBLE_EQ(t.cam.offset_distance, -25.0);
    t.run({VK_DELETE, VK_INSERT, VK_F1});
    EXPECT_EQ(t.ball_count, 3u); // Insert wins
    EXPECT_EQ(t.cam.chase_mode, 0);
    t.keys[VK_INSERT] = 0;
    t.run({VK_F2});
    EXPECT_EQ(t.ball_count, 0u);
    EXPECT_EQ(t.cam.chase_mode, 1);
    t.run({'I', 'K', 'L', 'U'});
    const double a = 0.7853981634397;
    EXPECT_EQ(t.craft->elevator, a); // I wins over K
    EXPECT_EQ(t.craft->rudder, -a);
    EXPECT_EQ(t.craft->aileron, -a);
    EXPECT_DOUBLE_EQ(t.craft->fins[0].diro[0], std::sin(a));
    EXPECT_DOUBLE_EQ(t.craft->fins[3].diro[1], std::cos(-a));
    EXPECT_DOUBLE_EQ(t.craft->fins[4].diro[0], -std::sin(-a));
    EXPECT_DOUBLE_EQ(t.craft->fins[5].diro[0], std::sin(-a));
}

TEST(ChaseCamera, AnglesAndSpringAtRest) {
    double h, v;
    vector_angles(1, 0, 0, h, v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(v, 0.0);
    vector_angles(0, 0, 0, h, v); // the azimuth of (0, 0) is a quarter turn
    EXPECT_EQ(h, 1.570796327);
    vector_angles(-1, -1e-9, 0, h, v); // half a turn less a hair wraps to -pi
    EXPECT_NEAR(h, -3.141592654 + 1e-9, 1e-12);

    // The camera body resting on its chase point behind and above a craft
    // at rest feels no force and stays put, looking at the craft.
    auto craft = std::make_unique<Craft>();
    init_craft(*craft);
    Camera cam;
    init_camera(cam);
    cam.offset_distance = -30;
    cam.offset_vertical = -0.3;
    place_chase_camera(cam, *craft);
    const Vec3 start = cam.body_position;
    chase_camera_step(cam, *craft, 0.05);
    EXPECT_NEAR(cam.body_force.x, 0.0, 0.0);
    EXPECT_NEAR(cam.body_position.x, start.x, 1e-12);
    EXPECT_NEAR(cam.body_position.z, start.z, 1e-12);
    EXPECT_NEAR(cam.body_velocity.x, 0.0, 1e-12);
    EXPECT_NEAR(start.x, -30 * std::cos(0.3), 1e-9);
    EXPECT_NEAR(start.z, 30 * std::sin(0.3), 1e-9);
    // The view's forward axis points at the craft.
    const double len = std::sqrt(start.x * start.x + start.y * start.y + start.z * start.z);
    EXPECT_NEAR(cam.view_axes.m[0][0], -start.x / len, 1e-9);
    EXPECT_NEAR(cam.view_axes.m[0][2], -start.z / len, 1e-9);
    EXPECT_NEAR(cam.aim_velocity[0], 0.0, 1e-9);

    // Chasing a moving point: the body accelerates toward it.
    cam.offset_distance = -20;
    chase_camera_step(cam, *craft, 0.05);
    EXPECT_GT(cam.body_velocity.x, 0.0);
}

TEST(FrameValues, TimeSizeAndDisplayMode) {
    EXPECT_EQ(capped_frame_time(0.3), 0.05);
    EXPECT_EQ(capped_frame_time(0.01), 0.01);
    const uint16_t widths[] = {640, 800, 1024, 1280, 1600, 640, 640};
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 255};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(display_width_for(values[i]), widths[i]) << int(values[i]);
    // Plus held for a long time stops at the display width; minus at 0.
    double s = 80.0;
    for (int i = 0; i < 200; ++i) s = step_render_width(s, 0.05, true, false, 640);
    EXPECT_EQ(s, 640.0);
    FrameSize f = render_size(s, false, 640);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(step_render_width(0.5, 0.05, false, true, 640), 0.0);
    f = render_size(0.9, false, 640); // below 1 pixel: nothing to draw
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    f = render_size(80.0, true, 1024); // Enter: the whole display
    EXPECT_EQ(f.width, 1024);
    EXPECT_EQ(f.height, 768);
    EXPECT_EQ(f.cx, 511.5);
    f = render_size(80.0, false, 1024);
    EXPECT_EQ(f.height, 60);
    EXPECT_EQ(f.cy, 29.5);
}
