// Quaver file decoder. Each step that mirrors the writer names the writer's step; the
// writer is the encoding pass with the palette chunk writer and the block emitters.
#include "compressor/format/quaver_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quaver {
namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

std::string FrameText(std::size_t i) {
    return "frame " + std::to_string(i) + ": ";
}

const char* const kCoderNames[4] = {"mono map", "mono colour", "full", "type"};

struct BlockCursor {
    std::uint8_t* picture;
    std::uint32_t width;
    std::uint32_t blocks_per_row;
};

std::uint8_t* BlockOrigin(const BlockCursor& c, std::uint32_t block) {
    const std::size_t row = block / c.blocks_per_row, col = block % c.blocks_per_row;
    return c.picture + row * kBlockSide * c.width + col * kBlockSide;
}

void FillRect(std::uint8_t* p, std::uint32_t stride, int w, int h, std::uint8_t colour) {
    for (int y = 0; y < h; ++y)
        std::memset(p + y * stride, colour, static_cast<std::size_t>(w));
}

} // namespace

bool DecodePaletteChunk(const std::uint8_t* data, std::size_t size,
                        std::array<std::uint8_t, kPaletteBytes>& palette, std::size_t& used,
                        std::string& error) {
    // Mirror of WritePaletteChunk: L, then commands until 256 entries are defined, then zeros
    // up to 4 x L bytes.
    if (size < 1) return Fail(error, "palette chunk is cut off");
    const std::size_t total = std::size_t{data[0]} * 4;
    if (total == 0) return Fail(error, "palette chunk has length 0");
    if (total > size) return Fail(error, "palette chunk is longer than its frame");
    const std::array<std::uint8_t, kPaletteBytes> reference = palette;
    std::size_t p = 1;
    int i = 0;
    while (i < kPaletteEntries) {
        if (p >= total) return Fail(error, "palette chunk ends before its 256 entries");
        const std::uint8_t b = data[p++];
        if (b >= kPalSkipBase) {
            const int k = b - kPalSkipBase + 1;
            if (i + k > kPaletteEntries) return Fail(error, "palette chunk skips past entry 255");
            i += k; // these entries keep their reference values
        } else if (b >= kPalCopyBase) {
            const int k = b - kPalCopyBase + 1;
            if (p >= total) return Fail(error, "palette chunk ends inside a copy command");
            const int s = data[p++];
            if (i + k > kPaletteEntries || s + k > kPaletteEntries)
                return Fail(error, "palette chunk copies past entry 255");
            std::memcpy(&palette[i * 3], &reference[s * 3], static_cast<std::size_t>(k) * 3);
            i += k;
        } else {
            if (p + 2 > total) return Fail(error, "palette chunk ends inside a colour");
            if (data[p] >= 64 || data[p + 1] >= 64)
                return Fail(error, "palette chunk has a colour component above 63");
            palette[i * 3] = b;
            palette[i * 3 + 1] = data[p];
            palette[i * 3 + 2] = data[p + 1];
            p += 2;
            ++i;
        }
    }
    used = total;
    return true;
}

