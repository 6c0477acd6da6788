// One frame of the viewer's software renderer, with no window system: for
// each sub-pixel sample the z-buffer is cleared, the visibility raster fills
// it, every pixel is shaded into the colour accumulator and the finished
// rows are handed to a present step (the window layer's, or a tool's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/viewer/background.h"
#include "converter/viewer/raster.h"

struct Camera;
struct Craft;
struct Light;

// Per pixel blue, green, red sums; rows are `width` pixels long whatever
// part of them a frame uses.
struct ColourAccumulator {
    double* pixels;     // width x height x 3
    uint16_t width, height;
    uint16_t row_bytes; // width x 24
    double weight;      // of the current sample: 1 / (samples so far + 1)
};

// The sub-pixel sample loop: n samples per axis, centred on the pixel.
struct SupersampleState {
    int n;             // samples per axis (1)
    int n2;            // n x n
    double half_width; // (n - 1) / 2
    double step;       // 1 / n
    double start_x, start_y;
    double x, y;       // current sub-pixel centre
    int sample;        // samples taken this frame
    int i, j;          // the loop counters
};

// Allocated once from the display size.
struct ViewerFrameBuffers {
    uint16_t display_width, display_height;
    ZBufferEntry* zbuffer; // display_width x display_height
    ColourAccumulator accumulator;
    SupersampleState supersample;
};

// Allocates the buffers for a display (through checked_malloc), weight 1, n = 1.
void allocate_frame_buffers(ViewerFrameBuffers& buffers, uint16_t display_width, uint16_t display_height);

// Hands the first H rows of W pixels of the accumulator to the screen (or elsewhere).
struct PresentStep {
    void (*present)(void* user, const ColourAccumulator& accumulator, uint16_t width, uint16_t height);
    void* user;
};

// What a frame draws.
struct RenderScene {
    Camera* cam;
    Craft* craft;           // the one craft; its scene link leads to the model and its balls
    const Light* lights;
    int light_count;
    Background* background; // sampled through per-thread copies
    ProjectedVertex* scratch; // room for the largest mesh
};

// Renders one frame of W x H (frame.width, frame.height, centre from them)
// with vm's view scale already set. Rows are shaded on `threads` threads
// (1: the caller's alone); the picture does not depend on the count.
void render_frame(ViewerFrameBuffers& buffers, ViewState& vm, const RenderScene& scene, const FrameSize& frame,
                  const PresentStep& present, int threads);

// A presented channel: value x weight + 0.5 truncated, 255 at most; values
// below 0 (and NaN) give 0.
uint8_t present_channel(double value, double weight);

// The accumulator's W x H area as 32-bit pixels (bytes blue, green, red,
// and 0), row y at pixels + y x pitch.
void copy_to_pixels(const ColourAccumulator& accumulator, uint16_t width, uint16_t height, uint8_t* pixels,
                    size_t pitch);

// The same as 8-bit red, green, blue rows (for PNG pictures), 3 x W bytes a row.
void copy_to_rgb(const ColourAccumulator& accumulator, uint16_t width, uint16_t height, uint8_t* rgb);
