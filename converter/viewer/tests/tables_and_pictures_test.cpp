/*
 * Checks the viewer's shading tables and procedural pictures against values worked out by hand. It
 * covers known Fresnel reflectances, the reflectance grid's ends, its bilinear interpolation,
 * caching and clamping, a few highlight-table values, and a few pixels of the generated pictures.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "converter/import/fresnel.h"
#include "converter/viewer/procedural_pictures.h"
#include "converter/viewer/shading_tables.h"
#include "viewer_test_scene.h"

TEST(Fresnel, KnownValues) {
    struct Case {
        double x, q, expected;
    } cases[] = {
        {0.3, 0.0, 1.0},      // nothing passes the surface
        {0.7, 1.0, 0.0},      // no change of medium
        {1.0, 0.5, 0.111111}, // head-on: ((1 - q) / (1 + q))^2, x held below 1
        {0.5, 0.5, 0.161377},
        {0.0, 0.5, 1.0}, // grazing
    };
    for (const Case& c : cases) {
        // The streamed x and q name the failing row, which the loop would otherwise hide.
        EXPECT_NEAR(fresnel_reflectance(c.x, c.q), c.expected, 1e-6) << c.x << " " << c.q;
    }
}

TEST(ShadingTables, ReflectanceGridEndsAndHighlightTable) {
    ensure_viewer_tables();
    ReflectanceCache cache{-1, 0, 0, 0, 0};
    for (double c : {0.0, 0.25, 0.5, 0.999, 1.0}) {
        EXPECT_NEAR(reflectance_lookup(reflectance_grid, cache, c, 0.0), 0.0, 1e-12) << c;
        EXPECT_NEAR(reflectance_lookup(reflectance_grid, cache, c, 1.0), 1.0, 1e-9) << c;
    }
    // Between cells: bilinear in both directions, the same value with or
    // without the cache.
    const double cached = reflectance_lookup(reflectance_grid, cache, 0.3, 0.45);
    ReflectanceCache fresh{-1, 0, 0, 0, 0};
    // Exact equality: a lookup through a used cache must give bit for bit what a fresh cache
    // gives.
    EXPECT_EQ(reflectance_lookup(reflectance_grid, fresh, 0.3, 0.45), cached);
    // Columns span 1023 steps and rows 15, so 0.3 falls at 306.9 (cell 306, fx 0.9) and 0.45 at
    // 6.75 (cell 6, fy 0.75).
    const double c = 0.3 * 1023, s = 0.45 * 15;
    const int i = int(c), j = int(s);
    // Row j holds q = 1 - j/15, so s = 1 reads q = 0 (reflectance 1) and s = 0 reads q = 1
    // (reflectance 0), as the end checks above expect.
    auto at = [&](int ii, int jj) { return fresnel_reflectance(ii / 1023.0, 1.0 - jj / 15.0); };
    const double fx = c - i, fy = s - j;
    const double expected = (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
                            fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
    EXPECT_NEAR(cached, expected, 1e-12);
    // Out-of-range inputs stay inside the table.
    EXPECT_NEAR(reflectance_lookup(reflectance_grid, cache, 1.5, 2.0), 1.0, 1e-9);
    // NaN in both inputs must read 0, not some cell outside the table.
    EXPECT_EQ(reflectance_lookup(reflectance_grid, cache, NAN, NAN), 0.0);

    // 0.398942 is 1/sqrt(2π), the table's value at 0.
    EXPECT_NEAR(highlight_lookup(highlight_table, 0.0), 0.398942, 1e-6);
    EXPECT_NEAR(highlight_lookup(highlight_table, 2.0), std::exp(-1.0) / std::sqrt(2 * M_PI), 1e-4);
    // 100.5 lies past the table's end, where the lookup gives 0.
    EXPECT_EQ(highlight_lookup(highlight_table, 100.5), 0.0);
    EXPECT_EQ(highlight_lookup(highlight_table, NAN), 0.0);
}

TEST(ProceduralPictures, KnownPixels) {
    ViewerPictures p;
    make_viewer_pictures(&p);
    EXPECT_EQ(p.a.width, 40);
    EXPECT_EQ(p.b.row_stride, 20);
    EXPECT_EQ(p.c.stride_shift, 5); // 40 bytes a row
    const uint8_t* b00 = p.b.pixels;
    EXPECT_EQ(b00[0], 0);   // index 9: blue 0
    EXPECT_EQ(b00[1], 51);  // green 1/5
    EXPECT_EQ(b00[2], 153); // red 3/5
    // Row 34, column 9, at 4 bytes a pixel.
    const uint8_t* a = p.a.pixels + 34 * p.a.row_stride + 9 * 4; // k = -35, index 221
    EXPECT_EQ(a[0], 50);  // blue 6/5 x 255 = 306, kept in 8 bits
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 255);
}
