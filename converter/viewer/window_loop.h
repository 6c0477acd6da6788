// The viewer: after the conversion the converter takes the screen, lets the
// user fly the model as a craft and redraws the scene every frame until
// Escape. It never returns: it prints its closing text and ends the process
// with exit code 0, also when no display can be opened.
#pragma once

#include <cstdint>

struct Craft;
struct ViewerPictures;
struct Vertex;

// Display width for a `resolution` value: 0 640, 1 800, 2 1024, 3 1280,
// 4 1600; other values 640. The height is three quarters of it.
uint16_t display_width_for(uint8_t resolution);

// Runs the viewer on the craft's model. scratch holds the largest mesh's
// vertices (the run sequence's scratch array).
[[noreturn]] void run_viewer(Craft& craft, ViewerPictures& pictures, Vertex* scratch);
