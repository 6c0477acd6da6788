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

ColourChoice BestColour(const ColourTables& tables, UsableRange range, const ColourCount* list, size_t size) {
    const uint32_t first = std::min<uint32_t>(range.first, 256);
    const uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(range.count, 256), 256);
    ColourChoice best{uint8_t(first & 0xFF), kUnusableError};
    for (uint32_t c = first; c < end; ++c) {
        const uint32_t* row = tables.distance[c]; // the table is symmetric
        uint32_t sum = 0;
        bool abandoned = false;
        for (size_t i = 0; i < size; ++i) {
            sum += list[i].count * row[list[i].colour];
            // A colour that cannot beat the best so far is dropped at once; this also keeps the
            // lower index on ties.
            if (sum >= best.error) {
                abandoned = true;
                break;
            }
        }
        if (abandoned) continue;
        best = {uint8_t(c), sum};
        if (sum == 0) break;
    }
    return best;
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

// Best colour for a cell of pixels, each counted once.
ColourChoice BestForPixels(const ColourTables& tables, UsableRange range, const uint8_t* pixels,
                           const int* indices, int n) {
    ColourCount cell[4];
    for (int i = 0; i < n; ++i)
        cell[i] = {pixels[indices[i]], 1};
    return BestColour(tables, range, cell, size_t(n));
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

    const ColourChoice solid = BestOf(tables, range, list);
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
    static const int kDoubleCells[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
    uint32_t double_error = 0;
    for (int cell = 0; cell < 4; ++cell) {
        const ColourChoice choice = BestForPixels(tables, range, pixels, kDoubleCells[cell], 4);
        candidate.double_cells[cell] = choice.colour;
        double_error = choice.error == kUnusableError ? kUnusableError : double_error + choice.error;
        if (double_error == kUnusableError) break;
    }
    candidate.double_error = double_error;

    // Half: one colour per column of each pair of rows; not worth trying when a cheaper kind is
    // already exact.
    if (candidate.double_error != 0 && candidate.mono_error != 0) {
        static const int kHalfCells[8][2] = {{0, 4},  {1, 5},  {2, 6},   {3, 7},
                                             {8, 12}, {9, 13}, {10, 14}, {11, 15}};
        uint32_t half_error = 0;
        for (int cell = 0; cell < 8; ++cell) {
            const ColourChoice choice = BestForPixels(tables, range, pixels, kHalfCells[cell], 2);
            candidate.half_cells[cell] = choice.colour;
            half_error = choice.error == kUnusableError ? kUnusableError : half_error + choice.error;
            if (half_error == kUnusableError) break;
        }
        candidate.half_error = half_error;
    } else {
        candidate.half_error = kUnusableError;
    }
}
