// A small bitmap font of our own for the viewer's one line of text: printable
// ASCII in cells of 5 x 7 dots, drawn at a whole-number scale into a 32-bit
// pixel block with a transparent background.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6; // one dot between characters

// Dots of character c, one byte per row from the top, bit 4 the leftmost
// dot; characters outside 32..126 draw as '?'.
const uint8_t* glyph_rows(char c);

// Draws text with its top-left corner at (x, y); dots falling outside the
// width x height block are clipped. pitch is in bytes.
void draw_text(uint8_t* pixels, int width, int height, size_t pitch, int x, int y, const char* text,
               uint32_t colour, int scale);

// Where a line of text asked for at x with the given scale goes on a surface
// width pixels wide so that all of it shows: moved left only as far as
// needed, and drawn at a smaller scale only when even that is not enough.
struct TextPlacement {
    int x;
    int scale;
};
TextPlacement fit_text_line(int width, int x, const char* text, int scale);
