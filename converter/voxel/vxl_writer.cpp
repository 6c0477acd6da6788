/*
 * Builds a one-section VXL file in memory and puts it on disk without ever leaving a partial
 * target. A section box is encoded column by column into span tables and span data, from either
 * brick-stored standard cells (GridColumn) or accumulation cells resolved while writing
 * (AccumulationColumn). The steps must run begin, then row batches in y order, then finish,
 * because each column's offsets are the span data length at the moment it is encoded.
 * build_vxl_file then lays out the file header, palette, section header, both tables, the data and
 * the tailer in a ByteSink. write_file_replacing writes that sink to a temporary file and renames
 * it over the target.
 */
#include "converter/voxel/vxl_writer.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "converter/driver/checked_alloc.h"
#include "converter/driver/settings.h"
#include "converter/voxel/cell_bricks.h"

// ---- byte sink ----

void sink_init(ByteSink& sink) {
    sink.data = nullptr;
    sink.size = 0;
    sink.capacity = 0;
}

void sink_free(ByteSink& sink) {
    std::free(sink.data);
    sink_init(sink);
}

void sink_bytes(ByteSink& sink, const void* bytes, size_t count) {
    if (count == 0) {
        return;
    }
    // Capacity doubles from 1024 (or from the current capacity) until the bytes fit. For example,
    // size 1000, capacity 1024 and count 100 grow it to 2048, so appends are amortised constant
    // time.
    if (sink.size + count > sink.capacity) {
        size_t capacity = sink.capacity > 0 ? sink.capacity : 1024;
        while (capacity < sink.size + count) {
            capacity *= 2;
        }
        sink.data = static_cast<uint8_t*>(checked_realloc(sink.data, capacity));
        sink.capacity = capacity;
    }
    std::memcpy(sink.data + sink.size, bytes, count);
    sink.size += count;
}

void sink_u8(ByteSink& sink, uint8_t value) {
    sink_bytes(sink, &value, 1);
}

void sink_u32(ByteSink& sink, uint32_t value) {
    // Bytes are split out by shifts, so the order is little-endian on any host: 0x01020304 is
    // written as 04 03 02 01.
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    sink_bytes(sink, b, 4);
}

void sink_i32(ByteSink& sink, int32_t value) {
    sink_u32(sink, static_cast<uint32_t>(value));
}

void sink_f32(ByteSink& sink, float value) {
    uint32_t bits;
    // memcpy copies the float's bit pattern into an integer without an aliasing violation; it is
    // then written like any u32.
    std::memcpy(&bits, &value, 4);
    sink_u32(sink, bits);
}

// ---- file step ----

