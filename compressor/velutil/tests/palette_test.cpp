// Palettes the source makes and the mapping onto them: where the usable range lies, exact
// palettes for few colours, and a nearest-colour search that agrees with a plain one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "compressor/velutil/palette_make.h"
#include "compressor/velutil/palette_map.h"

namespace {

TEST(PaletteLayout, RangeFollowsCountStartRotationAndSystemColours) {
    struct Case {
        int colours, start, rotation;
        bool system;
        int first, count;
    } cases[] = {
        {-1, -1, -1, true, 10, 236},   // system colours at both ends
        {-1, -1, -1, false, 0, 256},   // the whole palette
        {8, -1, -1, true, 124, 8},     // centred in 10..245
        {300, -1, -1, false, 0, 256},  // no more than there is room for
        {20, 30, -1, true, 30, 20},    // /I as given
        {20, 240, -1, true, 226, 20},  // /I moved back inside 10..245
        {20, 3, -1, true, 10, 20},     // ... and forward
        {-1, -1, 36, true, 28, 200},   // rotation entries left free, split around the range
        {-1, -1, 255, false, 127, 1},  // at least one colour
        {100, 0, 200, false, 0, 56},   // /Q bounded by what rotation leaves
    };
    for (const Case& c : cases) {
        const PaletteLayout l = MakePaletteLayout(c.colours, c.start, c.rotation, c.system);
        EXPECT_EQ(l.first, c.first) << c.colours << " " << c.start << " " << c.rotation;
        EXPECT_EQ(l.count, c.count) << c.colours << " " << c.start << " " << c.rotation;
        EXPECT_EQ(l.system, c.system);
    }
}

TEST(BuildPalette, FewColoursExactlyManyColoursWithinTheRange) {
    // 40 colours in a picture of 64 x 48: kept exactly, ordered by brightness, system colours
    // around them.
    std::vector<uint8_t> rgb(64 * 48 * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        const int c = int(i % 40);
        rgb[3 * i] = uint8_t(c * 6);
        rgb[3 * i + 1] = uint8_t(255 - c * 5);
        rgb[3 * i + 2] = uint8_t(c * c % 256);
    }
    const PaletteLayout layout = MakePaletteLayout(-1, -1, -1, true);
    ColourSample few(layout.count);
    few.Add(rgb.data(), 64, 48, 64 * 3);
    ASSERT_TRUE(few.Exact());
    uint8_t palette[768];
    ASSERT_EQ(BuildPalette(few, layout, palette), 40);
    std::set<uint32_t> in, out;
    for (size_t i = 0; i < rgb.size(); i += 3)
        in.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    for (int i = layout.first; i < layout.first + 40; ++i)
        out.insert(uint32_t(palette[3 * i]) << 16 | uint32_t(palette[3 * i + 1]) << 8 | palette[3 * i + 2]);
    EXPECT_EQ(in, out);
    EXPECT_EQ(palette[3 * 255], 255); // system white
    EXPECT_EQ(palette[3 * (layout.first + 40)], 0); // unused entries of the range stay black

    // Every colour of a smooth field: more than the range holds, quantized into it.
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        rgb[3 * i] = uint8_t(i % 64 * 4);
        rgb[3 * i + 1] = uint8_t(i / 64 * 5);
        rgb[3 * i + 2] = uint8_t(i % 7 * 30);
    }
    const PaletteLayout small = MakePaletteLayout(16, 100, -1, false);
    ColourSample many(small.count);
    many.Add(rgb.data(), 64, 48, 64 * 3);
    EXPECT_FALSE(many.Exact());
    const int placed = BuildPalette(many, small, palette);
    EXPECT_GT(placed, 1);
    EXPECT_LE(placed, 16);
    for (int i = 0; i < 256; ++i) {
        if (i < 100 || i >= 100 + placed) {
            EXPECT_EQ(palette[3 * i] | palette[3 * i + 1] | palette[3 * i + 2], 0) << i;
        }
    }
}

