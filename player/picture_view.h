// The decoded picture as it is shown: height modes expanded, colours widened to 8 bits, and
// the whole-number scale that fits it into a window or screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "compressor/format/quaver_decoder.h"

// Palette entry closest to black (smallest r + g + b; the lowest index of equals). Interlaced
// files leave every odd line out; the player shows those lines in this colour.
std::uint8_t DarkestEntry(const std::array<std::uint8_t, quaver::kPaletteBytes>& palette6);

// The shown picture: width x display height indices (interlaced gaps in the darkest colour).
void ShownPicture(const quaver::QuaverDecoder& d, std::vector<std::uint8_t>& out);

// The decoder's 6-bit palette widened to 8-bit r, g, b.
std::array<std::uint8_t, quaver::kPaletteBytes>
Palette8(const std::array<std::uint8_t, quaver::kPaletteBytes>& palette6);

// Indices to 0xAARRGGBB pixels (alpha 255).
void IndicesToArgb(const std::vector<std::uint8_t>& indices,
                   const std::array<std::uint8_t, quaver::kPaletteBytes>& palette8,
                   std::vector<std::uint32_t>& out);

struct ShowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a picture of w x h goes in an area of area_w x area_h: the largest whole-number
// scale that fits (nearest-neighbour, so every pixel stays a square of equal pixels),
// centred. A picture larger than the area is shown at 1/2, 1/3, ... instead.
ShowRect FitPicture(int w, int h, int area_w, int area_h);
