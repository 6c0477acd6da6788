// The loop's frame values: the frame time, the render size that the plus and
// minus keys grow and shrink, and the display mode of `resolution`.
#pragma once

#include <cstdint>

#include "converter/viewer/raster.h"

// A frame longer than this advances the simulation by this much only, so a
// slow full-screen frame does not make the physics jump.
constexpr double kMaxFrameTime = 0.05;
// The render width grows and shrinks this much per second.
constexpr double kRenderWidthPerSecond = 100.0;

double capped_frame_time(double dt);

// Display width for a `resolution` value: 0 640, 1 800, 2 1024, 3 1280,
// 4 1600; any other value 640. The height is three quarters of it.
uint16_t display_width_for(uint8_t resolution);

// The render width setting after a frame of dt with the plus and minus keys
// as given: at most the display width, at least 0.
double step_render_width(double setting, double dt, bool plus, bool minus, uint16_t display_width);

// The area rendered this frame: the whole width while Enter is held, else
// the setting, each with three quarters of it as height; the centre
// (W - 1) / 2, (H - 1) / 2.
FrameSize render_size(double setting, bool full_frame, uint16_t display_width);
