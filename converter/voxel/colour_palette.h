// Colour side of the voxel compiler: the game palette read from "palette.pal",
// the nearest-entry search with its one-entry cache, the colour of a surface in
// standard mode, and the accumulation cells of high-quality mode (adding a
// sample, and resolving a cell to its colour and normal index).
#pragma once

#include <cstdint>
#include <cstdio>

#include "converter/driver/vector_math.h"
#include "converter/voxel/normals_palette.h"

struct Material;
struct NormalsLookup;
struct TextureImage;

constexpr int kPaletteBytes = 768;
// Only these entries are ever chosen; 0..15 and 200..255 are reserved by the game.
constexpr int kFirstSearchedColour = 16;
constexpr int kLastSearchedColour = 199;

struct Palette {
    uint8_t rgb[256][3]; // red, green, blue; written into every VXL file as read
};

// One-entry cache in front of the palette search. It lives for a whole compile
// run, across sections and modes; reset once at the start of the run.
struct PaletteCache {
    int32_t previous_ri, previous_gi, previous_bi; // last rounded colour, -1 = none
    uint8_t previous_color_index;
};

// High-quality mode: the samples falling into one voxel cell. Count 0 = empty.
struct AccumulationCell {
    float red, green, blue;
    float normal_x, normal_y, normal_z;
    uint32_t count; // wider than 16 bits: a cell can gather more than 65535 samples
};

// Reads up to 768 bytes; entries the file does not reach stay 0. Returns the
// number of bytes read.
int read_palette_bytes(FILE* file, Palette& palette);

// Reads "palette.pal" beside the program. A missing or short file gives a
// console line; the palette is still usable with its missing entries 0.
bool read_palette(Palette& palette);

void reset_palette_cache(PaletteCache& cache);

// Entry 16..199 nearest the rounded colour by the largest channel difference;
// the first of equally near ones wins, an exact hit ends the search.
uint8_t nearest_palette_index(double red, double green, double blue, const Palette& palette);

// Whether each channel rounds (as the lookups round) to 0..255. The cache
// compares rounded channels cut to 8 bits, so only colours outside that
// range can be answered for another colour; while every colour looked up
// is inside, cached_palette_index gives nearest_palette_index whatever the
// order of the lookups.
bool palette_key_in_range(double red, double green, double blue);

// nearest_palette_index, answered from the cache when the rounded colour
// repeats the previous one.
uint8_t cached_palette_index(double red, double green, double blue, const Palette& palette,
                             PaletteCache& cache);
// The same, raising out_of_range when palette_key_in_range is false for the colour.
uint8_t cached_palette_index(double red, double green, double blue, const Palette& palette, PaletteCache& cache,
                             uint8_t& out_of_range);

// Texture coordinate folded into [0, 1): the fraction after truncation toward
// zero, plus 1 when negative.
double wrap_texture_coordinate(double c);

// The colour texture sampler of the surface sampler: red, green, blue on 0..255
// at wrapped coordinates (t, s).
using ColourTextureSampler = Vec3 (*)(TextureImage* image, double t, double s);

// Standard mode colour of a surface point (red, green, blue on 0..255): the
// diffuse texture at the wrapped coordinates when the material has one (the
// texture replaces the material colour entirely), else the diffuse colour.
Vec3 plain_colour(const Material& material, double u, double v, ColourTextureSampler sample);

// Adds one sample to a cell. A pure red colour (red != 0, green = blue = 0) is
// a marker: once a cell has seen one, its green and blue sums stay 0 so the cell
// resolves to pure red whatever else falls into it. A cell that already holds
// 0xFFFFFFFF samples takes no more (the count would wrap and empty the cell).
void accumulate_sample(AccumulationCell& cell, double red, double green, double blue, double normal_x,
                       double normal_y, double normal_z);

struct ResolvedVoxel {
    uint8_t colour_index;
    uint8_t normal_index;
};

// A filled cell's final voxel: the palette index of its average colour (through
// the cache) and the normal index of its normalised normal sum (a sum that
// cancels to zero stays the zero vector).
ResolvedVoxel resolve_cell(const AccumulationCell& cell, const Palette& palette, PaletteCache& cache,
                           const NormalsTable& normals, uint8_t normals_palette_id);
// The same with the normal index found through the lookup (same answers).
ResolvedVoxel resolve_cell(const AccumulationCell& cell, const Palette& palette, PaletteCache& cache,
                           NormalsLookup& lookup);