bool write_file_replacing(const char* path, const ByteSink& bytes) {
    // The temporary sits in the target's folder so the rename cannot cross file systems.
    char temp[kOutputNameSize + 32];
    int fd = -1;
    // The name is "<path>.<pid>-<attempt>.tmp". O_EXCL refuses an existing file, so EEXIST moves
    // on to the next attempt, up to 100. Any other open error, or a name too long for temp, stops
    // the search.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const int n =
            std::snprintf(temp, sizeof temp, "%s.%ld-%d.tmp", path, static_cast<long>(getpid()), attempt);
        if (n < 0 || static_cast<size_t>(n) >= sizeof temp) {
            break;
        }
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        console_print("\ncannot write %s: %s ", path, std::strerror(errno));
        return false;
    }
    bool ok = true;
    int error = 0;
    size_t done = 0;
    // Short writes continue from where they stopped, and EINTR retries. A write returning 0 would
    // loop forever, so it is treated as ENOSPC.
    while (ok && done < bytes.size) {
        const ssize_t n = write(fd, bytes.data + done, bytes.size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            error = n < 0 ? errno : ENOSPC;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // A close error only counts when the writes succeeded, so the first error is the one reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The rename happens only after a successful close, so the target is replaced only by a
    // complete file.
    if (ok && std::rename(temp, path) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // On any failure after the open, the temporary is removed, so neither it nor a partial
        // target remains.
        std::remove(temp);
        console_print("\ncannot write %s: %s ", path, std::strerror(error));
    }
    return ok;
}

// ---- span encoding ----

int box_size(const SectionBox& box, int axis) {
    // Ranges are inclusive: imin 3 and imax 10 give a size of 8.
    return box.imax[axis] - box.imin[axis] + 1;
}

namespace {

void reserve_data(SectionBody& body, size_t extra) {
    if (body.data_length + extra <= body.data_capacity) {
        return;
    }
    // Uses the same doubling as sink_bytes, but starts from kSpanDataInitialCapacity when the body
    // has no buffer yet.
    size_t capacity = body.data_capacity > 0 ? body.data_capacity : kSpanDataInitialCapacity;
    while (capacity < body.data_length + extra) {
        capacity *= 2;
    }
    body.span_data = static_cast<uint8_t*>(checked_realloc(body.span_data, capacity));
    body.data_capacity = capacity;
}

// Bit i set when cell i of the eight is empty (normal byte 255).
inline unsigned empty_lanes(const uint16_t* cells) {
#if defined(__SSE2__)
    // Reads eight 16-bit cells at once. Shifting each cell right by 8 leaves its normal byte, and
    // the compare with 0xFF gives 0xFFFF in empty lanes. Saturating packing turns each lane into
    // one byte, and movemask collects one bit per byte; the low eight bits are the lanes.
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    const __m128i empty = _mm_cmpeq_epi16(_mm_srli_epi16(values, 8), _mm_set1_epi16(0xFF));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(empty, _mm_setzero_si128()))) & 0xFFu;
#else
    unsigned bits = 0;
    for (int i = 0; i < kBrickSide; ++i) {
        bits |= ((cells[i] & 0xFF00) == 0xFF00 ? 1u : 0u) << i;
    }
    return bits;
#endif
}

// A standard-mode column of the box: empty cells have normal byte 255
// whatever their colour byte; bricks that were never made are empty
// throughout and skipped whole.
struct GridColumn {
    const CellBricks& bricks;
    const uint32_t* run; // the directory entries of the column's bricks, z brick 0 up
    int first_z;         // the box's first z
    int offset;          // of the column's first cell in each of its bricks

    // The brick directory is x brick outer, then y brick, then z brick. run therefore points at
    // this column's z bricks. Inside a brick, cells go x, then y, then z fastest. With eight-cell
    // bricks, x 10 and y 3 give offset ((2 << 3) | 3) << 3 = 152.
    GridColumn(const CellBricks& b, int x, int y, int z0)
        : bricks(b),
          run(b.directory + (size_t(x >> kBrickShift) * b.bricks[1] + size_t(y >> kBrickShift)) * b.bricks[2]),
          first_z(z0),
          offset((((x & (kBrickSide - 1)) << kBrickShift) | (y & (kBrickSide - 1))) << kBrickShift) {}
    // Cell k of the column (z = first_z + k), or nullptr when its brick is missing.
    const uint16_t* cell(int k) const {
        const int z = first_z + k;
        // A directory entry of 0 marks a brick that was never made.
        const uint32_t entry = run[z >> kBrickShift];
        return entry != 0 ? brick_cells(bricks, entry) + offset + (z & (kBrickSide - 1)) : nullptr;
    }
    // The empty cells (normal byte 255) among a brick's eight of the column
    // from `lane` on, as bits from bit 0.
    unsigned empty_from(uint32_t entry, int lane) const {
        // Shifts the column's lanes from `lane` on down to bit 0 and masks off the rest. With lane
        // 5, lanes 5, 6 and 7 become bits 0, 1 and 2.
        return (empty_lanes(brick_cells(bricks, entry) + offset) >> lane) & (0xFFu >> lane);
    }
    int empty_run(int k, int end) const {
        // k is relative to first_z, but lanes come from the absolute z, so the first step can
        // cover only part of a brick. With first_z 5, k 0 covers lanes 5 to 7. Missing bricks
        // count as wholly empty, and the result is clamped to end because whole-brick steps can
        // overshoot it.
        const int start = k;
        while (k < end) {
            const int z = first_z + k;
            const int lane = z & (kBrickSide - 1);
            const uint32_t entry = run[z >> kBrickShift];
            if (entry != 0) {
                // Complements the empty bits within the valid lanes only. countr_zero of the
                // result is the number of empty cells before the first filled one.
                const unsigned filled = ~empty_from(entry, lane) & (0xFFu >> lane);
                if (filled != 0) {
                    k += std::countr_zero(filled);
                    break;
                }
            }
            // To the end of the brick.
            k += kBrickSide - lane;
        }
        return (k < end ? k : end) - start;
    }
    int filled_run(int k, int end) const {
        // A missing brick ends a filled run, since all its cells are empty. Otherwise the run
        // stops at the first empty lane, and it is clamped to end like empty_run.
        const int start = k;
        while (k < end) {
            const int z = first_z + k;
            const int lane = z & (kBrickSide - 1);
            const uint32_t entry = run[z >> kBrickShift];
            if (entry == 0) break;
            const unsigned empty = empty_from(entry, lane);
            if (empty != 0) {
                k += std::countr_zero(empty);
                break;
            }
            k += kBrickSide - lane;
        }
        return (k < end ? k : end) - start;
    }
    void voxel(int k, uint8_t& colour, uint8_t& normal) const {
        // encode_column only calls this for cells inside a filled run, whose brick exists, so
        // cell(k) is not null here.
        const uint16_t value = *cell(k);
        colour = static_cast<uint8_t>(value & 0xFF);
        normal = static_cast<uint8_t>(value >> 8);
    }
};

