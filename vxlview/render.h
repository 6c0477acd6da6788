// The renderer: fills a plain picture (RGBA with a depth buffer) with the
// unit as the game shows it. It never touches a window; the window layer and
// the PNG writer only take the finished picture.
//
// Every voxel is drawn as a screen-space square big enough to close the gaps
// between neighbours, through a depth buffer, so the order of sections and
// voxels does not matter (ties keep the first drawn, so the picture is the
// same on every run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxlview/placement.h"
#include "vxlview/view_scene.h"

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, top row first
    std::vector<float> depth;  // width * height; larger is nearer
};

// The pose and looks of one picture.
struct ViewSettings {
    int facing = 0; // the body's facing, 32nds of a turn from north, counter-clockwise
    int turret = 0; // the turret's turn against the body, 32nds
    uint32_t frame = 0;
    int scale = 1; // pixels per voxel unit, the games' own size at 1
    int light_step = 0;
    Remap remap = Remap::Gold;
    bool grid = false; // draw every section's box
    // Bit k: the unit's k-th section left out, counting the parts' sections in
    // order (for the converter's files: 0 body, 1 turret, 2 barrel).
    uint32_t hidden = 0;
    uint8_t background[4] = {0, 0, 0, 0}; // r, g, b, opacity
};

// The unit's reach (see placement.h) over all sections and frames.
UnitReach unit_reach(const ViewScene& scene);

// A cell that holds the unit at every facing and turret turn at this scale,
// with the unit's origin at (origin_x, origin_y) inside it.
struct CellLayout {
    int width = 0, height = 0;
    double origin_x = 0, origin_y = 0;
};
CellLayout cell_layout(const UnitReach& reach, int scale);

// Largest picture we make, in pixels (a 32-facing sheet of a 255-voxel unit
// at scale 2 is about a fifth of it).
constexpr int64_t kLargestPicture = 64 * 1024 * 1024;

// A width x height picture of the background. False when the size is not
// positive or beyond kLargestPicture.
bool make_picture(Picture& picture, int width, int height, const uint8_t background[4]);

// Draws the unit into `picture` with its origin at (origin_x + offset_x,
// origin_y + offset_y). The whole-pixel offset is added after rounding, so a
// unit drawn into a sheet's cell is pixel for pixel the unit drawn alone.
void draw_unit(const ViewScene& scene, const ViewSettings& view, double origin_x, double origin_y,
               int offset_x, int offset_y, Picture& picture);

// One picture of the unit at view.facing, sized by cell_layout.
bool render_single(const ViewScene& scene, const ViewSettings& view, Picture& picture, std::string& error);

// A sheet of `facings` cells (1, 8, 16 or 32) in the game's order: facing
// k * 32 / facings in cell k, eight cells a row, left to right and top down.
// Cell k equals render_single at that facing.
bool render_sheet(const ViewScene& scene, const ViewSettings& view, int facings, Picture& picture,
                  std::string& error);

// The picture as PNG bytes (RGBA; the background's opacity is kept).
bool encode_picture_png(const Picture& picture, std::vector<uint8_t>& png, std::string& error);
