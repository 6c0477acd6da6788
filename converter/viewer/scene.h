// What the viewer draws besides the model: three mirror-like balls fixed to
// the craft, five wandering lights, and the three built-in materials of the
// balls. The records live from converter start to process end.
#pragma once

#include <cstdint>

#include "converter/driver/vector_math.h"
#include "converter/import/model.h"

struct ViewerPictures;

constexpr int kBallCount = 3;
constexpr int kLightCount = 5;

// An ellipsoid carried by the craft. A point p lies on it when the vector of
// the three products (axis row k . (p - centre)) has length `radius`, so an
// axis row of length 0.1 stretches the ball tenfold along that row. "Ball
// coordinates" below are those three products.
struct Ball {
    uint8_t type; // kRasterTypeBall; shares the first byte with face raster records
    // Per frame, in ball coordinates: the pixel direction at screen (0, 0)
    // and what one column and one row to the right / down subtract from it.
    double d0[3];
    double column_step[3]; // S x lateral
    double row_step[3];    // S x flatside
    double half_extent;    // a cube of this half-size around the world centre holds the ball
    Vec3 world_centre;     // per frame
    Mat3 world_axes;       // per frame
    Vec3 centre;           // in craft coordinates
    Mat3 axes;             // in craft coordinates
    Mat3 camera_axes;      // view forward, lateral, flatside in ball coordinates (per frame)
    Material* material;
    Vec3 camera_position;  // C, the eye in ball coordinates (per frame)
    double beta;           // 2 (lateral x S) . C, per column
    double gamma;          // 2 (flatside x S) . C, per row
    double c0;             // |C|^2 - radius^2
    double radius;
};

struct Light {
    Vec3 position; // world
    double base_colour[3];
    double brightness;
    double intensity[3]; // red, green, blue: what the shading uses
};

extern Ball ball[kBallCount];
extern Light light[kLightCount];
extern double atmoscoe;              // air density factor of the physics step
extern double render_width_setting;  // requested render width, changed with the plus and minus keys

// The lights' base colours and first intensities, the balls (radius 1,
// half-extent 11, centred on the craft) and built-in materials 1 to 3 (the
// balls' materials; material 0 is the converter's default material).
void init_lights(Light lights[kLightCount]);
void init_balls(Ball balls[kBallCount], Material* builtin_materials);
void init_ball_materials(Material* builtin_materials, ViewerPictures* pictures);

// The scene constants set when the converter starts: atmoscoe, the render
// width, the camera, lights, balls and built-in materials 1 to 3.
void set_viewer_scene_constants(Material* builtin_materials, ViewerPictures* pictures);

// The model's ball_count := 3 and balls := the process-wide balls.
void attach_balls(Model& model);

// Positions of the five lights, and the flicker of lights 3 and 4, at total
// time t in seconds.
void animate_lights(Light lights[kLightCount], double t);
