// Mapping truecolour pictures onto a palette: nearest colour (squared RGB distance, the
// lowest index on ties) among a range of entries, optionally halftoned with an 8 x 8
// ordered dither. The nearest entry is found once per cell of 4 x 4 x 4 colours (for the
// cell's centre), except that a colour the palette holds exactly always maps to its entry. Ordered rather than error-diffused dithering keeps the pattern of a still
// area the same from frame to frame, so unchanged blocks stay unchanged for the coder.
//
// The result is a function of the picture, the palette, the range and the halftone flag
// alone: both passes of the compressor get the same pixels from the same palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ColourMap {
    uint8_t palette[768] = {};
    int first = 0;  // candidates: entries first .. first + count - 1
    int count = 0;
    int spread = 0; // halftone amplitude in colour levels (from the palette's spacing)
    // Nearest entry per colour cell of 6 bits per component (kUnknown until asked), with
    // kHasExact set for cells that hold one of the candidates exactly; one spare entry at
    // the end.
    std::vector<uint16_t> cells;
    // Candidates' exact colours (0xRRGGBB -> index), so that a colour the palette holds maps
    // to its own entry even where a cell holds several candidates.
    std::vector<uint32_t> exact_keys;
    std::vector<uint8_t> exact_index;
    // Per bucket of 32 x 32 x 32 colours (red, green, blue bits 5-7), the candidates that
    // can be nearest to a colour in it: bucket_entries[bucket_start[k] .. bucket_start[k+1]).
    uint32_t bucket_start[513] = {};
    std::vector<uint8_t> bucket_entries;
    // A component value v (plus 64, which leaves room for halftone offsets) to its part of the
    // cell number, clamped to 0..255 first.
    uint32_t cell_red[384] = {}, cell_green[384] = {}, cell_blue[384] = {};
};

// Prepares a map onto palette entries [first, first + count).
void ColourMapInit(ColourMap& map, const uint8_t palette[768], int first, int count);
// How well the palette holds a picture: the mean squared distance from every `step`-th pixel
// of every `step`-th row to its nearest candidate.
double ColourMapError(ColourMap& map, const uint8_t* rgb, size_t rgb_stride, int width, int height, int step);
// The code that maps: the fastest the processor runs (eight pixels at a time with AVX2), or
// one pixel at a time. Both give the same indices.
enum class ColourMapCode { fastest, plain };
// Maps width x height pixels (r, g, b; rows rgb_stride bytes apart) to indices (rows
// out_stride bytes apart).
void ColourMapPicture(ColourMap& map, const uint8_t* rgb, size_t rgb_stride, int width, int height, bool halftone,
                      uint8_t* out, size_t out_stride, ColourMapCode code = ColourMapCode::fastest);
