#include "compressor/block_candidates.h"

#include <algorithm>
#include <cmath>

void BuildColourTables(ColourTables& tables, const uint8_t palette[768]) {
    for (int a = 0; a < 256; ++a) {
        const uint8_t* pa = palette + 3 * a;
        tables.brightness[a] = uint32_t(pa[0]) + pa[1] + pa[2];
        for (int c = 0; c < 256; ++c) {
            const uint8_t* pc = palette + 3 * c;
            const int dr = pa[0] - pc[0], dg = pa[1] - pc[1], db = pa[2] - pc[2];
            // The square root of an integer is never exactly halfway between two integers, so
            // rounding to nearest has no tie to break.
            const double root = std::sqrt(double(dr * dr + dg * dg + db * db));
            tables.distance[a][c] = uint32_t(std::lround(root)) * 100;
        }
    }
}

// Built twice, for AVX2 and for the base instruction set, and picked when the program loads:
// the searches below are most of the compressor's time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CANDIDATES_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CANDIDATES_VECTOR_CLONES
#endif

namespace {

// Sums of distances of every colour to the pixels of each cell: the two-pixel cells of the
// half coding first, then the four-pixel cells of the double coding (each two half cells) and
// the whole block (the four double cells). Every search of a block's cells reads its sums here
// instead of adding table rows again.
struct CellSums {
    alignas(32) uint32_t half[8][256];
    alignas(32) uint32_t double_[4][256];
    alignas(32) uint32_t block[256];
};

CANDIDATES_VECTOR_CLONES
void FillCellSums(const ColourTables& tables, const uint8_t pixels[16], CellSums& sums) {
    static const int kHalfPairs[8][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {8, 12}, {9, 13}, {10, 14}, {11, 15}};
    for (int cell = 0; cell < 8; ++cell) {
        const uint32_t* a = tables.distance[pixels[kHalfPairs[cell][0]]];
        const uint32_t* b = tables.distance[pixels[kHalfPairs[cell][1]]];
        for (int c = 0; c < 256; ++c)
            sums.half[cell][c] = a[c] + b[c];
    }
    // Double cell TL is half cells 0 and 1 (pixels 0, 4 and 1, 5), TR 2 and 3, BL 4 and 5, BR 6 and 7.
    for (int cell = 0; cell < 4; ++cell)
        for (int c = 0; c < 256; ++c)
            sums.double_[cell][c] = sums.half[2 * cell][c] + sums.half[2 * cell + 1][c];
    for (int c = 0; c < 256; ++c)
        sums.block[c] = sums.double_[0][c] + sums.double_[1][c] + sums.double_[2][c] + sums.double_[3][c];
}

// The usable colour of least sum, the lower index on ties: what BestColour gives for the same
// pixels. Sums below 2^24 - 1 are searched as sum x 256 + colour, so that one minimum finds both
// the least sum and its lowest colour.
CANDIDATES_VECTOR_CLONES
ColourChoice LeastInRange(const uint32_t* sums, UsableRange range) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    if (first >= end) return {uint8_t(first & 0xFF), kUnusableError};
    // A fixed count of whole rows, so that the loop vectorises; colours outside the range drop out.
    const uint32_t n = end - first;
    uint32_t least_key = 0xFFFFFFFFu;
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t sum = sums[c];
        const uint32_t usable = uint32_t(c - first < n) & uint32_t(sum < 0xFFFFFFu);
        const uint32_t key = (sum << 8 | c) | (usable - 1); // all ones when not usable
        least_key = least_key < key ? least_key : key;
    }
    if (least_key != 0xFFFFFFFFu) return {uint8_t(least_key & 0xFF), least_key >> 8};
    // Every sum is that large: the plain search.
    uint32_t least = kUnusableError;
    for (uint32_t c = first; c < end; ++c)
        least = std::min(least, sums[c]);
    if (least >= kUnusableError) return {uint8_t(first), kUnusableError};
    uint32_t c = first;
    while (sums[c] != least)
        ++c;
    return {uint8_t(c), least};
}

} // namespace

