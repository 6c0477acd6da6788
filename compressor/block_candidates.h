// Block candidates: for one 4x4 block of palette indices, the best coding of each lossy block
// kind (solid, mono, double, half) and the error it leaves, measured with a table of colour
// distances between palette entries. The analysis pass weighs these against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An error value that marks a coding as not to be chosen.
constexpr uint32_t kUnusableError = 268435455;

// Distances and brightnesses of one palette, rebuilt whenever the palette changes.
struct ColourTables {
    // distance[a][c] = 100 x round(Euclidean RGB distance of entries a and c); symmetric, 0 on the
    // diagonal. The largest value is 100 x 442 = 44200, so 16 pixels sum to well under 2^32.
    uint32_t distance[256][256];
    // rounded[a][c] = distance[a][c] / 100, the rounded distance itself (at most 442). The block
    // searches add these: 16 of them fit in 16 bits, so twice as many colours go through one
    // vector step, and a sum times 100 is the error in distance units.
    alignas(64) uint16_t rounded[256][256];
    // brightness[a] = red + green + blue of entry a (0 to 765).
    uint32_t brightness[256];
};

// The palette indices a coding may choose for this frame: first up to, not including,
// first + count (clipped to 256).
struct UsableRange {
    uint32_t first = 0;
    uint32_t count = 256;
};

struct ColourCount {
    uint8_t colour;
    uint32_t count;
};

struct ColourChoice {
    uint8_t colour;
    uint32_t error;
};

// One block's best codings. The layouts of the descriptions are those of the block map and its
// side arrays, so a chosen coding can be stored there unchanged.
struct BlockCandidate {
    uint32_t solid_error = kUnusableError;
    uint8_t solid_colour = 0;
    uint32_t mono_error = kUnusableError;
    // Bytes 0-1 the mask (little-endian, bit k = pixel k in raster order, bit 15 always clear),
    // byte 2 the colour of clear bits, byte 3 the colour of set bits.
    uint8_t mono_description[4] = {};
    uint32_t double_error = kUnusableError;
    // Top-left, top-right, bottom-left, bottom-right 2x2 cells.
    uint8_t double_cells[4] = {};
    uint32_t half_error = kUnusableError;
    // Columns 0-3 of rows 0-1, then columns 0-3 of rows 2-3.
    uint8_t half_cells[8] = {};
};

// Fills the distance and brightness tables from 256 entries of red, green, blue (8 bits each).
void BuildColourTables(ColourTables& tables, const uint8_t palette[768]);

// The usable colour with the smallest sum of count x distance(colour, c) over the list; ties keep
// the lower index. An empty list gives the range's first index with error 0; an empty range gives
// error kUnusableError.
ColourChoice BestColour(const ColourTables& tables, UsableRange range, const ColourCount* list, size_t size);

// The widths (colours a step: 32, 16, 8) at which this processor can run the candidate
// searches, widest first; every width gives the same candidates. The widest is used unless
// UseSearchWidth chooses another (0: the widest again), which tests and benchmarks do to cover
// the others. False when the processor cannot run that width. Not to be called while searches
// run.
std::vector<int> SearchWidths();
bool UseSearchWidth(int width);

// Fills the candidate record of a block from its 16 pixels in raster order.
void BlockCandidates(const ColourTables& tables, UsableRange range, const uint8_t pixels[16],
                     BlockCandidate& candidate);

// The candidates of a block as far as an exact coding needs them: each kind that shows the 16
// pixels exactly (with colours inside the range; solid for one colour whatever the range) gets
// error 0 and its description, every other kind kUnusableError. Much cheaper than the search;
// for a run that codes every block exactly.
void ExactCandidates(UsableRange range, const uint8_t pixels[16], BlockCandidate& candidate);

// Mono mask accessors for the 4-byte description.
inline uint16_t MonoMask(const uint8_t description[4]) {
    return static_cast<uint16_t>(description[0] | (description[1] << 8));
}