// A high-quality column, resolved cell by cell as the spans are written: the
// colour cache sees the filled cells in span order.
struct AccumulationColumn {
    const AccumulationCell* cells;
    const SectionCells& view;

    // cells points at this column's first cell, and z is relative to the box, so this is a plain
    // linear scan of count fields.
    int empty_run(int z, int end) const {
        const int start = z;
        while (z < end && cells[z].count == 0) {
            ++z;
        }
        return z - start;
    }
    int filled_run(int z, int end) const {
        const int start = z;
        while (z < end && cells[z].count != 0) {
            ++z;
        }
        return z - start;
    }
    void voxel(int z, uint8_t& colour, uint8_t& normal) const {
        // Resolution goes through the palette cache, so cells must be resolved in span order,
        // which encode_column keeps.
        const ResolvedVoxel v =
            view.normals_lookup != nullptr
                ? resolve_cell(cells[z], *view.palette, *view.cache, *view.normals_lookup)
                : resolve_cell(cells[z], *view.palette, *view.cache, *view.normals, view.normals_palette_id);
        colour = v.colour_index;
        normal = v.normal_index;
    }
};

// One column of sz cells as spans: (skip, count, count x (colour, normal),
// count) each, a trailing gap as (skip, 0, 0); a column without voxels gets
// the empty marker in both tables.
template <typename Column> void encode_column(const Column& c, int sz, int column, SectionBody& body) {
    // Example: sz 10 with cells 2-4 and 7 filled gives spans (2, 3, three pairs, 3), then (2, 1,
    // one pair, 1), then a trailing (2, 0, 0). That is 9 + 5 + 3 = 17 bytes.
    int z = c.empty_run(0, sz);
    if (z == sz) {
        body.span_start[column] = kVxlEmptyColumn;
        body.span_end[column] = kVxlEmptyColumn;
        return;
    }
    // The start offset is the span data length before this column, so columns must be encoded in
    // table order.
    body.span_start[column] = static_cast<int32_t>(body.data_length);
    int skip = z;
    for (;;) {
        const int count = c.filled_run(z, sz);
        reserve_data(body, 2 * size_t(count) + 5);
        uint8_t* out = body.span_data + body.data_length;
        *out++ = static_cast<uint8_t>(skip);
        *out++ = static_cast<uint8_t>(count);
        for (int k = 0; k < count; ++k) {
            c.voxel(z + k, out[0], out[1]);
            out += 2;
        }
        *out++ = static_cast<uint8_t>(count);
        z += count;
        if (z < sz) {
            const int gap = c.empty_run(z, sz);
            z += gap;
            skip = gap;
            if (z == sz) {
                // Trailing gap: a closing span with no voxels.
                *out++ = static_cast<uint8_t>(gap);
                *out++ = 0;
                *out++ = 0;
            }
        }
        // data_length is taken from the write pointer, so it includes both the span and any
        // trailing gap written in this pass.
        body.data_length = static_cast<uint32_t>(out - body.span_data);
        if (z == sz) {
            break;
        }
    }
    // span_end points at the column's last byte: a closing count, or the 0 of the trailing span.
    body.span_end[column] = static_cast<int32_t>(body.data_length - 1);
}

} // namespace

