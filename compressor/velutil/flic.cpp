// FLC writer (see docs/palette-record.md for the bytes written).
//
// Layout, little-endian:
//   header (128 bytes): size u32, magic u16 0xAF12, frames u16, width u16, height u16,
//     depth u16 = 8, flags u16 = 3, speed u32 (ms per frame), zeros to offset 80,
//     oframe1 u32 (offset of frame 1), oframe2 u32 (offset of frame 2), zeros to 128
//   frame chunk: size u32, type u16 0xF1FA, subchunks u16, delay u16 = 0, reserved u16 = 0,
//     width u16 = 0, height u16 = 0, then its subchunks
//   subchunk: size u32 (header included, even), type u16, data (+1 zero byte to make it even)
//     COLOR_256 (4): packets u16 = 1; skip u8 = 0, count u8 = 0 (256), 256 x (r, g, b)
//     BYTE_RUN (15): per line a packet count byte, then packets: n > 0 repeats the next byte
//       n times, n < 0 copies -n bytes
#include <cstring>
#include <vector>

#include "compressor/velutil/flic_reader.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_flic.h"

struct VELOFLIC {
    VELFILE* file = nullptr;
    int width = 0;
    int height = 0;
    uint32_t frames = 0;
    int64_t second_frame = 0; // offset of frame 2, 0 until written
    std::vector<uint8_t> pixels;
    uint8_t palette[768] = {};
};

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Starts a subchunk; returns where its size goes.
size_t begin_chunk(std::vector<uint8_t>& b, uint16_t type) {
    const size_t at = b.size();
    put32(b, 0);
    put16(b, type);
    return at;
}
void end_chunk(std::vector<uint8_t>& b, size_t at) {
    if ((b.size() - at) & 1) b.push_back(0);
    patch32(b, at, uint32_t(b.size() - at));
}

// One line in byte-run packets: runs of 3 or more equal bytes repeat, the rest is copied.
void byte_run_line(std::vector<uint8_t>& b, const uint8_t* line, int width) {
    const size_t count_at = b.size();
    b.push_back(0);
    int packets = 0, x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 127 && line[x + run] == line[x])
            ++run;
        if (run >= 3 || x + run == width) {
            b.push_back(uint8_t(run));
            b.push_back(line[x]);
            x += run;
        } else {
            // Copy up to the next run of three.
            int n = 0;
            while (x + n < width && n < 127 &&
                   !(x + n + 2 < width && line[x + n] == line[x + n + 1] && line[x + n] == line[x + n + 2]))
                ++n;
            b.push_back(uint8_t(-n));
            b.insert(b.end(), line + x, line + x + n);
            x += n;
        }
        ++packets;
    }
    // The count is obsolete in FLC (readers go by the width); it is kept where it fits.
    b[count_at] = uint8_t(packets > 255 ? 255 : packets);
}

} // namespace

VELOFLIC* VELOFlicCreate(const char* name, int width, int height, int speed) {
    if (!name || width < 1 || height < 1 || width > 65535 || height > 65535) return nullptr;
    VELFILE* file = VELFileCreate(65536, name);
    if (!file) return nullptr;
    auto* f = new VELOFLIC;
    f->file = file;
    f->width = width;
    f->height = height;
    f->pixels.assign(size_t(width) * size_t(height), 0);
    std::vector<uint8_t> header(128, 0);
    patch32(header, 16, uint32_t(speed < 0 ? 0 : speed));
    VELFilePut(file, header.data(), header.size()); // filled in by VELOFlicClose
    return f;
}

int VELOFlicPutNext(VELOFLIC* f, const uint8_t* pixels, const uint8_t* palette) {
    if (!f) return 0;
    std::vector<uint8_t> b;
    put32(b, 0);
    put16(b, kFlicFrameChunk);
    put16(b, 0); // subchunks, below
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, 0);
    int subchunks = 0;
    const bool first = f->frames == 0;
    if (first || std::memcmp(palette, f->palette, 768) != 0) {
        const size_t at = begin_chunk(b, kFlicColour256);
        put16(b, 1);
        b.push_back(0); // skip
        b.push_back(0); // 256 entries
        b.insert(b.end(), palette, palette + 768);
        end_chunk(b, at);
        std::memcpy(f->palette, palette, 768);
        ++subchunks;
    }
    if (first || std::memcmp(pixels, f->pixels.data(), f->pixels.size()) != 0) {
        const size_t at = begin_chunk(b, kFlicByteRun);
        for (int y = 0; y < f->height; ++y)
            byte_run_line(b, pixels + size_t(y) * size_t(f->width), f->width);
        end_chunk(b, at);
        std::memcpy(f->pixels.data(), pixels, f->pixels.size());
        ++subchunks;
    }
    patch32(b, 0, uint32_t(b.size()));
    b[6] = uint8_t(subchunks);
    if (f->frames == 1) f->second_frame = VELFileGetPos(f->file);
    ++f->frames;
    VELFilePut(f->file, b.data(), b.size());
    return VELFileError(f->file) ? 0 : 1;
}

