/*
 * Parses VXL voxel files and HVA animation files from a byte buffer, and loads a file's bytes from
 * disk. read_vxl checks the fixed header, requires the header and tailer counts to agree, and
 * requires the header, section records and body to add up to exactly the buffer size. It then
 * reads the section headers, jumps past the body to read the tailers, and only then decodes each
 * section's span tables and span data, which sit inside the body. A running count of claimed body
 * bytes, carried from read_vxl into decode_spans, rejects files whose tables or columns overlap.
 * Each failure returns false with a message; fields already filled stay in the output.
 */
#include "converter/voxel/vxl_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bounds-checked little-endian cursor over the file bytes.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos;

    // Tests n <= size first so size - n cannot wrap. For example, size 10, pos 8 and n 4 gives 8
    // <= 6, which is false. The readers below do no checks of their own, so callers must make room
    // with has or with earlier size checks.
    bool has(size_t n) const { return n <= size && pos <= size - n; }
    uint8_t u8() { return data[pos++]; }
    uint32_t u32() {
        // Assembles the value least significant byte first, so bytes 01 02 00 00 give 513. The top
        // byte is widened before the 24-bit shift so the shift does not reach an int's sign bit.
        const uint32_t v = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) |
                           (static_cast<uint32_t>(data[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // out must hold 17 chars, so a name that fills all 16 bytes is still terminated.
    void text16(char* out) {
        std::memcpy(out, data + pos, 16);
        out[16] = '\0';
        pos += 16;
    }
};

// The file header is 16 type bytes, four u32 counts, two remap bytes and a 768-byte palette, which
// makes 802. A section header is a 16-byte name plus three u32, which makes 28.
constexpr size_t kFileHeader = 802;
constexpr size_t kSectionHeader = 28;
constexpr size_t kSectionTailer = 92;
constexpr uint32_t kMaxSections = 256;

std::string column_text(int column, int sx) {
    // Column c lies at x = c % sx and y = c / sx, so with sx 10, column 23 is (3, 2).
    return "column (" + std::to_string(column % sx) + ", " + std::to_string(column / sx) + ")";
}

// Walks every column's spans between its start and end offsets. claimed counts
// the body bytes the file's tables and columns have used so far: a written file
// gives every table and column bytes of its own, so more than the body holds
// means tables or columns share bytes, and a small file could then make the
// walk (and the voxel list) as large as 255 voxels per column of every section.
bool decode_spans(const uint8_t* data, size_t data_size, VxlSection& s, int index, uint64_t& claimed,
                  uint64_t body_size, std::string& error) {
    const int sx = s.size_x;
    const int columns = s.size_x * s.size_y;
    const std::string where = "section " + std::to_string(index) + " ";
    for (int c = 0; c < columns; ++c) {
        const int32_t start = s.span_start[c];
        const int32_t end = s.span_end[c];
        // A column is empty only when both tables hold -1; any other negative value fails the
        // range check below.
        if (start == -1 || end == -1) {
            if (start != end) {
                error = where + column_text(c, sx) + ": only one span table marks it empty";
                return false;
            }
            continue;
        }
        // end is the column's last byte, inclusive, so it must be below data_size.
        if (start < 0 || end < start || static_cast<size_t>(end) >= data_size) {
            error = where + column_text(c, sx) + ": span offsets " + std::to_string(start) + ".." +
                    std::to_string(end) + " outside the span data (" + std::to_string(data_size) + " bytes)";
            return false;
        }
        size_t pos = static_cast<size_t>(start);
        const size_t stop = static_cast<size_t>(end) + 1; // one past the column's last byte
        // Offsets 10..19 claim 10 bytes.
        claimed += stop - pos;
        if (claimed > body_size) {
            error = where + column_text(c, sx) + ": columns use more span bytes than the body holds " +
                    "(they share span data)";
            return false;
        }
        int z = 0;
        // Each span is a skip byte, a count byte, count two-byte voxels and the count again. With
        // size_z 8, the bytes 2 3, six voxel bytes and 3 put voxels at z 2..4 and leave z at 5.
        // More spans must follow until z reaches 8.
        while (z < s.size_z) {
            if (stop - pos < 2) {
                error = where + column_text(c, sx) + ": span runs past the column's end offset";
                return false;
            }
            const int skip = data[pos];
            const int count = data[pos + 1];
            pos += 2;
            z += skip;
            // This also catches a skip that alone passes the height, because count may be 0.
            if (z + count > s.size_z) {
                error = where + column_text(c, sx) + ": span reaches above the section height";
                return false;
            }
            // This reserves the voxel pairs and the trailing count byte, so the read of data[pos]
            // at the repeated count stays in bounds.
            if (stop - pos < static_cast<size_t>(count) * 2 + 1) {
                error = where + column_text(c, sx) + ": span runs past the column's end offset";
                return false;
            }
            for (int k = 0; k < count; ++k) {
                s.voxels.push_back(VxlVoxel{static_cast<uint8_t>(c % sx), static_cast<uint8_t>(c / sx),
                                            static_cast<uint8_t>(z + k), data[pos], data[pos + 1]});
                pos += 2;
            }
            if (data[pos] != count) {
                error = where + column_text(c, sx) + ": span's two voxel counts differ";
                return false;
            }
            ++pos;
            z += count;
        }
        // The column's end offset must land exactly after its last span.
        if (pos != stop) {
            error = where + column_text(c, sx) + ": end offset does not follow the last span";
            return false;
        }
    }
    return true;
}

} // namespace

bool read_vxl(const uint8_t* data, size_t size, VxlFile& file, std::string& error) {
    file = VxlFile{};
    Cursor in{data, size, 0};
    if (!in.has(kFileHeader)) {
        error = "too short for a VXL header (" + std::to_string(size) + " bytes)";
        return false;
    }
    in.text16(file.file_type);
    // The 16 compared bytes include the literal's terminating zero, so the 16th byte must be zero.
    if (std::memcmp(file.file_type, "Voxel Animation", 16) != 0) {
        error = "not a VXL file (no \"Voxel Animation\" type text)";
        return false;
    }
    file.palette_count = in.u32();
    file.section_header_count = in.u32();
    file.section_tailer_count = in.u32();
    file.body_size = in.u32();
    file.remap_start = in.u8();
    file.remap_end = in.u8();
    std::memcpy(file.palette, data + in.pos, 768);
    in.pos += 768;

    const uint32_t n = file.section_header_count;
    if (n != file.section_tailer_count || n > kMaxSections) {
        error = "section header and tailer counts (" + std::to_string(n) + ", " +
                std::to_string(file.section_tailer_count) + ") do not agree or are too large";
        return false;
    }
    // The sum is done in 64 bits. Requiring the exact size puts every later fixed-size read of
    // headers and tailers in bounds. For example, 2 sections and a 1000-byte body need 802 + 240 +
    // 1000 = 2042 bytes.
    const uint64_t needed = kFileHeader + uint64_t{n} * (kSectionHeader + kSectionTailer) + file.body_size;
    if (needed != size) {
        error = "file is " + std::to_string(size) + " bytes but its counts and body size give " +
                std::to_string(needed);
        return false;
    }
    file.sections.resize(n);
    for (VxlSection& s : file.sections) {
        in.text16(s.name);
        s.number = in.u32();
        s.header_one = in.u32();
        s.header_zero = in.u32();
    }
    // The body starts right after the section headers, and the tailers follow the body.
    const size_t body = in.pos;
    in.pos = body + file.body_size;
    for (VxlSection& s : file.sections) {
        s.span_start_offset = in.u32();
        s.span_end_offset = in.u32();
        s.span_data_offset = in.u32();
        s.scale = in.f32();
        for (auto& row : s.transform) {
            for (float& v : row) {
                v = in.f32();
            }
        }
        for (float& v : s.min_bounds) {
            v = in.f32();
        }
        for (float& v : s.max_bounds) {
            v = in.f32();
        }
        s.size_x = in.u8();
        s.size_y = in.u8();
        s.size_z = in.u8();
        s.normals_mode = in.u8();
    }

    uint64_t claimed = 0; // body bytes used by the tables and columns read so far
    for (uint32_t i = 0; i < n; ++i) {
        VxlSection& s = file.sections[i];
        const std::string where = "section " + std::to_string(i) + ": ";
        // One 4-byte entry per column in each of the two tables.
        const uint64_t table = uint64_t{s.size_x} * s.size_y * 4;
        if (uint64_t{s.span_start_offset} + table > file.body_size ||
            uint64_t{s.span_end_offset} + table > file.body_size || s.span_data_offset > file.body_size) {
            error = where + "span tables or data offset outside the body";
            return false;
        }
        claimed += table * 2;
        if (claimed > file.body_size) {
            error = where + "span tables use more bytes than the body holds (sections share them)";
            return false;
        }
        const size_t columns = static_cast<size_t>(s.size_x) * s.size_y;
        s.span_start.resize(columns);
        s.span_end.resize(columns);
        // These unchecked cursors stay inside the body because each offset plus the table size was
        // checked against body_size above.
        Cursor starts{data, size, body + s.span_start_offset};
        Cursor ends{data, size, body + s.span_end_offset};
        for (size_t c = 0; c < columns; ++c) {
            s.span_start[c] = starts.i32();
            s.span_end[c] = ends.i32();
        }
        // The section's span data reach at most to the end of the body.
        const uint8_t* span_data = data + body + s.span_data_offset;
        // span_data_offset was checked not to exceed body_size, so this cannot underflow.
        const size_t span_size = file.body_size - s.span_data_offset;
        if (!decode_spans(span_data, span_size, s, static_cast<int>(i), claimed, file.body_size, error)) {
            return false;
        }
    }
    return true;
}

bool read_hva(const uint8_t* data, size_t size, HvaFile& file, std::string& error) {
    file = HvaFile{};
    Cursor in{data, size, 0};
    // 24 bytes is the 16-byte name plus the two u32 counts.
    if (!in.has(24)) {
        error = "too short for an HVA header (" + std::to_string(size) + " bytes)";
        return false;
    }
    in.text16(file.file_name);
    file.frame_count = in.u32();
    file.section_count = in.u32();
    const uint64_t names = uint64_t{file.section_count} * 16;
    const uint64_t transforms = uint64_t{file.frame_count} * file.section_count;
    // The first two tests bound names and transforms so the exact-size sum below cannot overflow.
    // Each transform is 48 bytes, or 12 floats, so 2 frames of 3 sections need 24 + 48 + 288 = 360
    // bytes.
    if (names > size || transforms > size / 48 || 24 + names + transforms * 48 != size) {
        error = "file is " + std::to_string(size) + " bytes, which does not fit " +
                std::to_string(file.frame_count) + " frames of " + std::to_string(file.section_count) +
                " sections";
        return false;
    }
    for (uint32_t s = 0; s < file.section_count; ++s) {
        char name[17];
        in.text16(name);
        // Building the string stops at the first zero byte, so shorter names keep their true
        // length.
        file.section_names.emplace_back(name);
    }
    file.transforms.resize(transforms * 12);
    for (float& v : file.transforms) {
        v = in.f32();
    }
    return true;
}

bool read_file_bytes(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    // Reads 64 KiB chunks until fread returns 0, which happens at end of file or on error.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // ferror tells a read error apart from end of file. On error, the bytes already read stay in
    // the vector.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = std::string(path) + ": read error";
        return false;
    }
    return true;
}
