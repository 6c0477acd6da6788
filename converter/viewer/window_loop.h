// The viewer: after the conversion the converter takes the screen, lets the
// user fly the model as a craft and redraws the scene every frame until
// Escape. It never returns: it prints its closing text and ends the process
// with exit code 0, also when no display can be opened.
#pragma once

#include <cstdint>

struct Craft;
struct ViewerPictures;
struct Vertex;

// Runs the viewer on the craft's model. scratch holds the largest mesh's
// vertices (the run sequence's scratch array).
[[noreturn]] void run_viewer(Craft& craft, ViewerPictures& pictures, Vertex* scratch);
