// Nearest-colour mapping with a cell cache and ordered halftoning.
#include "compressor/velutil/palette_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define COLOUR_MAP_AVX2 1
#endif

namespace {

constexpr uint16_t kUnknown = 0xFFFF;
constexpr uint16_t kHasExact = 0x100;
constexpr uint32_t kNoKey = 0xFFFFFFFFu;
// Component values reach the cell tables shifted by this, so that a halftone offset (at
// most 32 either way) never indexes outside them.
constexpr int kBias = 64;

// Bayer's 8 x 8 threshold matrix, 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

int clamp255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

uint32_t cell_of(int r, int g, int b) {
    return uint32_t(r >> 2) << 12 | uint32_t(g >> 2) << 6 | uint32_t(b >> 2);
}

int distance(const uint8_t* p, int r, int g, int b) {
    const int dr = p[0] - r, dg = p[1] - g, db = p[2] - b;
    return dr * dr + dg * dg + db * db;
}

// The nearest candidate among those its bucket lists; equal distances keep the lowest index
// (the lists are in index order).
int nearest(const ColourMap& map, int r, int g, int b) {
    const int bucket = (r >> 5) << 6 | (g >> 5) << 3 | (b >> 5);
    int best = 256, best_d = 1 << 30;
    for (uint32_t k = map.bucket_start[bucket]; k < map.bucket_start[bucket + 1]; ++k) {
        const int i = map.bucket_entries[k];
        const int d = distance(&map.palette[3 * i], r, g, b);
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

// For each bucket of 32 x 32 x 32 colours, the candidates that can be nearest to some colour
// in it: those whose nearest point of the bucket is no further than the furthest point of
// the bucket is from the candidate that is best at its worst.
void fill_buckets(ColourMap& map) {
    map.bucket_entries.clear();
    for (int bucket = 0; bucket < 512; ++bucket) {
        map.bucket_start[bucket] = uint32_t(map.bucket_entries.size());
        const int lo[3] = {(bucket >> 6) * 32, ((bucket >> 3) & 7) * 32, (bucket & 7) * 32};
        int near[256], bound = 1 << 30;
        for (int i = 0; i < map.count; ++i) {
            const uint8_t* p = &map.palette[3 * (map.first + i)];
            int dn = 0, df = 0;
            for (int c = 0; c < 3; ++c) {
                const int below = lo[c] - p[c], above = p[c] - (lo[c] + 31);
                const int outside = std::max({0, below, above});
                const int reach = std::max(std::abs(p[c] - lo[c]), std::abs(p[c] - (lo[c] + 31)));
                dn += outside * outside;
                df += reach * reach;
            }
            near[i] = dn;
            bound = std::min(bound, df);
        }
        for (int i = 0; i < map.count; ++i)
            if (near[i] <= bound) map.bucket_entries.push_back(uint8_t(map.first + i));
    }
    map.bucket_start[512] = uint32_t(map.bucket_entries.size());
}

size_t exact_slot(const ColourMap& map, uint32_t c) {
    const size_t mask = map.exact_keys.size() - 1;
    size_t at = (c * 2654435761u >> 8) & mask;
    while (map.exact_keys[at] != kNoKey && map.exact_keys[at] != c)
        at = (at + 1) & mask;
    return at;
}

// The entry for a colour (components 0..255) whose cell holds v: the cell's answer, found
// now if it is not yet known, or the exact entry of a colour the palette holds.
uint8_t resolve(ColourMap& map, uint32_t cell, uint16_t v, int r, int g, int b) {
    if (v == kUnknown) {
        // The cell's centre decides for the whole cell.
        v = uint16_t(nearest(map, (r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2));
        map.cells[cell] = v;
    }
    if (v & kHasExact) {
        const size_t at = exact_slot(map, uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        if (map.exact_keys[at] != kNoKey) return map.exact_index[at];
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
    fill_buckets(map);
    for (int v = 0; v < 256 + 2 * kBias; ++v) {
        const uint32_t c = uint32_t(clamp255(v - kBias)) >> 2;
        map.cell_red[v] = c << 12;
        map.cell_green[v] = c << 6;
        map.cell_blue[v] = c;
    }
    // One entry to spare past the last cell: the vector code reads two cells at a time.
    map.cells.assign((size_t(1) << 18) + 1, kUnknown);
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
            const uint32_t cell = cell_of(p[0], p[1], p[2]);
            const uint8_t i = resolve(map, cell, map.cells[cell], p[0], p[1], p[2]);
            sum += distance(&map.palette[3 * i], p[0], p[1], p[2]);
        }
    }
    return n ? sum / double(n) : 0;
}

namespace {

// The threshold offsets of row y in (-spread/2, spread/2), the same for the three
// components, plus the tables' bias.
void row_offsets(const ColourMap& map, int y, bool dither, int offsets[8]) {
    for (int i = 0; i < 8; ++i)
        offsets[i] = kBias + (dither ? ((2 * kBayer[y & 7][i] + 1 - 64) * map.spread) / 128 : 0);
}

// Pixels [x, width) of one row, one at a time.
void map_row_plain(ColourMap& map, const uint8_t* in, int x, int width, const int offsets[8], uint8_t* row) {
    // Locals, so that the stores into `row` (which may alias anything) do not make the
    // compiler fetch the tables' addresses again for every pixel.
    const uint16_t* cells = map.cells.data();
    const uint32_t* cell_red = map.cell_red;
    const uint32_t* cell_green = map.cell_green;
    const uint32_t* cell_blue = map.cell_blue;
    in += 3 * size_t(x);
    for (; x < width; ++x, in += 3) {
        const int o = offsets[x & 7];
        const uint32_t cell = cell_red[in[0] + o] | cell_green[in[1] + o] | cell_blue[in[2] + o];
        const uint16_t v = cells[cell];
        // Most pixels end here: a known cell without a palette colour in it.
        if (v < kHasExact) {
            row[x] = uint8_t(v);
            continue;
        }
        row[x] = resolve(map, cell, v, clamp255(in[0] + o - kBias), clamp255(in[1] + o - kBias),
                         clamp255(in[2] + o - kBias));
    }
}

#ifdef COLOUR_MAP_AVX2
// One component of eight pixels' cells: picked out of the pixels, offset, clamped to 0..255,
// cut to 6 bits and moved to its place in the cell number.
__attribute__((target("avx2"), always_inline)) inline __m256i cell_part(__m256i pixels, __m256i order,
                                                                      __m256i offset, int shift) {
    __m256i c = _mm256_add_epi32(_mm256_shuffle_epi8(pixels, order), offset);
    c = _mm256_min_epi32(_mm256_max_epi32(c, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    return _mm256_slli_epi32(_mm256_srli_epi32(c, 2), shift);
}

// Eight pixels at a time: the same cells worked out side by side and looked up together; a
// pixel whose cell is not known yet or holds a palette colour is then resolved on its own.
// Returns the first pixel left for the plain code.
__attribute__((target("avx2"))) int map_row_avx2(ColourMap& map, const uint8_t* in, int width,
                                                   const int offsets[8], uint8_t* row) {
    const __m256i offset = _mm256_setr_epi32(offsets[0] - kBias, offsets[1] - kBias, offsets[2] - kBias,
                                             offsets[3] - kBias, offsets[4] - kBias, offsets[5] - kBias,
                                             offsets[6] - kBias, offsets[7] - kBias);
    // Pixels 0-3 in the low half, 4-7 in the high half; each component to the low byte of
    // its pixel's 32-bit lane.
    const __m256i red = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3,
                                         -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1,
                                           4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i blue = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1,
                                          5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    // The low byte of each lane, gathered into the low 8 bytes.
    const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                               12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    const __m256i known = _mm256_set1_epi32(kHasExact - 1);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const int* cells = reinterpret_cast<const int*>(map.cells.data());
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* p = in + 3 * size_t(x);
        // Exactly the group's 24 bytes: 16, then 8 more.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), _mm_alignr_epi8(b, a, 12), 1);
        const __m256i cell = _mm256_or_si256(_mm256_or_si256(cell_part(v, red, offset, 12), cell_part(v, green, offset, 6)),
                                             cell_part(v, blue, offset, 0));
        // Two bytes a cell: each lane reads its cell and the next (the table has one to spare).
        const __m256i value = _mm256_and_si256(_mm256_i32gather_epi32(cells, cell, 2), low16);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(value, low_bytes), halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm256_castsi256_si128(packed));
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(value, known)) == 0) continue;
        // Cells not known yet or holding palette colours: those pixels one by one.
        alignas(32) uint32_t cell_of_pixel[8], value_of_pixel[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(cell_of_pixel), cell);
        _mm256_store_si256(reinterpret_cast<__m256i*>(value_of_pixel), value);
        for (int i = 0; i < 8; ++i) {
            if (value_of_pixel[i] < kHasExact) continue;
            const uint8_t* q = p + 3 * i;
            const int o = offsets[i] - kBias;
            row[x + i] = resolve(map, cell_of_pixel[i], uint16_t(value_of_pixel[i]), clamp255(q[0] + o),
                                 clamp255(q[1] + o), clamp255(q[2] + o));
        }
    }
    return x;
}

bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

} // namespace

void ColourMapPicture(ColourMap& map, const uint8_t* rgb, size_t rgb_stride, int width, int height, bool halftone,
                      uint8_t* out, size_t out_stride, ColourMapCode code) {
    const bool dither = halftone && map.spread > 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb + size_t(y) * rgb_stride;
        uint8_t* row = out + size_t(y) * out_stride;
        int offsets[8];
        row_offsets(map, y, dither, offsets);
        int x = 0;
#ifdef COLOUR_MAP_AVX2
        if (code == ColourMapCode::fastest && has_avx2()) x = map_row_avx2(map, in, width, offsets, row);
#else
        (void)code;
#endif
        map_row_plain(map, in, x, width, offsets, row);
    }
}
