/*
 * Process-wide scene records and their setup: set_viewer_scene_constants fills the three balls,
 * five lights and the balls' materials once at start, attach_balls points a model at the same ball
 * array, and animate_lights moves the lights each frame. Since every model shares that array,
 * shading finds a ball's index from its offset to model.balls.
 */
#include "converter/viewer/scene.h"

#include <cmath>

#include "converter/import/scene_link.h"
#include "converter/viewer/camera.h"
#include "converter/viewer/procedural_pictures.h"

Ball ball[kBallCount];
Light light[kLightCount];
double atmoscoe;
double render_width_setting;

namespace {

constexpr double kLongAxis = 0.624695048;
constexpr double kShortAxis = 0.312347524;

} // namespace

void init_lights(Light lights[kLightCount]) {
    const double colours[kLightCount][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 1}};
    const double intensities[3][3] = {{10000, 500, 500}, {500, 10000, 500}, {500, 500, 10000}};
    for (int i = 0; i < kLightCount; ++i) {
        // Resetting leaves lights 3 and 4 at zero intensity until animate_lights sets it from
        // their brightness.
        lights[i] = Light{};
        for (int c = 0; c < 3; ++c) {
            lights[i].base_colour[c] = colours[i][c];
            if (i < 3) {
                lights[i].intensity[c] = intensities[i][c];
            }
        }
    }
}

void init_balls(Ball balls[kBallCount], Material* builtin_materials) {
    // A row of length 0.1 stretches a ball tenfold along it; the other two rows, one twice the
    // other's length, give it two shorter extents.
    const Mat3 axes[kBallCount] = {
        {{{0.1, 0, 0}, {0, kLongAxis, 0}, {0, 0, kShortAxis}}},
        {{{0, 0.1, 0}, {-kLongAxis, 0, 0}, {0, 0, kShortAxis}}},
        {{{0, 0, 0.1}, {0, kLongAxis, 0}, {-kShortAxis, 0, 0}}},
    };
    for (int i = 0; i < kBallCount; ++i) {
        Ball& b = balls[i];
        b = Ball{};
        b.type = kRasterTypeBall;
        b.radius = 1.0;
        b.half_extent = 11.0;
        b.centre = Vec3{0, 0, 0};
        b.axes = axes[i];
        b.material = builtin_materials != nullptr ? &builtin_materials[i + 1] : nullptr;
    }
}

void init_ball_materials(Material* builtin_materials, ViewerPictures* pictures) {
    for (int i = 1; i <= 3; ++i) {
        Material& m = builtin_materials[i];
        // Material 1 is untextured, with a flat diffuse and full specular colour; materials 2 and
        // 3 take their diffuse from picture a and have no specular colour.
        m.maps = i == 1 ? 0 : kMapTexture;
        m.texture_amount = 1.0;
        m.specular_amount = 1.0;
        m.gloss_amount = 1.0;
        m.bump_strength = i == 1 ? 300.0 : 200.0;
        // Glossiness exactly 1 makes shade_ball report a reflected beam, so all three balls act as
        // mirrors.
        m.glossiness = 1.0;
        for (int c = 0; c < 3; ++c) {
            m.diffuse[c] = i == 1 ? (c == 1 ? 10.0 : 128.0) : 255.0;
            m.specular[c] = i == 1 ? 1.0 : 0.0;
        }
        m.texture_map = i == 1 ? &pictures->b : &pictures->a;
        m.specular_map = &pictures->c;
        // Made when the viewer starts; no built-in material enables it.
        m.bump_map = &pictures->c_dudv;
    }
}

void set_viewer_scene_constants(Material* builtin_materials, ViewerPictures* pictures) {
    atmoscoe = 1.0;
    render_width_setting = 80.0;
    init_camera(cam);
    init_lights(light);
    init_balls(ball, builtin_materials);
    init_ball_materials(builtin_materials, pictures);
}

void attach_balls(Model& model) {
    model.ball_count = kBallCount;
    model.balls = ball;
}

void animate_lights(Light lights[kLightCount], double t) {
    lights[0].position = {150 * std::sin(0.5 * t) + 1000, 150 * std::sin(0.31 * t), 150 * std::sin(0.46 * t)};
    lights[1].position = {150 * std::sin(0.83 * t) + 1000, 150 * std::sin(0.67 * t), 150 * std::sin(0.7 * t)};
    lights[2].position = {150 * std::sin(0.6 * t) + 1000, 150 * std::sin(0.73 * t), 150 * std::sin(0.43 * t)};
    lights[3].position = {10000, 0, 10000};
    lights[4].position = {-10000, 0, -10000};
    // Brightness swings between 0 and 4e8; at t = 0 it is 2e8, giving a white light 2e8 in each
    // channel.
    lights[3].brightness = 200000000.0 * std::sin(2.86 * t) + 200000000.0;
    lights[4].brightness = 200000000.0 * std::sin(3.37 * t) + 200000000.0;
    for (int i = 3; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            lights[i].intensity[c] = lights[i].brightness * lights[i].base_colour[c];
        }
    }
}
