// Nearest-colour mapping with a cell cache and ordered halftoning.
#include "compressor/velutil/palette_map.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t kUnknown = 0xFFFF;
constexpr uint16_t kHasExact = 0x100;
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// Bayer's 8 x 8 threshold matrix, 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

uint32_t cell_of(int r, int g, int b) {
    return uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
}

int distance(const uint8_t* p, int r, int g, int b) {
    const int dr = p[0] - r, dg = p[1] - g, db = p[2] - b;
    return dr * dr + dg * dg + db * db;
}

int nearest(const ColourMap& map, int r, int g, int b) {
    int best = map.first, best_d = 1 << 30;
    for (int i = map.first; i < map.first + map.count; ++i) {
        const int d = distance(&map.palette[3 * i], r, g, b);
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

size_t exact_slot(const ColourMap& map, uint32_t c) {
    const size_t mask = map.exact_keys.size() - 1;
    size_t at = (c * 2654435761u >> 8) & mask;
    while (map.exact_keys[at] != kNoKey && map.exact_keys[at] != c)
        at = (at + 1) & mask;
    return at;
}

inline uint8_t map_colour(ColourMap& map, int r, int g, int b) {
    const uint32_t cell = cell_of(r, g, b);
    uint16_t v = map.cells[cell];
    if (v == kUnknown) {
        // The cell's centre decides for the whole cell.
        v = uint16_t(nearest(map, (r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2));
        map.cells[cell] = v;
    }
    if (v & kHasExact) {
        const size_t at = exact_slot(map, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        if (map.exact_keys[at] != kNoKey) return map.exact_index[at];
        // A colour near, not on, a palette colour: this cell's answer is not good enough.
        return uint8_t(nearest(map, r, g, b));
    }
    return uint8_t(v);
}

// The halftone amplitude: the median distance from a candidate to its nearest other
// candidate, so that the pattern mixes neighbouring colours and no further.
int halftone_spread(const ColourMap& map) {
    if (map.count < 2) return 0;
    std::vector<int> nearest_distance;
    for (int i = map.first; i < map.first + map.count; ++i) {
        int best = 1 << 30;
        for (int j = map.first; j < map.first + map.count; ++j)
            if (j != i) {
                const uint8_t* q = &map.palette[3 * j];
                const int d = distance(&map.palette[3 * i], q[0], q[1], q[2]);
                if (d > 0) best = std::min(best, d);
            }
        if (best < (1 << 30)) nearest_distance.push_back(best);
    }
    if (nearest_distance.empty()) return 0;
    std::nth_element(nearest_distance.begin(), nearest_distance.begin() + nearest_distance.size() / 2,
                     nearest_distance.end());
    int d2 = nearest_distance[nearest_distance.size() / 2], d = 0;
    while ((d + 1) * (d + 1) <= d2)
        ++d;
    return std::min(d, 64);
}

} // namespace

void ColourMapInit(ColourMap& map, const uint8_t palette[768], int first, int count) {
    std::memcpy(map.palette, palette, 768);
    map.first = std::clamp(first, 0, 255);
    map.count = std::clamp(count, 1, 256 - map.first);
    map.cells.assign(size_t(1) << 18, kUnknown);
    map.exact_keys.assign(512, kNoKey);
    map.exact_index.assign(512, 0);
    // Cells that hold a candidate colour look the exact colour up first; the lowest index of
    // equal colours wins, as in nearest().
    for (int i = map.first; i < map.first + map.count; ++i) {
        const uint8_t* p = &map.palette[3 * i];
        const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const size_t at = exact_slot(map, c);
        if (map.exact_keys[at] == kNoKey) {
            map.exact_keys[at] = c;
            map.exact_index[at] = uint8_t(i);
        }
        const uint32_t cell = cell_of(p[0], p[1], p[2]);
        if (map.cells[cell] == kUnknown)
            map.cells[cell] = uint16_t(nearest(map, (p[0] & ~3) + 2, (p[1] & ~3) + 2, (p[2] & ~3) + 2) | kHasExact);
    }
    map.spread = halftone_spread(map);
}

double ColourMapError(ColourMap& map, const uint8_t* rgb, size_t rgb_stride, int width, int height, int step) {
    double sum = 0;
    uint64_t n = 0;
    for (int y = 0; y < height; y += step) {
        const uint8_t* in = rgb + size_t(y) * rgb_stride;
        for (int x = 0; x < width; x += step, ++n) {
            const uint8_t* p = in + 3 * size_t(x);
            sum += distance(&map.palette[3 * map_colour(map, p[0], p[1], p[2])], p[0], p[1], p[2]);
        }
    }
    return n ? sum / double(n) : 0;
}

void ColourMapPicture(ColourMap& map, const uint8_t* rgb, size_t rgb_stride, int width, int height, bool halftone,
                      uint8_t* out, size_t out_stride) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb + size_t(y) * rgb_stride;
        uint8_t* row = out + size_t(y) * out_stride;
        if (!halftone || map.spread == 0) {
            for (int x = 0; x < width; ++x, in += 3)
                row[x] = map_colour(map, in[0], in[1], in[2]);
            continue;
        }
        // Threshold offsets in (-spread/2, spread/2), the same for the three components.
        int offsets[8];
        for (int i = 0; i < 8; ++i)
            offsets[i] = ((2 * kBayer[y & 7][i] + 1 - 64) * map.spread) / 128;
        for (int x = 0; x < width; ++x, in += 3) {
            const int o = offsets[x & 7];
            row[x] = map_colour(map, std::clamp(in[0] + o, 0, 255), std::clamp(in[1] + o, 0, 255),
                                std::clamp(in[2] + o, 0, 255));
        }
    }
}
