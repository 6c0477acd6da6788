/*
 * Builds the lighting and palette tables the renderer draws voxels with. light_direction and
 * viewer_direction give world-space unit vectors. shade_normals turns each vector of the chosen
 * normals table by the section's pose, then maps it to a quantised diffuse intensity and a
 * highlight taken against the vector halfway between light and viewer. remap_name and
 * remapped_palette index kHouses by the Remap enumerator's value, so its rows must stay in enum
 * order.
 */
#include "vxlview/shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct HouseColour {
    Remap remap;
    const char* name;
    uint8_t rgb[3]; // the ramp's brightest entry
};

constexpr HouseColour kHouses[kRemapCount] = {
    {Remap::None, "none", {0, 0, 0}},       {Remap::Gold, "gold", {252, 200, 40}},
    {Remap::Red, "red", {244, 20, 20}},     {Remap::Blue, "blue", {40, 88, 252}},
    {Remap::Green, "green", {44, 220, 44}}, {Remap::Orange, "orange", {252, 132, 20}},
    {Remap::Teal, "teal", {20, 204, 196}},  {Remap::Purple, "purple", {164, 52, 224}},
    {Remap::Pink, "pink", {252, 100, 180}},
};

// A length at or below 1e-12, or a NaN length (the negated test catches it), gives the zero
// vector, which callers read as "no direction".
Point3 unit(Point3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(n > 1e-12)) return {0, 0, 0};
    return {v.x / n, v.y / n, v.z / n};
}

double dot(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

Point3 light_direction(int step) {
    // Step 0 is 225 degrees at 45 up, giving about (-0.5, -0.5, 0.707). Step 1 adds 45 degrees
    // (270), giving about (0, -0.707, 0.707).
    const double az = (kLightAzimuthDegrees + 360.0 * step / kLightSteps) * kPi / 180;
    const double el = kLightElevationDegrees * kPi / 180;
    return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

Point3 viewer_direction() {
    const double e = kViewElevationDegrees * kPi / 180;
    return {0, -std::cos(e), std::sin(e)};
}

int shade_levels(uint8_t normals_mode) {
    // RA2 normals get 32 shade levels; every other mode gets 16.
    return normals_mode == kNormalsPaletteRa2 ? 32 : 16;
}

NormalShades shade_normals(const NormalsTables& tables, uint8_t normals_mode, const Affine& turn,
                           Point3 light, Point3 viewer) {
    const NormalsTable& table = normals_mode == kNormalsPaletteRa2 ? tables.ra2 : tables.ts;
    // Indices at or past `count` keep the flat intensity and no highlight.
    const int count = normals_search_count(normals_mode);
    const int levels = shade_levels(normals_mode);
    const Point3 half = unit({light.x + viewer.x, light.y + viewer.y, light.z + viewer.z});
    NormalShades shades;
    // (0.4 + 0.8 * 0.5) * 256 = 204.8, rounded to 205.
    const auto flat = static_cast<uint16_t>(std::lround((kAmbient + kDiffuse * 0.5) * 256));
    for (int i = 0; i < 256; ++i) {
        shades.intensity[i] = flat;
        shades.highlight[i] = 0;
        if (i >= count) continue;
        const double* v = table.vectors[i];
        const Point3 n = unit(affine_turn(turn, {v[0], v[1], v[2]}));
        if (n.x == 0 && n.y == 0 && n.z == 0) continue; // a zero vector has no direction
        // The games pick one of their shade levels from the whole range of
        // n.l: darkest facing straight away from the light, brightest facing it.
        const double toward = (1 + dot(n, light)) / 2;
        // Rounds to the nearest of `levels` steps. With 32 levels and n.l = 0, toward is 0.5,
        // giving floor(16.0) / 31 and intensity round((0.4 + 0.8 * 16 / 31) * 256) = 208. Facing
        // the light gives 307, above 256, so lit_channel brightens and then clamps.
        const double level = std::floor(toward * (levels - 1) + 0.5) / (levels - 1);
        shades.intensity[i] = static_cast<uint16_t>(std::lround((kAmbient + kDiffuse * level) * 256));
        const double nh = dot(n, half);
        // Only normals turned toward the halfway vector shine. The largest highlight is 0.3 * 255,
        // rounded to 77.
        const double spec = nh > 0 ? kSpecular * std::pow(nh, kShininess) : 0.0;
        shades.highlight[i] = static_cast<uint8_t>(std::lround(spec * 255));
    }
    return shades;
}

bool remap_from_name(const std::string& name, Remap& out) {
    // Exact, case-sensitive match against the lower-case names. On no match `out` is left
    // unchanged.
    for (const HouseColour& h : kHouses) {
        if (name == h.name) {
            out = h.remap;
            return true;
        }
    }
    return false;
}

const char* remap_name(Remap r) {
    return kHouses[static_cast<int>(r)].name;
}

std::array<uint8_t, 768> remapped_palette(const uint8_t* base, Remap remap) {
    std::array<uint8_t, 768> out;
    // `base` must hold 768 bytes. Entries outside 16..31 are always copied through.
    std::memcpy(out.data(), base, 768);
    if (remap == Remap::None) return out;
    const uint8_t* house = kHouses[static_cast<int>(remap)].rgb;
    for (int i = kRemapFirst; i <= kRemapLast; ++i) {
        const uint8_t* c = base + 3 * i;
        // Example: entry (200, 10, 10) with gold (252, 200, 40) has brightness 200. It becomes
        // ((252 * 200 + 127) / 255, ...) = (198, 157, 31). The +127 rounds to nearest.
        const unsigned bright = std::max({c[0], c[1], c[2]});
        for (int k = 0; k < 3; ++k)
            out[3 * i + k] = static_cast<uint8_t>((house[k] * bright + 127) / 255);
    }
    return out;
}
