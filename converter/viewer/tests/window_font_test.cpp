#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "converter/viewer/window_font.h"

namespace {

constexpr char kWaiting[] = "Please wait, full-screen render is generating.";

// Lit dots of text drawn at (x, 0) on a surface `width` wide.
int lit_dots(int width, int x, int scale) {
    const int height = kGlyphHeight * scale;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    draw_text(reinterpret_cast<uint8_t*>(pixels.data()), width, height, static_cast<size_t>(width) * 4, x, 0,
              kWaiting, 1u, scale);
    int lit = 0;
    for (uint32_t p : pixels)
        lit += p != 0;
    return lit;
}

} // namespace

TEST(WindowFont, WaitingLineShowsWholeOnEveryViewerResolution) {
    // The viewer asks for (512, 384) at scale 2; nothing of the line may be
    // clipped on any of the five screen sizes.
    for (int width : {640, 800, 1024, 1280, 1600}) {
        const TextPlacement at = fit_text_line(width, 512, kWaiting, 2);
        const int whole = lit_dots(4000, 0, at.scale);
        EXPECT_EQ(lit_dots(width, at.x, at.scale), whole) << width;
        EXPECT_LE(at.x, 512) << width;
        EXPECT_EQ(at.scale, 2) << width; // 552 pixels wide: fits everywhere at full size
    }
    // Where there is room the line stays where it was asked for.
    EXPECT_EQ(fit_text_line(1280, 512, kWaiting, 2).x, 512);
    EXPECT_EQ(fit_text_line(1024, 512, kWaiting, 2).x, 1024 - 550);
}

TEST(WindowFont, NarrowSurfaceTakesSmallerScale) {
    const TextPlacement at = fit_text_line(400, 512, kWaiting, 2);
    EXPECT_EQ(at.scale, 1);
    EXPECT_EQ(lit_dots(400, at.x, at.scale), lit_dots(4000, 0, 1));
}