bool QuaverOpen(QuaverDecoder& d, std::vector<std::uint8_t> file, std::string& error) {
    d = QuaverDecoder{};
    d.file = std::move(file);
    const std::uint8_t* f = d.file.data();
    const std::uint64_t size = d.file.size();
    if (size < kHeaderSize) return Fail(error, "file is shorter than a Quaver header");
    if (std::memcmp(f, kSignature, 4) != 0) return Fail(error, "not a Quaver file (no QVR4 signature)");

    QuaverHeaderInfo& h = d.header;
    h.width = Get32(f + kHdrWidth);
    h.height = Get32(f + kHdrHeight);
    h.frame_count = Get32(f + kHdrFrameCount);
    h.frame_rate = static_cast<std::int32_t>(Get32(f + kHdrFrameRate));
    h.flags = Get32(f + kHdrFlags);
    h.sound_size = Get32(f + kHdrSoundSizes);
    h.sound_word = Get32(f + kHdrSoundWords);
    h.tree_area_size = Get32(f + kHdrTreeAreaSize);
    const std::uint32_t tree_offsets[4] = {kHdrMonoMapTree, kHdrMonoColourTree, kHdrFullTree, kHdrTypeTree};
    for (int c = 0; c < 4; ++c)
        h.tree_values[c] = Get32(f + tree_offsets[c]);

    if (h.width == 0 || h.height == 0 || h.width % kBlockSide != 0 || h.height % kBlockSide != 0)
        return Fail(error, "bad picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));
    if (std::uint64_t{h.width} * h.height > kMaxDecodePixels)
        return Fail(error, "picture is larger than the decoder allows");
    if (h.flags & ~(kFlagRingFrame | kFlagInterlaced | kFlagDoubled))
        return Fail(error, "unknown header flags");
    if ((h.flags & kFlagInterlaced) && (h.flags & kFlagDoubled))
        return Fail(error, "header flags ask for two height modes at once");

    // Frame tables: one entry per frame written, the ring frame included.
    const std::uint64_t entries = std::uint64_t{h.frame_count} + ((h.flags & kFlagRingFrame) ? 1 : 0);
    const std::uint64_t tables_end = kHeaderSize + entries * 5;
    if (tables_end > size) return Fail(error, "frame tables are cut off");
    const std::uint64_t first_frame = tables_end + h.tree_area_size;
    if (first_frame > size) return Fail(error, "tree area is cut off");
    if (first_frame % kTreeAreaAlign != 0) return Fail(error, "frames do not start on a 512-byte boundary");

    d.frames.resize(entries);
    std::uint64_t offset = first_frame;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint32_t e = Get32(f + kHeaderSize + i * 4);
        const std::uint8_t type = f[kHeaderSize + entries * 4 + i];
        QuaverFrameEntry& fr = d.frames[i];
        fr.offset = offset;
        fr.size = e & ~kFrameKeyBit;
        fr.key = (e & kFrameKeyBit) != 0;
        fr.type = type;
        if (fr.size % kFrameAlign != 0) return Fail(error, FrameText(i) + "size is not a multiple of 4");
        if (type & ~(kFrameTypePalette | kFrameTypeSound))
            return Fail(error, FrameText(i) + "unknown frame type bits");
        offset += fr.size;
        if (offset > size) return Fail(error, FrameText(i) + "is cut off (file too short)");
    }
    if (offset != size) return Fail(error, "frame sizes do not add up to the file length");

    // Trees: mono map, mono colour, full, type, back to back in one bit stream.
    BitReader bits = MakeBitReader(f + tables_end, h.tree_area_size);
    for (int c = 0; c < 4; ++c) {
        std::string why;
        if (!HuffReadTree(d.coders[c], bits, h.tree_values[c], why))
            return Fail(error, std::string(kCoderNames[c]) + " " + why);
    }

    return true;
}

bool QuaverSeek(QuaverDecoder& d, std::size_t frame) {
    if (frame > d.frames.size()) return false;
    // Palette chunks are deltas, and a key frame whose palette did not change has none: the
    // palette in force before `frame` comes from replaying every earlier chunk on the all-zero
    // start palette. The chunks sit at their frames' starts, so no block stream is decoded.
    std::array<std::uint8_t, kPaletteBytes> palette{};
    for (std::size_t i = 0; i < frame; ++i) {
        const QuaverFrameEntry& fr = d.frames[i];
        if (!(fr.type & kFrameTypePalette)) continue;
        std::size_t used = 0;
        std::string why;
        if (!DecodePaletteChunk(d.file.data() + fr.offset, fr.size, palette, used, why)) return false;
    }
    d.palette = palette;
    d.palette_changed = false;
    d.sound.clear();
    // Frame 0 is decoded against the picture the decoder starts with.
    if (frame == 0) std::fill(d.picture.begin(), d.picture.end(), std::uint8_t{0});
    d.next_frame = frame;
    return true;
}

