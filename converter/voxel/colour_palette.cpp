/*
 * Turns colours into palette indices and voxel cells into final voxels. Each channel is rounded by
 * round_channel, and nearest_rounded then searches entries 16..199 for the smallest
 * largest-channel difference. cached_rounded answers a repeat of the previous rounded colour, cut
 * to 8 bits per channel, from the caller's PaletteCache, which must be reset before its first use.
 * High-quality cells sum their samples in accumulate_sample. resolve_with averages the colour,
 * normalises the normal, and asks the given normal-index function and the cached colour lookup.
 */
#include "converter/voxel/colour_palette.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "converter/driver/settings.h"
#include "converter/import/model.h"
#include "converter/voxel/normals_lookup.h"

namespace {

// trunc(x + 0.5) toward zero as an integer. Colours are on 0..255; anything far
// outside (or NaN) is pinned so the conversion stays defined.
int32_t round_channel(double x) {
    // Well inside the pins the conversion truncates as trunc does.
    const double y = x + 0.5;
    // Fast path with truncation toward zero: 127.6 gives 128.1, which gives 128, and -0.7 gives
    // -0.2, which gives 0.
    if (std::fabs(y) < 1.0e6) {
        return static_cast<int32_t>(y);
    }
    const double r = std::trunc(y);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on the
    // low pin.
    if (!(r > -1.0e6)) {
        return -1000000;
    }
    if (r > 1.0e6) {
        return 1000000;
    }
    return static_cast<int32_t>(r);
}

bool pure_red(double red, double green, double blue) {
    // Exact comparisons: a green of 0.001 is not a marker.
    return red != 0.0 && green == 0.0 && blue == 0.0;
}

} // namespace

int read_palette_bytes(FILE* file, Palette& palette) {
    // Zeroing first leaves the entries a short file does not reach at 0.
    std::memset(&palette, 0, sizeof palette);
    // With an element size of 1, fread's count is the number of bytes read.
    return static_cast<int>(std::fread(&palette.rgb[0][0], 1, kPaletteBytes, file));
}

bool read_palette(Palette& palette) {
    FILE* file = open_beside_program("palette.pal", "rb");
    if (file == nullptr) {
        std::memset(&palette, 0, sizeof palette);
        console_print("\ncannot open palette.pal ");
        return false;
    }
    const int got = read_palette_bytes(file, palette);
    std::fclose(file);
    if (got < kPaletteBytes) {
        console_print("\npalette.pal is short: %d of %d bytes ", got, kPaletteBytes);
    }
    // A short file still counts as success; only a file that cannot be opened returns false.
    return true;
}

void reset_palette_cache(PaletteCache& cache) {
    // No rounded colour reduced to 8 bits equals -1, so the first lookup searches.
    cache.previous_ri = -1;
    cache.previous_gi = -1;
    cache.previous_bi = -1;
    cache.previous_color_index = 255;
}