CANDIDATES_VECTOR_CLONES
ColourChoice BestColour(const ColourTables& tables, UsableRange range, const ColourCount* list, size_t size) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    if (first >= end) return {uint8_t(first & 0xFF), kUnusableError};
    if (size == 0) return {uint8_t(first), 0};
    // The sums of every colour at once, a table row per listed colour (the table is symmetric,
    // so row a holds the distances of a to every c): the loops run over whole rows and
    // vectorise. This is the search that abandons colours early, without its branches: the
    // result is the smallest sum in the usable range, the lower index on ties, as that search
    // gives.
    alignas(32) uint32_t sums[256];
    {
        const uint32_t* row = tables.distance[list[0].colour];
        const uint32_t count = list[0].count;
        for (int c = 0; c < 256; ++c)
            sums[c] = count * row[c];
    }
    for (size_t i = 1; i < size; ++i) {
        const uint32_t* row = tables.distance[list[i].colour];
        const uint32_t count = list[i].count;
        for (int c = 0; c < 256; ++c)
            sums[c] += count * row[c];
    }
    return LeastInRange(sums, range);
}

namespace {

struct ColourList {
    ColourCount items[16];
    size_t size = 0;

    void add(uint8_t colour, uint32_t count) { items[size++] = {colour, count}; }
    bool same_colours(const ColourList& other) const {
        if (size != other.size) return false;
        for (size_t i = 0; i < size; ++i)
            if (items[i].colour != other.items[i].colour) return false;
        return true;
    }
};

ColourChoice BestOf(const ColourTables& tables, UsableRange range, const ColourList& list) {
    return BestColour(tables, range, list.items, list.size);
}

// Chooses the two colours of the mono coding for a block of three or more distinct colours.
void ChooseMonoPair(const ColourTables& tables, UsableRange range, const ColourList& list, uint8_t& a,
                    uint8_t& b) {
    // The pair of listed colours farthest apart; the brighter one seeds one group, the darker the
    // other. When every listed colour has the same red, green and blue no pair is farther than 0:
    // then both seeds are the first colour, so every colour joins the dark group.
    uint8_t dark = list.items[0].colour, bright = list.items[0].colour;
    uint32_t largest = 0;
    for (size_t i = 1; i < list.size; ++i) {
        for (size_t j = 0; j < i; ++j) {
            const uint8_t ci = list.items[i].colour, cj = list.items[j].colour;
            if (tables.distance[ci][cj] > largest) {
                largest = tables.distance[ci][cj];
                if (tables.brightness[cj] > tables.brightness[ci]) {
                    bright = cj;
                    dark = ci;
                } else {
                    bright = ci;
                    dark = cj;
                }
            }
        }
    }

    uint32_t total_brightness = 0;
    for (size_t i = 0; i < list.size; ++i)
        total_brightness += list.items[i].count * tables.brightness[list.items[i].colour];

    // Two partitions: by nearness to the two seeds, and by brightness against the block's mean.
    ColourList group_d, group_b, group_l, group_h;
    for (size_t i = 0; i < list.size; ++i) {
        const ColourCount item = list.items[i];
        if (item.count * tables.distance[dark][item.colour] <=
            item.count * tables.distance[bright][item.colour])
            group_d.add(item.colour, item.count);
        else
            group_b.add(item.colour, item.count);
        if (16 * tables.brightness[item.colour] <= total_brightness)
            group_l.add(item.colour, item.count);
        else
            group_h.add(item.colour, item.count);
    }

    const ColourChoice c1 = BestOf(tables, range, group_d);
    const ColourChoice c2 = BestOf(tables, range, group_b);
    const uint32_t s = c1.error + c2.error;
    a = c1.colour;
    b = c2.colour;
    if (group_d.same_colours(group_l)) return;
    const ColourChoice c3 = BestOf(tables, range, group_l);
    if (c3.error <= s) {
        const ColourChoice c4 = BestOf(tables, range, group_h);
        if (c3.error + c4.error < s) {
            a = c3.colour;
            b = c4.colour;
        }
    }
}

} // namespace

