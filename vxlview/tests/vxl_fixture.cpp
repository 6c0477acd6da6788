/*
 * Builds VXL and HVA files byte by byte in memory so tests can give the readers exactly the input
 * they need, then writes them into a temporary folder. fixture_vxl first encodes every section's
 * span tables and voxel data into one body and records where each table starts. Only then does it
 * write the header, palette, section headers, body and section tailers, because the tailers need
 * those offsets. Every number is written little-endian through put_u32 and put_f32, and every name
 * as a 16-byte zero-padded field.
 */
#include "vxl_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Little-endian, lowest byte first, so 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Writes the float's raw bit pattern, so a value such as 1/12 comes back exactly as it was.
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

// Always exactly 16 bytes: longer text is cut off and shorter text is padded with zeros.
void put_text16(std::vector<uint8_t>& out, const std::string& text) {
    for (size_t k = 0; k < 16; ++k)
        out.push_back(k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
}

// One section's span tables and data, the way docs/vxl-hva.md lays them out.
void encode_body(const FixtureSection& s, std::vector<int32_t>& starts, std::vector<int32_t>& ends,
                 std::vector<uint8_t>& data) {
    const int sx = s.size[0], sy = s.size[1], sz = s.size[2];
    // Columns are indexed y * sx + x; -1 marks a column that holds no voxel and gets no data.
    starts.assign(static_cast<size_t>(sx) * sy, -1);
    ends.assign(starts.size(), -1);
    for (int y = 0; y < sy; ++y) {
        for (int x = 0; x < sx; ++x) {
            std::vector<VxlVoxel> column;
            for (const VxlVoxel& v : s.voxels) {
                if (v.x == x && v.y == y) column.push_back(v);
            }
            if (column.empty()) continue;
            // Sorting by z lets runs of consecutive heights be gathered into one span below.
            std::sort(column.begin(), column.end(),
                      [](const VxlVoxel& a, const VxlVoxel& b) { return a.z < b.z; });
            const size_t c = static_cast<size_t>(y) * sx + x;
            starts[c] = static_cast<int32_t>(data.size());
            int z = 0;
            size_t i = 0;
            while (i < column.size()) {
                size_t j = i;
                while (j + 1 < column.size() && column[j + 1].z == column[j].z + 1)
                    ++j;
                const int n = static_cast<int>(j - i + 1);
                // Each span holds a skip from the end of the previous span, the count, count pairs
                // of colour and normal, then the count again. Voxels at z 2, 3 and 5 in a column
                // of height 8 give 2,2,c,n,c,n,2 then 1,1,c,n,1 and a closing 2,0,0.
                data.push_back(static_cast<uint8_t>(column[i].z - z));
                data.push_back(static_cast<uint8_t>(n));
                for (size_t k = i; k <= j; ++k) {
                    data.push_back(column[k].colour);
                    data.push_back(column[k].normal);
                }
                data.push_back(static_cast<uint8_t>(n));
                z = column[j].z + 1;
                i = j + 1;
            }
            // A closing empty span skips to the top of the column; a column filled up to sz gets
            // none.
            if (z < sz) {
                data.push_back(static_cast<uint8_t>(sz - z));
                data.push_back(0);
                data.push_back(0);
            }
            // The end is the index of the column's last byte, not one past it, counted from the
            // start of this section's data.
            ends[c] = static_cast<int32_t>(data.size()) - 1;
        }
    }
}

} // namespace

std::vector<uint8_t> fixture_vxl(const std::vector<FixtureSection>& sections, const uint8_t* palette) {
    std::vector<uint8_t> body;
    // Offsets are counted from the start of the body, which holds every section's tables and data
    // back to back.
    std::vector<uint32_t> offsets; // per section: start table, end table, data
    for (const FixtureSection& s : sections) {
        std::vector<int32_t> starts, ends;
        std::vector<uint8_t> data;
        encode_body(s, starts, ends, data);
        offsets.push_back(static_cast<uint32_t>(body.size()));
        for (int32_t v : starts)
            put_u32(body, static_cast<uint32_t>(v));
        offsets.push_back(static_cast<uint32_t>(body.size()));
        for (int32_t v : ends)
            put_u32(body, static_cast<uint32_t>(v));
        offsets.push_back(static_cast<uint32_t>(body.size()));
        body.insert(body.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> out;
    put_text16(out, "Voxel Animation");
    put_u32(out, 1);
    put_u32(out, static_cast<uint32_t>(sections.size()));
    put_u32(out, static_cast<uint32_t>(sections.size()));
    put_u32(out, static_cast<uint32_t>(body.size()));
    out.push_back(16);
    out.push_back(31);
    // With no palette, colour k gets (k, k, k), because i / 3 repeats each index three times.
    for (int i = 0; i < 768; ++i)
        out.push_back(palette ? palette[i] : static_cast<uint8_t>(i / 3));
    // Section headers carry their index in order, which matches the order of the tailers written
    // after the body.
    for (size_t k = 0; k < sections.size(); ++k) {
        put_text16(out, "SECTION" + std::to_string(k));
        put_u32(out, static_cast<uint32_t>(k));
        put_u32(out, 1);
        put_u32(out, 0);
    }
    out.insert(out.end(), body.begin(), body.end());
    for (size_t k = 0; k < sections.size(); ++k) {
        const FixtureSection& s = sections[k];
        put_u32(out, offsets[3 * k]);
        put_u32(out, offsets[3 * k + 1]);
        put_u32(out, offsets[3 * k + 2]);
        put_f32(out, s.scale);
        // Row-major 3x4 identity: ones only where row equals column.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c)
                put_f32(out, r == c ? 1.0f : 0.0f);
        }
        for (float v : s.min_bounds)
            put_f32(out, v);
        for (float v : s.max_bounds)
            put_f32(out, v);
        out.push_back(s.size[0]);
        out.push_back(s.size[1]);
        out.push_back(s.size[2]);
        out.push_back(s.normals_mode);
    }
    return out;
}

std::vector<float> translation_matrix(float x, float y, float z) {
    // Row-major 3x4: each row ends with its translation component.
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
}

std::vector<uint8_t> fixture_hva(uint32_t frames, uint32_t sections, const std::vector<float>& matrices) {
    std::vector<uint8_t> out;
    put_text16(out, "");
    put_u32(out, frames);
    put_u32(out, sections);
    for (uint32_t s = 0; s < sections; ++s)
        put_text16(out, "section" + std::to_string(s));
    const std::vector<float> identity = translation_matrix(0, 0, 0);
    // Matrices run frame outer and section inner, so matrix i belongs to frame i / sections; a
    // non-empty list must hold 12 numbers for each of frames * sections.
    for (size_t i = 0; i < size_t{frames} * sections; ++i) {
        for (int k = 0; k < 12; ++k)
            put_f32(out, matrices.empty() ? identity[k] : matrices[i * 12 + k]);
    }
    return out;
}

void write_fixture(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // Aborting stops the test outright instead of letting it go on to read a file that was never
    // written.
    if (f == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

FixtureFolder::FixtureFolder() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vxlview_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path = std::string(made) + "/";
}

FixtureFolder::~FixtureFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    std::filesystem::remove_all(path, ignored);
}
