/*
 * Finds the palette and sound chunks at the start of one frame's data and checks their lengths,
 * without decoding the picture. Out is reset first, so after a failure it holds only what was
 * found before the damage.
 */
#include "player/frame_chunks.h"

bool ReadFrameChunks(const quaver::QuaverDecoder& d, std::size_t entry, FrameChunks& out,
                     std::string& error) {
    out = FrameChunks{};
    const quaver::QuaverFrameEntry& fr = d.frames[entry];
    const std::uint8_t* data = d.file.data() + fr.offset;
    const std::string where = "frame " + std::to_string(entry) + ": ";
    std::size_t pos = 0;
    if (fr.type & quaver::kFrameTypePalette) {
        // The chunk is checked on a scratch palette: only its length is wanted here.
        std::array<std::uint8_t, quaver::kPaletteBytes> scratch{};
        std::string why;
        if (!quaver::DecodePaletteChunk(data, fr.size, scratch, pos, why)) {
            error = where + why;
            return false;
        }
        out.palette_bytes = pos;
    }
    if (fr.type & quaver::kFrameTypeSound) {
        // The sound chunk's length word alone needs four bytes after the palette chunk.
        if (fr.size - pos < 4) {
            error = where + "sound chunk is cut off";
            return false;
        }
        const std::uint8_t* p = data + pos;
        // The length is little-endian and counts its own four bytes. So bytes 10 00 00 00 give a
        // 16-byte chunk with 12 bytes after the length word, and any value under 4 is rejected.
        const std::uint32_t n = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                std::uint32_t{p[3]} << 24;
        if (n < 4 || n > fr.size - pos) {
            error = where + "sound chunk length is out of range";
            return false;
        }
        out.sound = p;
        out.sound_bytes = n;
    }
    return true;
}
