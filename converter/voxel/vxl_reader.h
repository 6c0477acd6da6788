// Reader of VXL and HVA files, for tests and tools. It never trusts the input:
// every count, offset and span is checked against the bytes actually there,
// and a damaged file gives false and a message naming what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VxlVoxel {
    uint8_t x, y, z;
    uint8_t colour, normal;
};

struct VxlSection {
    char name[17]; // the 16 stored bytes, always terminated
    uint32_t number, header_one, header_zero;
    uint32_t span_start_offset, span_end_offset, span_data_offset;
    float scale;
    float transform[3][4];
    float min_bounds[3], max_bounds[3];
    uint8_t size_x, size_y, size_z;
    uint8_t normals_mode;
    std::vector<int32_t> span_start, span_end; // size_x * size_y each
    std::vector<VxlVoxel> voxels;              // column order, z upwards
};

struct VxlFile {
    char file_type[17];
    uint32_t palette_count, section_header_count, section_tailer_count, body_size;
    uint8_t remap_start, remap_end;
    uint8_t palette[768];
    std::vector<VxlSection> sections;
};

struct HvaFile {
    char file_name[17];
    uint32_t frame_count, section_count;
    std::vector<std::string> section_names;
    std::vector<float> transforms; // 12 per frame and section, frame outer
};

bool read_vxl(const uint8_t* data, size_t size, VxlFile& file, std::string& error);
bool read_hva(const uint8_t* data, size_t size, HvaFile& file, std::string& error);

// Whole file into bytes; false with a message when it cannot be read.
bool read_file_bytes(const char* path, std::vector<uint8_t>& bytes, std::string& error);