int VELOFlicClose(VELOFLIC* f) {
    if (!f) return 0;
    std::vector<uint8_t> header;
    put32(header, uint32_t(VELFileSize(f->file)));
    put16(header, kFlicMagic);
    // The count field holds 16 bits; longer records are read to their end (see the format notes).
    put16(header, f->frames > 65535 ? 65535 : f->frames);
    put16(header, uint32_t(f->width));
    put16(header, uint32_t(f->height));
    put16(header, 8); // bits per pixel
    put16(header, 3); // flags: the file was written completely
    VELFileSetPos(f->file, 0);
    VELFilePut(f->file, header.data(), header.size());
    std::vector<uint8_t> offsets;
    put32(offsets, f->frames ? 128 : 0);
    put32(offsets, uint32_t(f->second_frame));
    VELFileSetPos(f->file, 80);
    VELFilePut(f->file, offsets.data(), offsets.size());
    const int result = VELFileClose(f->file);
    delete f;
    return result;
}

// ---- reader -------------------------------------------------------------------------------

namespace {

uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

// Applies one palette chunk's packets; false when they run past the chunk.
bool read_palette_chunk(const uint8_t* p, size_t size, bool six_bit, uint8_t palette[768]) {
    if (size < 2) return false;
    uint32_t packets = get16(p);
    size_t at = 2;
    int index = 0;
    while (packets-- > 0) {
        if (at + 2 > size) return false;
        index += p[at];
        int count = p[at + 1] ? p[at + 1] : 256;
        at += 2;
        if (index + count > 256 || at + size_t(count) * 3 > size) return false;
        for (int i = 0; i < count * 3; ++i) {
            const uint8_t v = p[at + size_t(i)];
            palette[index * 3 + i] = six_bit ? uint8_t((v & 63) << 2 | (v & 63) >> 4) : v;
        }
        at += size_t(count) * 3;
        index += count;
    }
    return true;
}

} // namespace

bool FlicPaletteOpen(FlicPaletteReader& r, const char* name, std::string* error) {
    r = FlicPaletteReader{};
    VELFILE* f = VELFileOpen(65536, name);
    if (!f) {
        if (error) *error = "cannot open the palette record";
        return false;
    }
    const int64_t size = VELFileSize(f);
    if (size < 128 || size > (int64_t(1) << 32)) {
        VELFileClose(f);
        if (error) *error = "the palette record is damaged";
        return false;
    }
    r.bytes.resize(size_t(size));
    const bool read = VELFileGet(f, r.bytes.data(), r.bytes.size()) == r.bytes.size();
    VELFileClose(f);
    if (!read || get16(&r.bytes[4]) != kFlicMagic) {
        if (error) *error = "the palette record is damaged";
        return false;
    }
    r.position = 128;
    return true;
}

bool FlicPaletteNext(FlicPaletteReader& r, std::string* error) {
    const std::vector<uint8_t>& b = r.bytes;
    while (r.position + 6 <= b.size()) {
        const uint32_t size = get32(&b[r.position]);
        const uint32_t type = get16(&b[r.position + 4]);
        if (size < 6 || size > b.size() - r.position) break;
        const size_t start = r.position;
        r.position += size;
        if (type != kFlicFrameChunk) continue; // prefix and other chunks carry no frame
        if (size < 16) break;
        const uint32_t subchunks = get16(&b[start + 6]);
        size_t at = start + 16;
        for (uint32_t i = 0; i < subchunks; ++i) {
            if (at + 6 > start + size) break;
            const uint32_t sub_size = get32(&b[at]);
            const uint32_t sub_type = get16(&b[at + 4]);
            if (sub_size < 6 || sub_size > start + size - at) break;
            if ((sub_type == kFlicColour256 || sub_type == kFlicColour64) &&
                !read_palette_chunk(&b[at + 6], sub_size - 6, sub_type == kFlicColour64, r.palette)) {
                if (error) *error = "the palette record is damaged";
                return false;
            }
            at += sub_size;
        }
        ++r.frames_read;
        return true;
    }
    if (error) *error = "the palette record ends early";
    return false;
}

void FlicPaletteRewind(FlicPaletteReader& r) {
    r.position = 128;
    r.frames_read = 0;
    std::memset(r.palette, 0, sizeof r.palette);
}