void begin_section_spans(const SectionBox& box, SectionBody& body) {
    // Columns are sx * sy. Tables get at least one entry, so the mallocs are never asked for zero
    // bytes.
    body.column_count = static_cast<uint32_t>(box_size(box, 0) * box_size(box, 1));
    const size_t table_bytes = (body.column_count > 0 ? body.column_count : 1) * sizeof(int32_t);
    body.span_start = static_cast<int32_t*>(checked_malloc(table_bytes));
    body.span_end = static_cast<int32_t*>(checked_malloc(table_bytes));
    body.span_data = static_cast<uint8_t*>(checked_malloc(kSpanDataInitialCapacity));
    body.data_capacity = kSpanDataInitialCapacity;
    body.data_length = 0;
}

void encode_span_rows(const SectionBox& box, int y0, int y1, const SectionCells& cells, SectionBody& body) {
    const int sx = box_size(box, 0);
    const int sz = box_size(box, 2);
    // Standard mode: per x brick, whether the current y brick's column of
    // bricks holds any brick over the box's z range; the columns of one
    // without are empty.
    uint8_t bricks_made[(256 >> kBrickShift) + 1] = {};
    // A value of -1 forces the brick summary to be built on the first row, and again whenever y
    // enters a new y brick.
    int bricks_y = -1;
    for (int y = y0; y <= y1; ++y) {
        if (cells.grid != nullptr && y >> kBrickShift != bricks_y) {
            bricks_y = y >> kBrickShift;
            const CellBricks& b = *cells.grid;
            for (int xb = box.imin[0] >> kBrickShift; xb <= box.imax[0] >> kBrickShift; ++xb) {
                // ORing the directory entries over the box's z bricks is nonzero exactly when some
                // brick exists in this x, y brick column.
                const uint32_t* run = b.directory + (size_t(xb) * b.bricks[1] + size_t(bricks_y)) * b.bricks[2];
                uint32_t any = 0;
                for (int zb = box.imin[2] >> kBrickShift; zb <= box.imax[2] >> kBrickShift; ++zb) {
                    any |= run[zb];
                }
                bricks_made[xb] = any != 0 ? 1 : 0;
            }
        }
        for (int x = box.imin[0]; x <= box.imax[0]; ++x) {
            // Table index is y outer, x inner, relative to the box, whichever row batch is being
            // encoded.
            const int column = (y - box.imin[1]) * sx + (x - box.imin[0]);
            if (cells.grid != nullptr) {
                // Every column of an x brick with no bricks is empty, so it is marked without
                // being read.
                if (bricks_made[x >> kBrickShift] == 0) {
                    body.span_start[column] = kVxlEmptyColumn;
                    body.span_end[column] = kVxlEmptyColumn;
                } else {
                    encode_column(GridColumn(*cells.grid, x, y, box.imin[2]), sz, column, body);
                }
            } else if (cells.filled_columns != nullptr &&
                       cells.filled_columns[size_t(y - cells.first_row) * sx + (x - box.imin[0])] == 0) {
                body.span_start[column] = kVxlEmptyColumn;
                body.span_end[column] = kVxlEmptyColumn;
            } else {
                // Example: first_row equal to y, x - imin x = 4 and sz 50 put the column's cells
                // at offset 200.
                const size_t first = (size_t(y - cells.first_row) * sx + (x - box.imin[0])) * size_t(sz);
                encode_column(AccumulationColumn{cells.voxel_super_buffer_p + first, cells}, sz, column, body);
            }
        }
    }
}

