// A section's voxels as a VXL file: the box is encoded column by column into
// spans, then the file header (with the palette), the section header, the span
// tables and data and the section tailer are laid out in a byte sink and
// written under a temporary name that is renamed over the target at the end.
// docs/vxl-hva.md describes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/voxel/colour_palette.h"
#include "converter/voxel/normals_palette.h"

constexpr char kVxlFileType[16] = "Voxel Animation";
constexpr size_t kVxlFileHeaderSize = 802;
constexpr size_t kVxlSectionHeaderSize = 28;
constexpr size_t kVxlSectionTailerSize = 92;
constexpr uint8_t kVxlRemapStart = 16;
constexpr uint8_t kVxlRemapEnd = 31;
// Empty-column marker in both span tables.
constexpr int32_t kVxlEmptyColumn = -1;
// Span data starts with room for this much; it grows when a section needs more.
constexpr size_t kSpanDataInitialCapacity = 3000000;
// Room for a destination (settings value) plus the longest suffix added to it.
constexpr size_t kOutputNameSize = 320;

// Growing byte buffer the writers lay files out in.
struct ByteSink {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void sink_init(ByteSink& sink);
void sink_free(ByteSink& sink);
void sink_bytes(ByteSink& sink, const void* bytes, size_t count);
void sink_u8(ByteSink& sink, uint8_t value);
void sink_u32(ByteSink& sink, uint32_t value); // little-endian
void sink_i32(ByteSink& sink, int32_t value);  // little-endian two's complement
void sink_f32(ByteSink& sink, float value);    // IEEE single, little-endian

// Writes the bytes to a temporary file in the target's folder and renames it
// over the target, so a failure leaves neither a half-written target nor the
// temporary behind. Prints "\ncannot write <path> " and returns false on failure.
bool write_file_replacing(const char* path, const ByteSink& bytes);

// Inclusive voxel index range of a section per axis (0 x, 1 y, 2 z). Sizes
// imax - imin + 1 are at most 255 each.
struct SectionBox {
    int imin[3];
    int imax[3];
};

int box_size(const SectionBox& box, int axis);

struct CellBricks;
struct NormalsLookup;

// The cells the encoder reads, in one of the two modes.
struct SectionCells {
    // Standard mode: the cells in bricks (cell_bricks.h), low byte colour
    // index, high byte normal index, high byte 255 = empty. nullptr in
    // high-quality mode.
    const CellBricks* grid;
    // High-quality mode: the accumulation cells of the box's rows from
    // first_row on, each row's columns in x order, each column's cells in z
    // order: cell (x, y, z) at ((y - first_row) * SX + x - imin x) * SZ + z -
    // imin z. Count 0 = empty. Resolved through the palette, cache and
    // normals table (through the lookup when there is one: same answers).
    const AccumulationCell* voxel_super_buffer_p;
    int first_row;
    // May be nullptr: per column of those rows (same order, without z), 0
    // when no sample reached it (every cell empty), so it is not read.
    const uint8_t* filled_columns;
    const Palette* palette;
    PaletteCache* cache;
    const NormalsTable* normals;
    uint8_t normals_palette_id;
    NormalsLookup* normals_lookup; // may be nullptr
};

// Span tables (SX * SY entries each, offsets into span_data, -1 = empty
// column) and span data of one section.
struct SectionBody {
    int32_t* span_start;
    int32_t* span_end;
    uint8_t* span_data;
    uint32_t column_count;
    uint32_t data_length;
    size_t data_capacity;
};

// Fills the body from the box; columns run y outer, x inner, each column's
// spans in z order. Returns the span data length (the data are trimmed to it).
uint32_t encode_section_spans(const SectionBox& box, const SectionCells& cells, SectionBody& body);

// The same in steps, for cells that arrive a few rows at a time: begin, then
// the rows in order (y0 to y1 inclusive, each call continuing where the last
// ended), then finish, which trims the data and returns its length.
void begin_section_spans(const SectionBox& box, SectionBody& body);
void encode_span_rows(const SectionBox& box, int y0, int y1, const SectionCells& cells, SectionBody& body);
uint32_t finish_section_spans(SectionBody& body);
void free_section_body(SectionBody& body);

struct VxlSectionHeader {
    char name[16]; // "DUMMY0", zero-padded
    uint32_t number;
    uint32_t constant_one;
    uint32_t constant_zero;
};

struct VxlSectionTailer {
    uint32_t span_start_offset; // from the body start
    uint32_t span_end_offset;
    uint32_t span_data_offset;
    float scale;
    float transform[3][4];
    float min_bounds[3];
    float max_bounds[3];
    uint8_t size_x, size_y, size_z;
    uint8_t normals_mode;
};

// Placement of one axis of the grid: slice count N, model mid-point M, voxels
// per model unit.
struct GridAxis {
    int slices;
    double mid_point;
    double multiplier;
};

// Position of voxel i's centre in voxel units from the model origin, scaled by
// voxel_dot_distance: ((i - (N - 1) / 2) + M * multiplier) * dot distance.
double voxel_bound(int index, const GridAxis& axis, double voxel_dot_distance);

void fill_section_header(VxlSectionHeader& header);
void fill_section_tailer(VxlSectionTailer& tailer, const SectionBox& box, const GridAxis axes[3],
                         double voxel_dot_distance, uint8_t normals_palette_id);

// Lays the whole file out in the sink.
void build_vxl_file(ByteSink& sink, const Palette& palette, const VxlSectionHeader& header,
                    const SectionBody& body, const VxlSectionTailer& tailer);

// Builds the file and writes it safely; prints "\nvxl file written. " on success.
bool write_vxl_file(const char* path, const Palette& palette, const VxlSectionHeader& header,
                    const SectionBody& body, const VxlSectionTailer& tailer);

// File name of a section's VXL ("vxl") or HVA ("hva") file from the
// destination: main keeps the destination for VXL and turns its extension into
// hva for HVA; turret and barrel replace the extension (dot included) with
// "tur.vxl"/"barl.vxl" (or .hva). A name without extension gets ".vxl"/".hva"
// or the suffix appended. Returns false when the result does not fit out.
bool section_file_name(const char* destination, int section, const char* kind, char* out, size_t out_size);

// section_file_name of the destination setting, read afresh from the settings
// file. False when the setting is absent or the name does not fit.
bool destination_file_name(int section, const char* kind, char* out, size_t out_size);
