/*
 * Turns the decoder's picture into what a window shows. The picture is expanded with interlaced
 * gaps filled by the darkest palette colour. Its 6-bit palette is widened and mapped to ARGB
 * pixels, and FitPicture chooses the whole-number scale and centred place. ShownPicture, Palette8
 * and IndicesToArgb are meant to be called in that order for each new picture.
 */
#include "player/picture_view.h"

#include <algorithm>

std::uint8_t DarkestEntry(const std::array<std::uint8_t, quaver::kPaletteBytes>& palette6) {
    // The large starting sum lets entry 0 win at first, and the strict < keeps the lowest index
    // among equal sums.
    int best = 0, best_sum = 1 << 30;
    for (int i = 0; i < quaver::kPaletteEntries; ++i) {
        const int sum = palette6[3 * i] + palette6[3 * i + 1] + palette6[3 * i + 2];
        if (sum < best_sum) best = i, best_sum = sum;
    }
    return static_cast<std::uint8_t>(best);
}

void ShownPicture(const quaver::QuaverDecoder& d, std::vector<std::uint8_t>& out) {
    quaver::QuaverExpandPicture(d, out, DarkestEntry(d.palette));
}

std::array<std::uint8_t, quaver::kPaletteBytes>
Palette8(const std::array<std::uint8_t, quaver::kPaletteBytes>& palette6) {
    std::array<std::uint8_t, quaver::kPaletteBytes> out{};
    for (int i = 0; i < quaver::kPaletteBytes; ++i)
        out[i] = quaver::Palette6To8(palette6[i] & 63);
    return out;
}

void IndicesToArgb(const std::vector<std::uint8_t>& indices,
                   const std::array<std::uint8_t, quaver::kPaletteBytes>& palette8,
                   std::vector<std::uint32_t>& out) {
    std::uint32_t lut[256];
    // One lookup per index value, built once per call, makes each pixel a single table read.
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | std::uint32_t{palette8[3 * i]} << 16 |
                 std::uint32_t{palette8[3 * i + 1]} << 8 | palette8[3 * i + 2];
    out.resize(indices.size());
    std::transform(indices.begin(), indices.end(), out.begin(), [&](std::uint8_t v) { return lut[v]; });
}

ShowRect FitPicture(int w, int h, int area_w, int area_h) {
    ShowRect r;
    // A zero or negative size gives an empty rect at 0, 0.
    if (w <= 0 || h <= 0 || area_w <= 0 || area_h <= 0) return r;
    if (w <= area_w && h <= area_h) {
        // For example, 320 x 200 in 1920 x 1080 gives scale min(6, 5) = 5: 1600 x 1000, placed at
        // 160, 40.
        const int scale = std::min(area_w / w, area_h / h);
        r.w = w * scale;
        r.h = h * scale;
    } else {
        int divisor = 2;
        // Rounding up keeps any part of a pixel row. For example, 2000 x 1000 in 800 x 600 fails
        // at 2 (1000 > 800) and fits at 3: 667 x 334.
        while ((w + divisor - 1) / divisor > area_w || (h + divisor - 1) / divisor > area_h)
            ++divisor;
        r.w = std::max((w + divisor - 1) / divisor, 1);
        r.h = std::max((h + divisor - 1) / divisor, 1);
    }
    r.x = (area_w - r.w) / 2;
    r.y = (area_h - r.h) / 2;
    return r;
}