void BlockCandidates(const ColourTables& tables, UsableRange range, const uint8_t pixels[16],
                     BlockCandidate& candidate) {
    ColourList list;
    for (int k = 0; k < 16; ++k) {
        size_t i = 0;
        while (i < list.size && list.items[i].colour != pixels[k])
            ++i;
        if (i == list.size)
            list.add(pixels[k], 1);
        else
            ++list.items[i].count;
    }

    if (list.size == 1) {
        const uint8_t colour = list.items[0].colour;
        candidate.solid_error = 0;
        candidate.solid_colour = colour;
        candidate.mono_error = kUnusableError;
        candidate.double_error = kUnusableError;
        candidate.half_error = kUnusableError;
        // The descriptions of unusable codings are never stored; keep them defined all the same.
        const uint8_t mono[4] = {1, 0, colour, colour};
        std::copy(mono, mono + 4, candidate.mono_description);
        std::fill(candidate.double_cells, candidate.double_cells + 4, colour);
        std::fill(candidate.half_cells, candidate.half_cells + 8, colour);
        return;
    }

    CellSums sums;
    FillCellSums(tables, pixels, sums);
    // The sum over the block's pixels is the sum over its distinct colours times their counts.
    const ColourChoice solid = LeastInRange(sums.block, range);
    candidate.solid_error = solid.error;
    candidate.solid_colour = solid.colour;

    // Mono. A block of exactly two colours keeps them as they are, usable or not: it is then coded
    // without loss.
    uint8_t a, b;
    if (list.size == 2) {
        a = list.items[0].colour;
        b = list.items[1].colour;
    } else {
        ChooseMonoPair(tables, range, list, a, b);
    }
    uint32_t mask = 0, mono_error = 0;
    for (int k = 0; k < 16; ++k) {
        const uint32_t da = tables.distance[a][pixels[k]], db = tables.distance[b][pixels[k]];
        if (da < db) {
            mono_error += da;
        } else { // equal distances go to the set-bit colour
            mask |= 1u << k;
            mono_error += db;
        }
    }
    // Bit 15 is kept clear so that a mono map entry (mask 1 to 0x7FFF) never collides with the
    // entries of the other kinds, which all have bit 15 set or are 0.
    if (mask & 0x8000) {
        mask ^= 0xFFFF;
        std::swap(a, b);
    }
    // A mask of 0 would read as a full block in the block map. Every pixel then takes colour a;
    // the same picture is coded as mask 1 with a as the colour of both bits.
    if (mask == 0) {
        mask = 1;
        b = a;
    }
    candidate.mono_error = mono_error;
    candidate.mono_description[0] = uint8_t(mask & 0xFF);
    candidate.mono_description[1] = uint8_t(mask >> 8);
    candidate.mono_description[2] = a;
    candidate.mono_description[3] = b;

    // Double: one colour per 2x2 cell.
    // Cells top-left (pixels 0, 1, 4, 5), top-right (2, 3, 6, 7), bottom-left (8, 9, 12, 13) and
    // bottom-right (10, 11, 14, 15).
    uint32_t double_error = 0;
    for (int cell = 0; cell < 4; ++cell) {
        const ColourChoice choice = LeastInRange(sums.double_[cell], range);
        candidate.double_cells[cell] = choice.colour;
        double_error = choice.error == kUnusableError ? kUnusableError : double_error + choice.error;
        if (double_error == kUnusableError) break;
    }
    candidate.double_error = double_error;

    // Half: one colour per column of each pair of rows; not worth trying when a cheaper kind is
    // already exact.
    if (candidate.double_error != 0 && candidate.mono_error != 0) {
        // Cells (0, 4), (1, 5), (2, 6), (3, 7), then (8, 12), (9, 13), (10, 14), (11, 15).
        uint32_t half_error = 0;
        for (int cell = 0; cell < 8; ++cell) {
            const ColourChoice choice = LeastInRange(sums.half[cell], range);
            candidate.half_cells[cell] = choice.colour;
            half_error = choice.error == kUnusableError ? kUnusableError : half_error + choice.error;
            if (half_error == kUnusableError) break;
        }
        candidate.half_error = half_error;
    } else {
        candidate.half_error = kUnusableError;
    }
}
