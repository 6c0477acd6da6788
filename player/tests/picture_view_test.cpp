// The picture as shown: height modes, colours, and the whole-number fit into a window.
#include <gtest/gtest.h>

#include "player/picture_view.h"
#include "player/tests/player_fixture.h"

namespace {

TEST(PictureView, FitsAtTheLargestWholeScaleCentred) {
    struct Case {
        int w, h, area_w, area_h;
        ShowRect rect;
    } const cases[] = {
        {64, 48, 1920, 1080, {256, 12, 1408, 1056}},     // 22 x, limited by the height
        {320, 200, 640, 400, {0, 0, 640, 400}},          // exactly 2 x
        {320, 200, 639, 400, {159, 100, 320, 200}},      // 1 x: no fractional steps
        {3000, 100, 1920, 1080, {210, 515, 1500, 50}},   // larger than the area: 1/2 ...
        {8192, 8192, 1920, 1080, {448, 28, 1024, 1024}}, // ... or 1/8
        {64, 48, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ShowRect r = FitPicture(c.w, c.h, c.area_w, c.area_h);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.rect.x, c.rect.y, c.rect.w, c.rect.h}))
            << c.w << "x" << c.h << " in " << c.area_w << "x" << c.area_h;
    }
}

// Two coded rows shown in each height mode; interlaced gaps take the darkest colour (the
// lowest index of equals), and colours widen to 8 bits in r, g, b order.
TEST(PictureView, HeightModesAndColours) {
    using namespace player_test;
    struct Case {
        std::uint32_t flags;
        std::vector<std::uint8_t> rows; // 4 pixels a row
    } const cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {quaver::kFlagDoubled, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}},
        {quaver::kFlagInterlaced, {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        quaver::QuaverDecoder d;
        d.header.width = 4;
        d.header.height = 2; // only the shown picture matters here
        d.header.flags = c.flags;
        d.picture = {1, 2, 3, 4, 5, 6, 7, 8};
        d.palette.fill(40);
        for (int i : {9, 12}) // entries 9 and 12 are equally dark
            d.palette[3 * i] = d.palette[3 * i + 1] = d.palette[3 * i + 2] = 1;
        std::vector<std::uint8_t> shown;
        ShownPicture(d, shown);
        EXPECT_EQ(shown, c.rows) << c.flags;
    }

    std::array<std::uint8_t, quaver::kPaletteBytes> palette6{};
    palette6[3] = 63, palette6[4] = 32, palette6[5] = 1; // entry 1
    const auto palette8 = Palette8(palette6);
    std::vector<std::uint32_t> argb;
    IndicesToArgb({0, 1}, palette8, argb);
    EXPECT_EQ(argb, (std::vector<std::uint32_t>{0xFF000000u, 0xFFFF8204u}));
}

} // namespace