uint32_t finish_section_spans(SectionBody& body) {
    // Trim to the used length (at least one byte so the block stays valid).
    const size_t trimmed = body.data_length > 0 ? body.data_length : 1;
    body.span_data = static_cast<uint8_t*>(checked_realloc(body.span_data, trimmed));
    body.data_capacity = trimmed;
    return body.data_length;
}

uint32_t encode_section_spans(const SectionBox& box, const SectionCells& cells, SectionBody& body) {
    // Runs begin, all rows in one batch, and finish, for callers that have every cell at once.
    begin_section_spans(box, body);
    encode_span_rows(box, box.imin[1], box.imax[1], cells, body);
    return finish_section_spans(body);
}

void free_section_body(SectionBody& body) {
    std::free(body.span_start);
    std::free(body.span_end);
    std::free(body.span_data);
    // Resetting to zeroed members leaves null pointers, so freeing the body a second time is
    // harmless.
    body = SectionBody{};
}

// ---- header, tailer, file ----

double voxel_bound(int index, const GridAxis& axis, double voxel_dot_distance) {
    // Example: 10 slices, mid-point 0 and distance d give -4.5 d for index 0 and 4.5 d for index
    // 9.
    return ((index - (axis.slices - 1) * 0.5) + axis.mid_point * axis.multiplier) * voxel_dot_distance;
}

void fill_section_header(VxlSectionHeader& header) {
    // Zeroing first pads the 16-byte name after "DUMMY0" with zero bytes.
    std::memset(&header, 0, sizeof header);
    std::snprintf(header.name, sizeof header.name, "DUMMY%d", 0);
    header.number = 0;
    header.constant_one = 1;
    header.constant_zero = 0;
}

void fill_section_tailer(VxlSectionTailer& tailer, const SectionBox& box, const GridAxis axes[3],
                         double voxel_dot_distance, uint8_t normals_palette_id) {
    std::memset(&tailer, 0, sizeof tailer);
    const uint32_t columns = static_cast<uint32_t>(box_size(box, 0) * box_size(box, 1));
    tailer.span_start_offset = 0;
    // Offsets are into the body: start table at 0, end table after columns * 4 bytes, data after
    // columns * 8. With 20 by 30 columns they are 0, 2400 and 4800.
    tailer.span_end_offset = columns * 4;
    tailer.span_data_offset = columns * 8;
    tailer.scale = static_cast<float>(1.0 / 12.0);
    for (int r = 0; r < 3; ++r) {
        // The 3x3 part is identity; the translation column stays 0 from the memset.
        tailer.transform[r][r] = 1.0f;
    }
    for (int a = 0; a < 3; ++a) {
        tailer.min_bounds[a] = static_cast<float>(voxel_bound(box.imin[a], axes[a], voxel_dot_distance));
        tailer.max_bounds[a] = static_cast<float>(voxel_bound(box.imax[a], axes[a], voxel_dot_distance));
    }
    // Narrowing to a byte relies on box sizes of at most 255.
    tailer.size_x = static_cast<uint8_t>(box_size(box, 0));
    tailer.size_y = static_cast<uint8_t>(box_size(box, 1));
    tailer.size_z = static_cast<uint8_t>(box_size(box, 2));
    tailer.normals_mode = normals_palette_id;
}

