// Palette chunk: the delta code that turns the player's palette into the next frame's.
//
// Layout: one byte L (the chunk's length / 4), then commands until all 256 entries are defined,
// then 0-3 zero bytes so the length is a multiple of 4. Commands, each defining the next entries:
//   0x80 + (k - 1), k = 1..128     the next k entries keep their reference values
//   0x40 + (k - 1), k = 1..64, s   the next k entries are reference entries s .. s + k - 1
//   r (< 0x40), g, b               one literal colour in 6-bit components (8-bit value >> 2)
// The player applies the commands in this order (decoder mirrors). The reference is the palette as the player
// holds it before the frame; the encoder keeps it in full 8-bit form, so skips and copies compare exact
// colours.
#pragma once

#include <cstdint>
#include <vector>

struct VELFILE;

constexpr int kPaletteChunkMaxBytes = 772; // 256 literals, L and padding

// In restricted mode (a key frame that is not the first frame of the pass) every entry is a
// literal, so a player can start at this frame without the previous palette.
inline bool PaletteChunkRestricted(bool key_frame, bool first_frame_of_pass) {
    return key_frame && !first_frame_of_pass;
}

// Appends the chunk that turns reference into current. Returns false, appending nothing, when
// the palettes are equal outside restricted mode. Palettes are 256 x red, green, blue.
bool BuildPaletteChunk(const uint8_t reference[768], const uint8_t current[768], bool restricted,
                       std::vector<uint8_t>& out);

// Writes the chunk at the output's current position and, when one was written, makes current the
// new reference. Returns whether a chunk was written; without one the file is left untouched.
bool WritePaletteChunk(VELFILE* output, uint8_t reference[768], const uint8_t current[768], bool restricted);
