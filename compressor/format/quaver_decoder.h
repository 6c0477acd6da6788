// Decoder of Quaver files (layout in docs/quaver-format.md): header, frame tables, trees and
// frames. It reads from a byte buffer it owns, never reads outside it and rejects a damaged
// file with a message.
//
//   QuaverDecoder d;
//   std::string error;
//   if (!QuaverOpen(d, std::move(bytes), error)) ...
//   while (d.next_frame < d.frames.size()) {
//     if (!QuaverDecodeNext(d, error)) ...
//     // d.picture (width x coded height), d.palette (6-bit components), d.sound
//   }
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/format/huff_decoder.h"
#include "compressor/format/quaver_tables.h"

namespace quaver {

// Decoder limits: pictures larger than this are refused (the file format itself allows more).
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{8192} * 8192;

struct QuaverHeaderInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;      // coded height, a multiple of 4
    std::uint32_t frame_count = 0; // frames without the ring frame
    std::int32_t frame_rate = 0;   // <0: frame duration in 1/100000 s, >0: in ms
    std::uint32_t flags = 0;
    std::uint32_t sound_size = 0; // largest sound chunk, track 0
    std::uint32_t sound_word = 0; // track 0
    std::uint32_t tree_area_size = 0;
    std::uint32_t tree_values[4] = {}; // mono map, mono colour, full, type
};

struct QuaverFrameEntry {
    std::uint64_t offset = 0; // in the file, a multiple of 4
    std::uint32_t size = 0;   // bytes, a multiple of 4
    bool key = false;
    std::uint8_t type = 0; // kFrameTypePalette | kFrameTypeSound
};

// The four coders in header order.
enum QuaverCoder { kCoderMonoMap = 0, kCoderMonoColour = 1, kCoderFull = 2, kCoderType = 3 };

struct QuaverDecoder {
    std::vector<std::uint8_t> file;
    QuaverHeaderInfo header;
    std::vector<QuaverFrameEntry> frames; // ring frame included (last) when the flag is set
    HuffDecoder coders[4];
    std::size_t next_frame = 0;

    // Results of the last decoded frame. The picture persists between frames: void blocks
    // keep what the previous frame left.
    std::vector<std::uint8_t> picture;                 // width x coded height, row stride = width
    std::array<std::uint8_t, kPaletteBytes> palette{}; // r, g, b; 6-bit components (0..63)
    bool palette_changed = false;
    std::vector<std::uint8_t> sound; // the frame's sound chunk as stored (length word included)
};

// Reads and checks the header, the tables and the trees. The palette starts all 0, and so does
// the picture, which is allocated by the first QuaverDecodeNext.
bool QuaverOpen(QuaverDecoder& d, std::vector<std::uint8_t> file, std::string& error);

// Decodes frames[next_frame] and advances. False with a message for a damaged frame; the
// picture and palette may then be partly updated.
bool QuaverDecodeNext(QuaverDecoder& d, std::string& error);

// Continues at `frame`, which should be 0 or a key frame (its blocks do not depend on what was
// shown before). Sets the palette to the one in force before `frame` by replaying the earlier
// frames' palette chunks; at frame 0 the palette and the picture go back to all 0. False when
// `frame` is past the end or an earlier palette chunk is damaged (nothing changes then).
bool QuaverSeek(QuaverDecoder& d, std::size_t frame);

// The frame to continue with after the last one when looping: 1 when a ring frame exists
// (it shows frame 0 again), else 0. Continue there with QuaverSeek, which at frame 0 also
// sets the palette back to the all-zero one that frame 0's chunk is coded against.
inline std::size_t QuaverLoopFrame(const QuaverDecoder& d) {
    return (d.header.flags & kFlagRingFrame) ? 1 : 0;
}

// Lines shown: twice the coded height with /P 1 or 2, else the coded height.
std::uint32_t QuaverDisplayHeight(const QuaverHeaderInfo& h);
// The picture as shown: /P 2 repeats every coded line, /P 1 puts the coded lines on the
// even lines and fills the odd ones with `gap_index`. out gets width x display height bytes.
void QuaverExpandPicture(const QuaverDecoder& d, std::vector<std::uint8_t>& out, std::uint8_t gap_index = 0);
// 6-bit palette component to 8 bits (full range: 63 -> 255).
inline std::uint8_t Palette6To8(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Palette chunk at data[0..size): applies it to `palette`; `used` gets its length (4 x L).
bool DecodePaletteChunk(const std::uint8_t* data, std::size_t size,
                        std::array<std::uint8_t, kPaletteBytes>& palette, std::size_t& used,
                        std::string& error);

} // namespace quaver
