// Reading palettes back from a flic: the picture source's replay of the palette record.
// Only the palettes are read (COLOR_256 and COLOR_64 chunks); each frame chunk is one
// frame, and a frame without a palette chunk keeps the palette before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kFlicMagic = 0xAF12;      // FLC
constexpr uint16_t kFlicFrameChunk = 0xF1FA; // one frame
constexpr uint16_t kFlicColour256 = 4;       // palette, 8-bit components
constexpr uint16_t kFlicColour64 = 11;       // palette, 6-bit components
constexpr uint16_t kFlicByteRun = 15;        // whole picture, run-length coded

struct FlicPaletteReader {
    std::vector<uint8_t> bytes; // the whole file
    size_t position = 0;        // next chunk
    uint32_t frames_read = 0;
    uint8_t palette[768] = {}; // the palette in force after the last frame read
};

// Reads the file. False with a reason when it cannot be read or is not a flic.
bool FlicPaletteOpen(FlicPaletteReader& r, const char* name, std::string* error);
// Moves to the next frame and applies its palette chunks. False at the end or on damage.
bool FlicPaletteNext(FlicPaletteReader& r, std::string* error);
// Back before the first frame, palette all 0.
void FlicPaletteRewind(FlicPaletteReader& r);