namespace {

// The search over rounded channels.
uint8_t nearest_rounded(int32_t r, int32_t g, int32_t b, const Palette& palette) {
    // No in-range distance reaches 65535. If channels pinned far out leave every entry farther
    // than that, entry 16 is returned.
    int32_t best = 65535;
    int best_index = kFirstSearchedColour;
    for (int i = kFirstSearchedColour; i <= kLastSearchedColour; ++i) {
        const int32_t dr = std::abs(palette.rgb[i][0] - r);
        const int32_t dg = std::abs(palette.rgb[i][1] - g);
        const int32_t db = std::abs(palette.rgb[i][2] - b);
        // The distance is the largest channel difference: entry (10, 200, 30) against (12, 190,
        // 40) gives max(2, 10, 10) = 10.
        int32_t d = dr > dg ? dr : dg;
        d = d > db ? d : db;
        if (d == 0) {
            return static_cast<uint8_t>(i);
        }
        // The comparison is strict, so the first of equally near entries is kept.
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    return static_cast<uint8_t>(best_index);
}

bool rounded_in_range(int32_t r, int32_t g, int32_t b) {
    return r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255;
}

uint8_t cached_rounded(int32_t r, int32_t g, int32_t b, const Palette& palette, PaletteCache& cache) {
    // Negative or large channels wrap: -1 gives 255 and 256 gives 0, so such colours share a key
    // with in-range ones. The -1 stored by the reset never matches any key.
    const int32_t ri = r & 0xFF;
    const int32_t gi = g & 0xFF;
    const int32_t bi = b & 0xFF;
    if (ri == cache.previous_ri && gi == cache.previous_gi && bi == cache.previous_bi) {
        return cache.previous_color_index;
    }
    // The search uses the full rounded channels, not the 8-bit key.
    const uint8_t index = nearest_rounded(r, g, b, palette);
    cache.previous_ri = ri;
    cache.previous_gi = gi;
    cache.previous_bi = bi;
    cache.previous_color_index = index;
    return index;
}

} // namespace

uint8_t nearest_palette_index(double red, double green, double blue, const Palette& palette) {
    return nearest_rounded(round_channel(red), round_channel(green), round_channel(blue), palette);
}

bool palette_key_in_range(double red, double green, double blue) {
    return rounded_in_range(round_channel(red), round_channel(green), round_channel(blue));
}

uint8_t cached_palette_index(double red, double green, double blue, const Palette& palette,
                             PaletteCache& cache) {
    return cached_rounded(round_channel(red), round_channel(green), round_channel(blue), palette, cache);
}

uint8_t cached_palette_index(double red, double green, double blue, const Palette& palette, PaletteCache& cache,
                             uint8_t& out_of_range) {
    const int32_t r = round_channel(red);
    const int32_t g = round_channel(green);
    const int32_t b = round_channel(blue);
    if (!rounded_in_range(r, g, b)) {
        // The flag is only ever set here, never cleared, so it collects across calls until the
        // caller resets it.
        out_of_range = 1;
    }
    return cached_rounded(r, g, b, palette, cache);
}

double wrap_texture_coordinate(double c) {
    // For example, -1.25 gives -0.25 and then 0.75, 2.5 gives 0.5, and -1.0 gives exactly 0.
    double t = c - std::trunc(c);
    if (t < 0.0) {
        t += 1.0;
    }
    return t;
}

Vec3 plain_colour(const Material& material, double u, double v, ColourTextureSampler sample) {
    // The texture is used only when the flag, the map and the sampler are all present; otherwise
    // the diffuse colour is used.
    if ((material.maps & kMapTexture) != 0 && material.texture_map != nullptr && sample != nullptr) {
        return sample(material.texture_map, wrap_texture_coordinate(u), wrap_texture_coordinate(v));
    }
    return Vec3{material.diffuse[0], material.diffuse[1], material.diffuse[2]};
}

void accumulate_sample(AccumulationCell& cell, double red, double green, double blue, double normal_x,
                       double normal_y, double normal_z) {
    // A saturated cell ignores the sample entirely, colour and normal alike.
    if (cell.count == 0xFFFFFFFFu) {
        return;
    }
    // The marker test looks at the new sample and at the sums from before it, so one earlier pure
    // red sample keeps the cell red.
    const bool marker = pure_red(red, green, blue) || pure_red(cell.red, cell.green, cell.blue);
    cell.red += static_cast<float>(red);
    cell.green += static_cast<float>(green);
    cell.blue += static_cast<float>(blue);
    cell.normal_x += static_cast<float>(normal_x);
    cell.normal_y += static_cast<float>(normal_y);
    cell.normal_z += static_cast<float>(normal_z);
    cell.count += 1;
    if (marker) {
        // The green and blue sums are zeroed after adding, so the sample's own green and blue
        // never survive in a marked cell.
        cell.green = 0.0f;
        cell.blue = 0.0f;
    }
}

namespace {

// The cell's average colour and normalised normal sum; nearest(x, y, z)
// gives the normal index.
template <typename NearestNormal>
ResolvedVoxel resolve_with(const AccumulationCell& cell, const Palette& palette, PaletteCache& cache,
                           NearestNormal nearest) {
    // An empty cell divides by 1, so its zero sums stay zero.
    const double scale = 1.0 / (cell.count > 0 ? cell.count : 1);
    const double red = cell.red * scale;
    const double green = cell.green * scale;
    const double blue = cell.blue * scale;
    double nx = cell.normal_x;
    double ny = cell.normal_y;
    double nz = cell.normal_z;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Skipping the division for a zero sum avoids 0 / 0 giving NaN.
    if (length != 0.0) {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    ResolvedVoxel voxel;
    // The colour lookup comes second and updates the shared cache.
    voxel.normal_index = nearest(nx, ny, nz);
    voxel.colour_index = cached_palette_index(red, green, blue, palette, cache);
    return voxel;
}

} // namespace

ResolvedVoxel resolve_cell(const AccumulationCell& cell, const Palette& palette, PaletteCache& cache,
                           const NormalsTable& normals, uint8_t normals_palette_id) {
    // The two overloads differ only in the function that turns the normal into an index.
    return resolve_with(cell, palette, cache, [&](double x, double y, double z) {
        return nearest_normal_index(x, y, z, normals, normals_palette_id);
    });
}

ResolvedVoxel resolve_cell(const AccumulationCell& cell, const Palette& palette, PaletteCache& cache,
                           NormalsLookup& lookup) {
    return resolve_with(cell, palette, cache,
                        [&](double x, double y, double z) { return lookup_normal_index(lookup, x, y, z); });
}