bool QuaverDecodeNext(QuaverDecoder& d, std::string& error) {
    if (d.next_frame >= d.frames.size()) return Fail(error, "no more frames");
    const std::size_t index = d.next_frame++;
    const QuaverFrameEntry& fr = d.frames[index];
    // The picture is made at the first frame, so that opening a file costs no picture memory.
    if (d.picture.empty()) d.picture.assign(std::size_t{d.header.width} * d.header.height, 0);
    const std::uint8_t* data = d.file.data() + fr.offset;
    std::size_t pos = 0;
    d.palette_changed = false;
    d.sound.clear();
    for (HuffDecoder& c : d.coders)
        HuffDecoderInitLasts(c);

    // Encoding pass, frame step 7: the palette chunk.
    if (fr.type & kFrameTypePalette) {
        std::size_t used = 0;
        std::string why;
        if (!DecodePaletteChunk(data, fr.size, d.palette, used, why))
            return Fail(error, FrameText(index) + why);
        pos += used;
        d.palette_changed = true;
    }
    // Step 8: the sound chunk, which starts with its own length (counting those 4 bytes).
    if (fr.type & kFrameTypeSound) {
        if (fr.size - pos < 4) return Fail(error, FrameText(index) + "sound chunk is cut off");
        const std::uint32_t n = Get32(data + pos);
        if (n < 4 || n > fr.size - pos)
            return Fail(error, FrameText(index) + "sound chunk length is out of range");
        d.sound.assign(data + pos, data + pos + n);
        pos += n;
    }

    // Step 9: the block stream (the walk of EmitFrameBlocks in encoding mode).
    const QuaverHeaderInfo& h = d.header;
    const BlockCursor cur{d.picture.data(), h.width, h.width / kBlockSide};
    const std::uint32_t block_count = (h.width / kBlockSide) * (h.height / kBlockSide);
    const std::uint32_t w = h.width;
    BitReader bits = MakeBitReader(data + pos, fr.size - pos);
    auto symbol = [&](int coder, std::uint16_t& s) { return HuffDecodeSymbol(d.coders[coder], bits, s); };
    const std::string damaged = FrameText(index) + "block stream is damaged";

    std::uint32_t block = 0;
    while (block < block_count) {
        std::uint16_t code = 0;
        if (!symbol(kCoderType, code)) return Fail(error, damaged);
        const int type = TypeCodeFileType(code);
        const std::uint32_t n = kRunTable[TypeCodeRunIndex(code)];
        if (type != kTypeSolid && TypeCodeColour(code) != 0)
            return Fail(error, FrameText(index) + "type code has a colour on a non-solid run");
        if (n > block_count - block)
            return Fail(error, FrameText(index) + "block run passes the end of the picture");

        // Mode bits of the multi-block kinds: 1 = double; 0 then 1 = half; 0 then 0 = full.
        BlockKind kind = BlockKind::full;
        switch (type) {
        case kTypeMono:
            kind = BlockKind::mono;
            break;
        case kTypeVoid:
            kind = BlockKind::void_;
            break;
        case kTypeSolid:
            kind = BlockKind::solid;
            break;
        default:
            if (ReadBit(bits))
                kind = BlockKind::double_;
            else
                kind = ReadBit(bits) ? BlockKind::half : BlockKind::full;
            if (bits.overrun) return Fail(error, damaged);
        }

        for (std::uint32_t end = block + n; block < end; ++block) {
            std::uint8_t* p = BlockOrigin(cur, block);
            std::uint16_t a = 0, b = 0;
            switch (kind) {
            case BlockKind::void_:
                break; // the block keeps what the previous frame showed
            case BlockKind::solid:
                FillRect(p, w, 4, 4, TypeCodeColour(code));
                break;
            case BlockKind::mono: {
                // Colour pair (0-bit colour low, 1-bit colour high), then the mask; bit k is pixel k
                // in raster order.
                if (!symbol(kCoderMonoColour, a) || !symbol(kCoderMonoMap, b)) return Fail(error, damaged);
                for (int k = 0; k < kBlockPixels; ++k)
                    p[(k >> 2) * w + (k & 3)] = static_cast<std::uint8_t>((b >> k) & 1 ? a >> 8 : a);
                break;
            }
            case BlockKind::full:
                // Per row: pixels 2-3, then pixels 0-1, each as low + 256 x high.
                for (int y = 0; y < kBlockSide; ++y) {
                    if (!symbol(kCoderFull, a) || !symbol(kCoderFull, b)) return Fail(error, damaged);
                    std::uint8_t* row = p + y * w;
                    row[0] = static_cast<std::uint8_t>(b);
                    row[1] = static_cast<std::uint8_t>(b >> 8);
                    row[2] = static_cast<std::uint8_t>(a);
                    row[3] = static_cast<std::uint8_t>(a >> 8);
                }
                break;
            case BlockKind::double_:
                // TL + 256 x TR, then BL + 256 x BR; each cell is 2 x 2 pixels.
                if (!symbol(kCoderFull, a) || !symbol(kCoderFull, b)) return Fail(error, damaged);
                FillRect(p, w, 2, 2, static_cast<std::uint8_t>(a));
                FillRect(p + 2, w, 2, 2, static_cast<std::uint8_t>(a >> 8));
                FillRect(p + 2 * w, w, 2, 2, static_cast<std::uint8_t>(b));
                FillRect(p + 2 * w + 2, w, 2, 2, static_cast<std::uint8_t>(b >> 8));
                break;
            case BlockKind::half: {
                // Half cells: bytes 0-3 columns 0-3 of rows 0-1, bytes 4-7 of rows 2-3, sent as
                // 16-bit words 1, 0, 3, 2.
                std::uint16_t words[4];
                static constexpr int kOrder[4] = {1, 0, 3, 2};
                for (int k : kOrder)
                    if (!symbol(kCoderFull, words[k])) return Fail(error, damaged);
                for (int c = 0; c < 8; ++c) {
                    const std::uint8_t colour = static_cast<std::uint8_t>(words[c >> 1] >> ((c & 1) * 8));
                    const int column = c & 3, top = (c >> 2) * 2;
                    p[top * w + column] = colour;
                    p[(top + 1) * w + column] = colour;
                }
                break;
            }
            }
        }
    }
    if (bits.overrun) return Fail(error, damaged);
    // Step 12: the stream ends in 0 bits to a byte boundary and 0 bytes to a multiple of 4;
    // anything past that is not this frame's (a stream that stopped early, or a header whose
    // width or height covers fewer blocks than were written).
    const std::size_t stream_end = pos + BytePosition(bits);
    const std::size_t padded_end = (stream_end + kFrameAlign - 1) / kFrameAlign * kFrameAlign;
    if (padded_end < fr.size)
        return Fail(error, FrameText(index) + std::to_string(fr.size - padded_end) +
                               " bytes are left over after the block stream");
    // Step 11: HuffInitLasts after every frame (done at the start of the next frame here).
    return true;
}

std::uint32_t QuaverDisplayHeight(const QuaverHeaderInfo& h) {
    return (h.flags & (kFlagInterlaced | kFlagDoubled)) ? h.height * 2 : h.height;
}

void QuaverExpandPicture(const QuaverDecoder& d, std::vector<std::uint8_t>& out, std::uint8_t gap_index) {
    const QuaverHeaderInfo& h = d.header;
    const std::size_t w = h.width;
    // Before the first frame the picture is all 0.
    const std::vector<std::uint8_t> blank(d.picture.empty() ? w * h.height : 0, 0);
    const std::vector<std::uint8_t>& picture = d.picture.empty() ? blank : d.picture;
    if (!(h.flags & (kFlagInterlaced | kFlagDoubled))) {
        out = picture;
        return;
    }
    out.assign(w * h.height * 2, gap_index);
    for (std::size_t y = 0; y < h.height; ++y) {
        const std::uint8_t* src = picture.data() + y * w;
        std::copy(src, src + w, out.data() + 2 * y * w);
        if (h.flags & kFlagDoubled) std::copy(src, src + w, out.data() + (2 * y + 1) * w);
    }
}

} // namespace quaver
