// How a voxel gets its colour: its palette colour (with the house colour put
// in place of the remap ramp), lit through its normal index. The light is
// fixed to the view, as in the games: a unit's shading changes as it turns.
//
// intensity = kAmbient + kDiffuse * (1 + n.l) / 2, quantised to the shade
//             levels of the normals kind (32 for RA2 normals, 16 for TS)
// highlight = kSpecular * max(0, n.h) ^ kShininess, h halfway between l and
//             the direction to the viewer
// colour    = palette colour * intensity + 255 * highlight, each clamped
// See docs/vxlview-drawing.md for where the form and the numbers come from.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "converter/voxel/normals_palette.h"
#include "vxlview/placement.h"

constexpr double kAmbient = 0.4;
constexpr double kDiffuse = 0.8;
constexpr double kSpecular = 0.3;
constexpr double kShininess = 16.0;
// The default light: from the viewer's front left, 45 degrees up.
constexpr double kLightAzimuthDegrees = 225.0; // counter-clockwise from world x (east)
constexpr double kLightElevationDegrees = 45.0;
constexpr int kLightSteps = 8; // "L" turns the light by 45 degrees

// Direction towards the light in world space, turned `step` eighths of a turn
// counter-clockwise from the default.
Point3 light_direction(int step);
// Direction towards the viewer in world space.
Point3 viewer_direction();

// The normals a section's indices point into: the RA2 table (244 vectors) for
// normals mode 4, the TS table (36) for every other mode.
struct NormalsTables {
    NormalsTable ts{}, ra2{};
};
int shade_levels(uint8_t normals_mode);

// Per normal index, for one section in one pose: the intensity in 1/256 and
// the highlight added to each channel (0..255). An index past the table's
// vectors is drawn without direction: intensity kAmbient + kDiffuse / 2, no
// highlight.
struct NormalShades {
    std::array<uint16_t, 256> intensity{};
    std::array<uint8_t, 256> highlight{};
};
// turn: the section's linear map from its own axes to world (normals are
// turned by it and made unit length again).
NormalShades shade_normals(const NormalsTables& tables, uint8_t normals_mode, const Affine& turn,
                           Point3 light, Point3 viewer);

// One lit colour channel.
inline uint8_t lit_channel(uint8_t base, uint16_t intensity, uint8_t highlight) {
    const unsigned v = ((base * unsigned{intensity} + 128) >> 8) + highlight;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// House colours for the remap ramp (palette indices 16 to 31).
enum class Remap { None, Gold, Red, Blue, Green, Orange, Teal, Purple, Pink };
constexpr int kRemapCount = 9;
constexpr int kRemapFirst = 16, kRemapLast = 31;
bool remap_from_name(const std::string& name, Remap& out);
const char* remap_name(Remap r);

// The palette voxels are drawn with: `base` (256 x r, g, b) with the remap
// ramp's entries replaced by the house colour at each entry's own brightness
// (its largest component), so the ramp keeps the game palette's light-to-dark
// run. Remap::None leaves the palette as it is.
std::array<uint8_t, 768> remapped_palette(const uint8_t* base, Remap remap);