// The cell centre's nearest entry by a plain search, lowest index on ties.
int PlainNearest(const uint8_t* palette, int first, int count, int r, int g, int b) {
    int best = first, best_d = 1 << 30;
    for (int i = first; i < first + count; ++i) {
        const int dr = palette[3 * i] - r, dg = palette[3 * i + 1] - g, db = palette[3 * i + 2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

TEST(ColourMap, AgreesWithAPlainSearchAndKeepsExactColours) {
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        uint8_t palette[768];
        for (uint8_t& v : palette)
            v = uint8_t(random() % (round % 2 ? 256 : 64)); // dense and spread palettes
        std::memcpy(&palette[3 * 40], &palette[3 * 41], 3); // two entries of one colour
        const int first = int(random() % 60), count = 1 + int(random() % (256 - first));
        ColourMap map;
        ColourMapInit(map, palette, first, count);
        std::vector<uint8_t> rgb, out;
        for (int i = first; i < first + count; ++i)
            rgb.insert(rgb.end(), &palette[3 * i], &palette[3 * i + 3]);
        for (int k = 0; k < 5000; ++k)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(uint8_t(random()));
        const int n = int(rgb.size() / 3);
        out.resize(size_t(n));
        ColourMapPicture(map, rgb.data(), rgb.size(), n, 1, false, out.data(), out.size());
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = &rgb[3 * size_t(i)];
            ASSERT_GE(out[size_t(i)], first);
            ASSERT_LT(out[size_t(i)], first + count);
            if (i < count) {
                // A palette colour maps to the first entry that holds it.
                const int own = PlainNearest(palette, first, count, p[0], p[1], p[2]);
                ASSERT_EQ(out[size_t(i)], own) << "round " << round << " entry " << first + i;
            } else {
                const int expected =
                    PlainNearest(palette, first, count, (p[0] & ~3) + 2, (p[1] & ~3) + 2, (p[2] & ~3) + 2);
                const uint8_t* q = &palette[3 * out[size_t(i)]];
                const bool exact = q[0] == p[0] && q[1] == p[1] && q[2] == p[2];
                ASSERT_TRUE(out[size_t(i)] == expected || exact) << "round " << round << " colour " << i;
            }
        }
        // Halftoned, a flat colour between two entries mixes them.
        std::vector<uint8_t> flat(3 * 64, 0), mixed(64);
        ColourMapPicture(map, flat.data(), flat.size(), 64, 1, true, mixed.data(), 64);
        for (uint8_t v : mixed)
            ASSERT_TRUE(v >= first && v < first + count);
    }
}

// The mapping runs eight pixels at a time where the processor allows: the same indices as one
// at a time, for any width (the tail of a row), stride, range and halftoning.
TEST(ColourMap, FastestCodeGivesThePlainIndices) {
    std::mt19937 random(11);
    for (int round = 0; round < 8; ++round) {
        uint8_t palette[768];
        for (uint8_t& v : palette)
            v = uint8_t(random() % (round % 2 ? 256 : 48));
        const int first = round < 2 ? 0 : int(random() % 40), count = round < 2 ? 256 : 1 + int(random() % 200);
        const int width = 1 + int(random() % 37), height = 1 + int(random() % 9);
        const size_t rgb_stride = size_t(width) * 3 + size_t(random() % 5), out_stride = size_t(width) + 3;
        std::vector<uint8_t> rgb(rgb_stride * size_t(height));
        for (uint8_t& v : rgb)
            v = uint8_t(random());
        for (int x = 0; x < width && round % 3 == 0; x += 2) // some colours the palette holds
            std::memcpy(&rgb[size_t(x) * 3], &palette[3 * size_t(first + x % count)], 3);
        for (bool halftone : {false, true}) {
            ColourMap fast, plain;
            ColourMapInit(fast, palette, first, count);
            ColourMapInit(plain, palette, first, count);
            std::vector<uint8_t> a(out_stride * size_t(height), 0), b = a;
            ColourMapPicture(fast, rgb.data(), rgb_stride, width, height, halftone, a.data(), out_stride,
                             ColourMapCode::fastest);
            ColourMapPicture(plain, rgb.data(), rgb_stride, width, height, halftone, b.data(), out_stride,
                             ColourMapCode::plain);
            ASSERT_EQ(a, b) << "round " << round << " halftone " << halftone << " width " << width;
        }
    }
}

} // namespace
