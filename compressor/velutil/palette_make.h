// Palettes the picture source makes: where the picture's colours go in the 256 entries (the
// usable range), the 20 standard system colours, and best-case palettes built from colour
// samples (exactly when the sample holds few enough colours, else through libimagequant).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a made palette puts its colours. Entries outside [first, first + count) are black,
// except the system colours when `system` is set.
struct PaletteLayout {
    int first = 0;
    int count = 256;
    bool system = false; // entries 0-9 and 246-255 hold the standard system colours
};

// The layout for the switches: colours (/Q, -1 absent), start (/I, -1 absent: centred),
// rotation (/$, entries left free), system (the system colours are copied in).
// The free region is 0-255, or 10-245 with system colours; it loses `rotation` entries; the
// count is /Q bounded by what is left (at least 1); the start is /I moved as little as
// needed to keep the range inside the free region, or the range is centred in it.
PaletteLayout MakePaletteLayout(int colours, int start, int rotation, bool system);

// Writes the standard system colours into entries 0-9 and 246-255 of a 768-byte palette.
void PutSystemColours(uint8_t palette[768]);

// Colours collected from pictures for a palette: every distinct colour while there are at
// most `limit` of them (then the palette is exact), and thinned-out pictures for
// libimagequant.
struct ColourSample {
    explicit ColourSample(int limit);
    // Adds a picture of width x height pixels (r, g, b), rows `stride` bytes apart.
    void Add(const uint8_t* rgb, int width, int height, size_t stride);
    bool Exact() const { return !overflow; }
    struct Picture {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba; // r, g, b, 255 per pixel
    };
    int limit;
    bool overflow = false;
    std::vector<uint32_t> exact;   // distinct colours 0xRRGGBB in order of appearance, while !overflow
    std::vector<uint32_t> table;   // open-addressing set behind `exact` (kEmpty: free)
    std::vector<Picture> pictures; // every picture, thinned out evenly to at most about 16384 pixels
};

// Builds the palette: black, the system colours when the layout says so, and at most
// layout.count best-case colours in entries layout.first on. Exact samples keep their
// colours (ordered by brightness); larger ones go through libimagequant. Returns the number
// of colours placed (from layout.first on); 0 when the quantizer failed.
int BuildPalette(const ColourSample& sample, const PaletteLayout& layout, uint8_t palette[768]);