void build_vxl_file(ByteSink& sink, const Palette& palette, const VxlSectionHeader& header,
                    const SectionBody& body, const VxlSectionTailer& tailer) {
    const uint32_t columns = body.column_count;
    // sizeof kVxlFileType includes the terminating zero, so 16 bytes are written.
    sink_bytes(sink, kVxlFileType, sizeof kVxlFileType);
    sink_u32(sink, 1);                              // palette count
    sink_u32(sink, 1);                              // section header count
    sink_u32(sink, 1);                              // section tailer count
    // Body size is both tables plus the data: 600 columns and 17 data bytes give 4817.
    sink_u32(sink, columns * 8 + body.data_length); // body size
    sink_u8(sink, kVxlRemapStart);
    sink_u8(sink, kVxlRemapEnd);
    sink_bytes(sink, &palette.rgb[0][0], kPaletteBytes);

    sink_bytes(sink, header.name, sizeof header.name);
    sink_u32(sink, header.number);
    sink_u32(sink, header.constant_one);
    sink_u32(sink, header.constant_zero);

    // Tables are written start table first and end table second, matching the offsets the tailer
    // records.
    for (uint32_t i = 0; i < columns; ++i) {
        sink_i32(sink, body.span_start[i]);
    }
    for (uint32_t i = 0; i < columns; ++i) {
        sink_i32(sink, body.span_end[i]);
    }
    sink_bytes(sink, body.span_data, body.data_length);

    sink_u32(sink, tailer.span_start_offset);
    sink_u32(sink, tailer.span_end_offset);
    sink_u32(sink, tailer.span_data_offset);
    sink_f32(sink, tailer.scale);
    for (const auto& row : tailer.transform) {
        for (float v : row) {
            sink_f32(sink, v);
        }
    }
    for (float v : tailer.min_bounds) {
        sink_f32(sink, v);
    }
    for (float v : tailer.max_bounds) {
        sink_f32(sink, v);
    }
    sink_u8(sink, tailer.size_x);
    sink_u8(sink, tailer.size_y);
    sink_u8(sink, tailer.size_z);
    sink_u8(sink, tailer.normals_mode);
}

bool write_vxl_file(const char* path, const Palette& palette, const VxlSectionHeader& header,
                    const SectionBody& body, const VxlSectionTailer& tailer) {
    ByteSink sink;
    sink_init(sink);
    build_vxl_file(sink, palette, header, body, tailer);
    // The sink is freed whether or not the write succeeds.
    const bool ok = write_file_replacing(path, sink);
    sink_free(sink);
    if (ok) {
        console_print("\nvxl file written. ");
    }
    return ok;
}

// ---- file names ----

bool section_file_name(const char* destination, int section, const char* kind, char* out, size_t out_size) {
    // The file name starts after the last separator of either kind; its
    // extension starts at the last dot inside it.
    const char* name = destination;
    // The name part starts after the last '/' or '\\', so a dot in a folder name is never taken as
    // the extension.
    for (const char* p = destination; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    // The stem is measured from the start of the destination, so the folder part stays in every
    // result.
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - destination) : std::strlen(destination);
    int n;
    if (section == 0 && std::strcmp(kind, "vxl") == 0) {
        // The main VXL keeps the destination unchanged when it has an extension; otherwise ".vxl"
        // is appended.
        n = dot != nullptr ? std::snprintf(out, out_size, "%s", destination)
                           : std::snprintf(out, out_size, "%s.vxl", destination);
    } else if (section == 0) {
        // The first three characters of the extension become the kind; a
        // shorter extension is replaced as a whole.
        if (dot != nullptr && std::strlen(dot + 1) >= 3) {
            // Example: "tank.vxl" with kind hva gives "tank.hva", and "a.vxlx" gives "a.hvax"; the
            // characters after the first three of the extension are kept.
            n = std::snprintf(out, out_size, "%.*s.%s%s", static_cast<int>(stem), destination, kind, dot + 4);
        } else {
            // Example: "a.v" becomes "a.hva", and a name without a dot simply gets ".hva".
            n = std::snprintf(out, out_size, "%.*s.%s", static_cast<int>(stem), destination, kind);
        }
    } else {
        // Section 1 gets "tur" and every other nonzero section gets "barl". For example,
        // "units/tank.vxl" with section 2 and kind vxl gives "units/tankbarl.vxl".
        const char* suffix = section == 1 ? "tur" : "barl";
        n = std::snprintf(out, out_size, "%.*s%s.%s", static_cast<int>(stem), destination, suffix, kind);
    }
    // A negative snprintf result or a truncated name both give false.
    return n >= 0 && static_cast<size_t>(n) < out_size;
}

bool destination_file_name(int section, const char* kind, char* out, size_t out_size) {
    char destination[kSettingsBuffer];
    // A missing setting and an empty value are both treated as no destination.
    if (!read_ini_value("destination=", destination) || destination[0] == '\0') {
        return false;
    }
    return section_file_name(destination, section, kind, out, out_size);
}
