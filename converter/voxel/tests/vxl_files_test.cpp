// Span encoding, the VXL and HVA writers, output file names and our reader.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/voxel/cell_bricks.h"
#include "converter/voxel/hva_writer.h"
#include "converter/voxel/vxl_reader.h"
#include "converter/voxel/vxl_writer.h"

namespace {

namespace fs = std::filesystem;

// A standard-mode grid in the bricks the encoder reads.
struct TestGrid {
    // Extent of the grid in cells along x, y and z. whole() turns it into the inclusive box of
    // every cell.
    int xs, ys, zs;
    // Cell storage that init_cell_bricks sets up from the three extents and the destructor frees.
    // Copying is deleted so the storage is freed only once.
    CellBricks bricks{};

    TestGrid(int x, int y, int z) : xs(x), ys(y), zs(z) {
        const int slices[3] = {x, y, z};
        init_cell_bricks(bricks, slices);
    }
    ~TestGrid() { free_cell_bricks(bricks); }
    TestGrid(const TestGrid&) = delete;
    TestGrid& operator=(const TestGrid&) = delete;
    // Packs the normal into the high byte and the colour into the low byte, so normal 3 with
    // colour 20 stores 3 * 256 + 20 = 788. The encoder, as reference_spans mirrors, treats a
    // normal byte of 255 as an empty cell, so set() with normal 255 writes an empty cell.
    void set(int x, int y, int z, uint8_t colour, uint8_t normal) {
        cell_at(bricks, x, y, z) = static_cast<uint16_t>(normal * 256 + colour);
    }
    // Only grid is set here. Palette, cache, normals and the high-quality buffer stay zero, which
    // is the standard mode these tests use; the high-quality test below fills those fields
    // instead.
    SectionCells view() {
        SectionCells c{};
        c.grid = &bricks;
        return c;
    }
};

// Corners are inclusive, so a 2 x 1 x 3 grid gives (0, 0, 0) to (1, 0, 2).
SectionBox whole(const TestGrid& g) {
    return SectionBox{{0, 0, 0}, {g.xs - 1, g.ys - 1, g.zs - 1}};
}

std::vector<uint8_t> data_of(const SectionBody& body) {
    return std::vector<uint8_t>(body.span_data, body.span_data + body.data_length);
}

// Each column's bytes are a skip count, a span length, one colour and normal pair per cell, and
// the length again. A column whose top cell is empty ends with a skip and two zeros. For "low
// three of ten" that is skip 0, length 3, three pairs, 3, then skip 7, 0, 0.
TEST(SpanEncoding, SingleColumnCases) {
    // Voxel at z carries colour 100 + z and normal z.
    struct Case {
        const char* what;
        int sz;
        std::vector<int> filled;
        std::vector<int> expected; // -1 stands for "empty column, no data"
    } cases[] = {
        {"low three of ten", 10, {0, 1, 2}, {0, 3, 100, 0, 101, 1, 102, 2, 3, 7, 0, 0}},
        {"whole height", 4, {0, 1, 2, 3}, {0, 4, 100, 0, 101, 1, 102, 2, 103, 3, 4}},
        {"top cell only", 5, {4}, {4, 1, 104, 4, 1}},
        {"two spans and a gap", 6, {1, 2, 4}, {1, 2, 101, 1, 102, 2, 2, 1, 1, 104, 4, 1, 1, 0, 0}},
        {"empty", 7, {}, {-1}},
    };
    for (const Case& c : cases) {
        TestGrid g(1, 1, c.sz);
        for (int z : c.filled) {
            g.set(0, 0, z, static_cast<uint8_t>(100 + z), static_cast<uint8_t>(z));
        }
        SectionBody body{};
        const uint32_t length = encode_section_spans(whole(g), g.view(), body);
        // The sentinel {-1} marks an all-empty column: no bytes at all, and both table entries are
        // -1.
        if (c.expected == std::vector<int>{-1}) {
            EXPECT_EQ(length, 0u) << c.what;
            EXPECT_EQ(body.span_start[0], -1) << c.what;
            EXPECT_EQ(body.span_end[0], -1) << c.what;
        } else {
            std::vector<uint8_t> want(c.expected.begin(), c.expected.end());
            EXPECT_EQ(data_of(body), want) << c.what;
            // With one column its data starts at byte 0, and its end entry is the index of its
            // last byte, not one past it.
            EXPECT_EQ(body.span_start[0], 0) << c.what;
            EXPECT_EQ(body.span_end[0], static_cast<int32_t>(want.size()) - 1) << c.what;
        }
        // The body owns its tables and its data, so each case frees its own.
        free_section_body(body);
    }
}

// The spans of one column cell by cell, as the encoder's format describes
// them: a reference for columns that cross bricks.
std::vector<uint8_t> reference_spans(const std::vector<uint16_t>& column) {
    std::vector<uint8_t> out;
    // run counts empty cells while outside a span and filled cells while inside one.
    int run = 0;
    bool in_span = false;
    // Index of the open span's length byte. It is written as 0 and patched when the span closes,
    // because the length is known only then.
    size_t bookmark = 0;
    for (uint16_t cell : column) {
        // Only the normal byte decides emptiness, so colour 17 with normal 255 is still empty.
        const bool filled = (cell >> 8) != 255;
        if (!in_span && filled) {
            out.push_back(uint8_t(run));
            bookmark = out.size();
            out.push_back(0);
            run = 0;
            in_span = true;
        }
        if (in_span && filled) {
            out.push_back(uint8_t(cell & 0xFF));
            out.push_back(uint8_t(cell >> 8));
            ++run;
        } else if (in_span) {
            out.push_back(uint8_t(run));
            out[bookmark] = uint8_t(run);
            run = 1;
            in_span = false;
        } else {
            ++run;
        }
    }
    // A span that reaches the column top is closed the same way, with no trailing skip.
    if (in_span) {
        out.push_back(uint8_t(run));
        out[bookmark] = uint8_t(run);
    } else if (run != int(column.size())) {
        out.insert(out.end(), {uint8_t(run), 0, 0});
    }
    return out;
}

// Columns over several bricks, from a box that starts and ends inside a
// brick, with bricks never made between filled ones and written cells whose
// normal byte is 255 (empty, whatever their colour byte).
TEST(SpanEncoding, ColumnsAcrossBricksMatchTheCellByCellSpans) {
    // z0 and z1 bound the box's single column. filled holds z values; negative ones are written as
    // empty cells.
    const struct {
        int z0, z1;
        std::vector<int> filled; // z of filled cells; negative: written empty
    } cases[] = {
        {5, 44, {5, 6, 7, 8, 9, 30, 31, 32, 44}},
        {3, 60, {-12, -13, 40}},
        {0, 254, {0, 254}},
        {9, 30, {-20}},
        {1, 17, {8, 15, 16}},
    };
    for (const auto& c : cases) {
        // The column is x 1, with three spare cells above z1, so the box starts and ends inside
        // the grid and column x 0 stays untouched.
        TestGrid g(2, 1, c.z1 + 3);
        // 0xFF00 is normal 255 with colour 0, which is empty, like untouched cells.
        std::vector<uint16_t> column(c.z1 - c.z0 + 1, 0xFF00);
        for (int f : c.filled) {
            const int z = f < 0 ? -f : f;
            // Filled cells get normal z % 200, which is below 255 and so never empty, and colour z
            // + 1. Written-empty cells get normal 255 with colour 17, so their colour byte would
            // show if the encoder emitted it.
            const uint16_t value = f < 0 ? uint16_t(0xFF00 | 17) : uint16_t((z % 200) << 8 | (z + 1));
            cell_at(g.bricks, 1, 0, z) = value;
            column[z - c.z0] = value;
        }
        SectionBody body{};
        encode_section_spans(SectionBox{{1, 0, c.z0}, {1, 0, c.z1}}, g.view(), body);
        const std::vector<uint8_t> want = reference_spans(column);
        EXPECT_EQ(data_of(body), want) << c.z0 << ".." << c.z1;
        // A column holding only written-empty cells, as in the 9..30 case, must give no data and
        // -1 entries.
        EXPECT_EQ(body.span_start[0], want.empty() ? -1 : 0);
        EXPECT_EQ(body.span_end[0], want.empty() ? -1 : int32_t(want.size()) - 1);
        free_section_body(body);
    }
}

TEST(SpanEncoding, ColumnsRunYOuterXInnerOverTheBoxOnly) {
    TestGrid g(4, 4, 3);
    g.set(0, 0, 0, 50, 1); // outside the box
    g.set(2, 1, 2, 60, 2); // column (1, 0)
    g.set(1, 2, 0, 70, 3); // column (0, 1)
    // Columns are numbered (y - 1) * 2 + (x - 1) over this box, so cell (2, 1, 2) lands in column
    // 1 and cell (1, 2, 0) in column 2. Cell (0, 0, 0) lies outside the box and is never read.
    const SectionBox box{{1, 1, 0}, {2, 2, 2}};
    SectionBody body{};
    encode_section_spans(box, g.view(), body);
    ASSERT_EQ(body.column_count, 4u);
    EXPECT_EQ(body.span_start[0], -1);
    EXPECT_EQ(body.span_start[1], 0);
    // Column 1 is skip 2, length 1, pair (60, 2), 1, filling bytes 0 to 4. It has no trailing skip
    // because z 2 is the top.
    EXPECT_EQ(body.span_end[1], 4);
    EXPECT_EQ(body.span_start[2], 5);
    // Column 2 starts at byte 5: skip 0, length 1, pair (70, 3), 1, then skip 2, 0, 0, ending at
    // byte 12.
    EXPECT_EQ(body.span_end[2], 12);
    EXPECT_EQ(body.span_start[3], -1);
    EXPECT_EQ(data_of(body), (std::vector<uint8_t>{2, 1, 60, 2, 1, 0, 1, 70, 3, 1, 2, 0, 0}));
    free_section_body(body);
}

TEST(SpanEncoding, SpanDataGrowPastThreeMillionBytes) {
    // Every other cell filled: five bytes per two cells, about 6.4 MB.
    TestGrid g(100, 100, 255);
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 100; ++y) {
            for (int z = 0; z < 255; z += 2) {
                g.set(x, y, z, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
            }
        }
    }
    SectionBody body{};
    // Each column holds 128 one-cell spans (z 0, 2, ..., 254) of five bytes each, 640 bytes, and
    // 10000 columns make 6,400,000 bytes.
    const uint32_t length = encode_section_spans(whole(g), g.view(), body);
    EXPECT_GT(length, 3000000u);
    VxlSectionHeader header;
    fill_section_header(header);
    const GridAxis axes[3] = {{100, 0, 1}, {100, 0, 1}, {255, 0, 1}};
    VxlSectionTailer tailer;
    fill_section_tailer(tailer, whole(g), axes, 1.0, 4);
    Palette palette{};
    ByteSink sink;
    sink_init(sink);
    build_vxl_file(sink, palette, header, body, tailer);
    VxlFile file;
    std::string error;
    ASSERT_TRUE(read_vxl(sink.data, sink.size, file, error)) << error;
    ASSERT_EQ(file.sections.size(), 1u);
    // 100 * 100 columns with 128 voxels each.
    EXPECT_EQ(file.sections[0].voxels.size(), 100u * 100u * 128u);
    const VxlVoxel& last = file.sections[0].voxels.back();
    EXPECT_EQ(last.x, 99);
    EXPECT_EQ(last.y, 99);
    EXPECT_EQ(last.z, 254);
    // Colour was set to x, so the last voxel, in column (99, 99), carries 99.
    EXPECT_EQ(last.colour, 99);
    sink_free(sink);
    free_section_body(body);
}

TEST(VxlTailer, BoundsAreTheBoxsOuterVoxelCentres) {
    const GridAxis x{200, 0.0, 20.0};
    // The expected values follow ((i - (n - 1) / 2) + second field * third field) * multiplier for
    // an axis {n, ...}. Index 0 of 200 gives (0 - 99.5 + 0) * 0.7 = -69.65, and index 199 gives
    // +69.65.
    EXPECT_EQ(static_cast<float>(voxel_bound(0, x, 0.7)), -69.65f);
    EXPECT_EQ(static_cast<float>(voxel_bound(199, x, 0.7)), 69.65f);
    // A model centred off the origin moves its bounds by M * multiplier voxels.
    const GridAxis shifted{10, 2.0, 4.0};
    EXPECT_DOUBLE_EQ(voxel_bound(3, shifted, 0.5), ((3 - 4.5) + 8.0) * 0.5);
}

// All 256 entries differ, so a palette written at the wrong offset or in the wrong channel order
// fails the memcmp. i * 7 wraps modulo 256 in the uint8_t cast.
Palette ramp_palette() {
    Palette p;
    for (int i = 0; i < 256; ++i) {
        p.rgb[i][0] = static_cast<uint8_t>(i);
        p.rgb[i][1] = static_cast<uint8_t>(255 - i);
        p.rgb[i][2] = static_cast<uint8_t>(i * 7);
    }
    return p;
}

TEST(VxlFile, WrittenSectionReadsBackWithItsHeaderTailerAndVoxels) {
    TestGrid g(5, 4, 6);
    g.set(0, 0, 0, 99, 9); // outside the box
    g.set(1, 0, 1, 20, 3);
    g.set(3, 3, 5, 21, 4);
    g.set(3, 3, 4, 22, 5);
    g.set(2, 1, 3, 23, 6);
    const SectionBox box{{1, 0, 1}, {3, 3, 5}}; // 3 x 4 x 5
    SectionBody body{};
    encode_section_spans(box, g.view(), body);
    VxlSectionHeader header;
    fill_section_header(header);
    const GridAxis axes[3] = {{5, 0.0, 2.0}, {4, 1.0, 2.0}, {6, -1.0, 2.0}};
    VxlSectionTailer tailer;
    fill_section_tailer(tailer, box, axes, 0.5, 2);
    const Palette palette = ramp_palette();
    ByteSink sink;
    sink_init(sink);
    build_vxl_file(sink, palette, header, body, tailer);

    // The 3 x 4 box has 12 columns.
    const size_t columns = 12;
    // Header and palette take 802 bytes and the section header 28. The start and end tables take 4
    // bytes per column each, followed by the span data and a 92-byte tailer. The offsets the
    // reader reports below agree with this layout.
    EXPECT_EQ(sink.size, 802 + 28 + columns * 8 + body.data_length + 92);
    VxlFile file;
    std::string error;
    ASSERT_TRUE(read_vxl(sink.data, sink.size, file, error)) << error;
    EXPECT_STREQ(file.file_type, "Voxel Animation");
    EXPECT_EQ(file.palette_count, 1u);
    EXPECT_EQ(file.body_size, columns * 8 + body.data_length);
    EXPECT_EQ(file.remap_start, 16);
    EXPECT_EQ(file.remap_end, 31);
    EXPECT_EQ(std::memcmp(file.palette, &palette.rgb[0][0], 768), 0);
    ASSERT_EQ(file.sections.size(), 1u);
    const VxlSection& s = file.sections[0];
    EXPECT_STREQ(s.name, "DUMMY0");
    EXPECT_EQ(s.number, 0u);
    EXPECT_EQ(s.header_one, 1u);
    EXPECT_EQ(s.header_zero, 0u);
    EXPECT_EQ(s.span_start_offset, 0u);
    EXPECT_EQ(s.span_end_offset, columns * 4);
    EXPECT_EQ(s.span_data_offset, columns * 8);
    // The float nearest 1 / 12.
    EXPECT_EQ(s.scale, 0.083333336f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(s.transform[r][c], r == c ? 1.0f : 0.0f);
        }
    }
    // Each bound uses the box's outer index on that axis. Lo x 1 with axis {5, 0, 2} gives (1 - 2)
    // + 0 * 2; hi y 3 with {4, 1, 2} gives (3 - 1.5) + 1 * 2; lo z 1 with {6, -1, 2} gives (1 -
    // 2.5) - 2. Each is then multiplied by 0.5.
    EXPECT_EQ(s.min_bounds[0], static_cast<float>(((1 - 2.0) + 0.0) * 0.5));
    EXPECT_EQ(s.max_bounds[1], static_cast<float>(((3 - 1.5) + 2.0) * 0.5));
    EXPECT_EQ(s.min_bounds[2], static_cast<float>(((1 - 2.5) - 2.0) * 0.5));
    EXPECT_EQ(s.size_x, 3);
    EXPECT_EQ(s.size_y, 4);
    EXPECT_EQ(s.size_z, 5);
    // Taken from the last argument of fill_section_tailer, 2.
    EXPECT_EQ(s.normals_mode, 2);
    // Box-relative coordinates in column order (y outer, x inner), z upwards.
    ASSERT_EQ(s.voxels.size(), 4u);
    auto expect_voxel = [](const VxlVoxel& v, int x, int y, int z, int colour, int normal) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
        EXPECT_EQ(v.colour, colour);
        EXPECT_EQ(v.normal, normal);
    };
    // Cell (1, 0, 1) minus the box corner (1, 0, 1) is (0, 0, 0), and (2, 1, 3) becomes (1, 1, 2).
    // The two cells of column (3, 3) come last, lower z first.
    expect_voxel(s.voxels[0], 0, 0, 0, 20, 3);
    expect_voxel(s.voxels[1], 1, 1, 2, 23, 6);
    expect_voxel(s.voxels[2], 2, 3, 3, 22, 5);
    expect_voxel(s.voxels[3], 2, 3, 4, 21, 4);

    // Hostile input: every truncated prefix and a few damaged fields fail cleanly.
    for (size_t n = 0; n < sink.size; ++n) {
        VxlFile f;
        EXPECT_FALSE(read_vxl(sink.data, n, f, error)) << n;
    }
    const size_t body_at = 802 + 28;
    // The flipped bytes sit in the file header, the second entry of the end table, the second byte
    // of the span data, and the tailer's first byte and its last bytes.
    for (size_t at : {size_t{20}, size_t{28}, body_at, body_at + columns * 4 + 4, body_at + columns * 8 + 1,
                      sink.size - 92, sink.size - 4}) {
        std::vector<uint8_t> bad(sink.data, sink.data + sink.size);
        // XOR with 0x5A always changes the byte.
        bad[at] ^= 0x5A;
        VxlFile f;
        EXPECT_FALSE(read_vxl(bad.data(), bad.size(), f, error)) << at;
    }
    sink_free(sink);
    free_section_body(body);
}

TEST(VxlFile, TablesOrColumnsSharingBytesAreRejected) {
    // A few bytes that several columns or sections point at would let a small
    // file make the reader walk and list voxels without end.
    TestGrid g(2, 1, 3);
    // Only column 0 is filled. Column 1 is empty, so its table entries are -1 until they are
    // rewritten below.
    g.set(0, 0, 0, 20, 1);
    SectionBody body{};
    encode_section_spans(whole(g), g.view(), body);
    VxlSectionHeader header;
    fill_section_header(header);
    const GridAxis axes[3] = {{2, 0, 1}, {1, 0, 1}, {3, 0, 1}};
    VxlSectionTailer tailer;
    fill_section_tailer(tailer, whole(g), axes, 1.0, 4);
    ByteSink sink;
    sink_init(sink);
    build_vxl_file(sink, Palette{}, header, body, tailer);
    const std::vector<uint8_t> good(sink.data, sink.data + sink.size);
    sink_free(sink);
    free_section_body(body);
    VxlFile file;
    std::string error;
    ASSERT_TRUE(read_vxl(good.data(), good.size(), file, error)) << error;

    // Column 1 (empty) made to point at column 0's bytes.
    const size_t body_at = 802 + 28;
    std::vector<uint8_t> shared_column = good;
    // With two columns the start table is at body_at and the end table at body_at + 8. Column 1's
    // start and end entries take column 0's values.
    std::memcpy(&shared_column[body_at + 4], &good[body_at], 4);
    std::memcpy(&shared_column[body_at + 12], &good[body_at + 8], 4);
    EXPECT_FALSE(read_vxl(shared_column.data(), shared_column.size(), file, error));
    EXPECT_NE(error.find("share"), std::string::npos) << error;

    // Two sections whose tailers name the same tables.
    std::vector<uint8_t> two(good.begin(), good.begin() + body_at);
    // Bytes 20 and 24 of the file header become 2, to go with the duplicated section header and
    // tailer appended below.
    two[20] = 2;
    two[24] = 2;
    two.insert(two.end(), good.begin() + 802, good.begin() + body_at); // second header
    two.insert(two.end(), good.begin() + body_at, good.end());        // body, first tailer
    // The copied tailer keeps the first one's table offsets, so both sections name the same bytes.
    two.insert(two.end(), good.end() - 92, good.end());               // second tailer
    EXPECT_FALSE(read_vxl(two.data(), two.size(), file, error));
    EXPECT_NE(error.find("share"), std::string::npos) << error;
}

TEST(VxlFile, HighQualityCellsEncodeThroughTheirResolvedIndices) {
    const int xs = 2, ys = 2, zs = 3;
    // AccumulationCell{} is an empty cell. Columns (0, 0) and (1, 1) get no samples, which is why
    // their start entries are -1.
    std::vector<AccumulationCell> cells(xs * ys * zs, AccumulationCell{});
    // The encoder's layout: rows of columns of cells.
    auto at = [&](int x, int y, int z) -> AccumulationCell& { return cells[(size_t(y) * xs + x) * zs + z]; };
    Palette palette{};
    palette.rgb[40][0] = 200;
    NormalsTable normals{};
    normals.vectors[0][0] = 1;
    normals.vectors[1][2] = 1;
    accumulate_sample(at(1, 0, 1), 200, 0, 0, 0, 0, 3);
    accumulate_sample(at(1, 0, 1), 100, 100, 100, 0, 0, 3); // pure red stays red: 150, 0, 0
    accumulate_sample(at(0, 1, 2), 0, 0, 0, 5, 0, 0);
    PaletteCache cache;
    reset_palette_cache(cache);
    SectionCells view{};
    view.voxel_super_buffer_p = cells.data();
    view.first_row = 0;
    view.palette = &palette;
    view.cache = &cache;
    view.normals = &normals;
    view.normals_palette_id = 2;
    SectionBody body{};
    // The box covers the whole 2 x 2 x 3 array, so column order y * 2 + x matches the layout of
    // the at lambda.
    encode_section_spans(SectionBox{{0, 0, 0}, {1, 1, 2}}, view, body);
    EXPECT_EQ(body.span_start[0], -1);
    EXPECT_EQ(body.span_start[3], -1);
    // Column 1 (x 1, y 0): the average (150, 0, 0) is 50 from entry 40 = (200, 0, 0)
    // and 150 from the black entries; column 2: black hits entry 16 exactly.
    EXPECT_EQ(data_of(body), (std::vector<uint8_t>{1, 1, 40, 1, 1, 1, 0, 0, 2, 1, 16, 0, 1}));
    free_section_body(body);
}

TEST(OutputNames, SectionFilesFollowTheDestination) {
    struct Case {
        const char* destination;
        int section;
        const char* kind;
        const char* expected;
    } cases[] = {
        {"C:\\units\\tank.vxl", 0, "vxl", "C:\\units\\tank.vxl"},
        {"C:\\units\\tank.vxl", 1, "vxl", "C:\\units\\tanktur.vxl"},
        {"C:\\units\\tank.vxl", 2, "vxl", "C:\\units\\tankbarl.vxl"},
        {"C:\\units\\tank.vxl", 0, "hva", "C:\\units\\tank.hva"},
        {"C:\\units\\tank.vxl", 1, "hva", "C:\\units\\tanktur.hva"},
        {"C:\\units\\tank.vxl", 2, "hva", "C:\\units\\tankbarl.hva"},
        {"C:\\my.units\\tank.vxl", 1, "vxl", "C:\\my.units\\tanktur.vxl"},
        {"/home/u/my.units/tank", 0, "vxl", "/home/u/my.units/tank.vxl"},
        {"/home/u/my.units/tank", 0, "hva", "/home/u/my.units/tank.hva"},
        {"/home/u/my.units/tank", 2, "hva", "/home/u/my.units/tankbarl.hva"},
        {"/u/tank.v", 0, "vxl", "/u/tank.v"},
        {"/u/tank.v", 0, "hva", "/u/tank.hva"}, // short extension replaced as a whole
        {"/u/tank.vxlx", 0, "hva", "/u/tank.hvax"},
        {"/u/tank.v", 1, "hva", "/u/tanktur.hva"},
    };
    // The cases show the rules. Sections 1 and 2 insert "tur" and "barl" before the extension, and
    // a dot in a folder name is not an extension. A name without an extension gets ".vxl" or
    // ".hva". For hva, the first three characters of the extension become "hva", while ".v" is
    // replaced whole.
    for (const Case& c : cases) {
        char out[kOutputNameSize];
        ASSERT_TRUE(section_file_name(c.destination, c.section, c.kind, out, sizeof out));
        EXPECT_STREQ(out, c.expected) << c.destination << " " << c.section << " " << c.kind;
    }
    char small[8];
    // Eight bytes cannot hold "/u/tankbarl.vxl", so the call returns false.
    EXPECT_FALSE(section_file_name("/u/tank.vxl", 2, "vxl", small, sizeof small));
}

TEST(HvaFile, StillModelIsEightyEightKnownBytes) {
    ByteSink sink;
    sink_init(sink);
    build_hva_file(sink, 1, 1);
    // The file starts with 16 zero bytes, then two little-endian 32-bit values of 1, then the
    // section name padded to 16 bytes, then 12 floats.
    std::vector<uint8_t> expected(16, 0);
    for (uint8_t b : {1, 0, 0, 0, 1, 0, 0, 0}) {
        expected.push_back(b);
    }
    const char name[16] = "section0";
    expected.insert(expected.end(), name, name + 16);
    // 1.0f as little-endian IEEE 754 bytes.
    const std::vector<uint8_t> one = {0x00, 0x00, 0x80, 0x3F};
    for (int i = 0; i < 12; ++i) {
        // Indices 0, 5 and 10 are the diagonal of a row-major 3 x 4 matrix: identity with zero
        // translation. That makes 16 + 8 + 16 + 48 = 88 bytes.
        const bool diagonal = i == 0 || i == 5 || i == 10;
        for (int k = 0; k < 4; ++k) {
            expected.push_back(diagonal ? one[k] : 0);
        }
    }
    ASSERT_EQ(sink.size, 88u);
    EXPECT_EQ(std::vector<uint8_t>(sink.data, sink.data + sink.size), expected);

    HvaFile file;
    std::string error;
    ASSERT_TRUE(read_hva(sink.data, sink.size, file, error)) << error;
    EXPECT_EQ(file.section_names, std::vector<std::string>{"section0"});
    // A file one byte short must fail.
    EXPECT_FALSE(read_hva(sink.data, 87, file, error));
    sink_free(sink);
}

class OutputFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named from the process id and the test name, so parallel processes and
        // tests never share it. It is removed first in case an earlier run left it behind.
        dir_ = fs::temp_directory_path() /
               ("voxel_out_" + std::to_string(getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts the entries directly inside the folder, which is how leftover temporaries are
    // spotted.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(OutputFolder, FilesAreReplacedWholeAndFailuresLeaveNothingBehind) {
    const std::string target = (dir_ / "tank.hva").string();
    // The old contents are longer than 88 bytes, so a size of exactly 88 afterwards shows the file
    // was replaced rather than overwritten in place.
    std::ofstream(target) << "old contents that are longer than the new file, which must not keep "
                             "any of them after the replacement has happened ............";
    ASSERT_TRUE(write_hva_file(target.c_str(), 1, 1));
    EXPECT_EQ(fs::file_size(target), 88u);
    EXPECT_EQ(entries(), 1u);

    // A folder that does not exist, and a target that is a folder.
    const std::string missing = (dir_ / "no such folder" / "tank.hva").string();
    EXPECT_FALSE(write_hva_file(missing.c_str(), 1, 1));
    fs::create_directories(dir_ / "taken.vxl");
    ByteSink sink;
    sink_init(sink);
    sink_u32(sink, 7);
    EXPECT_FALSE(write_file_replacing((dir_ / "taken.vxl").c_str(), sink));
    sink_free(sink);
    EXPECT_EQ(entries(), 2u); // tank.hva and the folder: no temporaries
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.vxl"));
}

// Runs a built tool with an argument vector; returns its exit code and stdout.
int run_tool(const std::vector<std::string>& args, std::string& out) {
    // The child's stdout goes to the pipe's write end, and the child closes its copy of the read
    // end.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    // argv points into the strings of args and ends with nullptr. posix_spawn uses argv[0] as the
    // path, with no PATH search.
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading. Otherwise read would never see end-of-file,
    // because the parent itself would still hold a writer.
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    // Reads until every copy of the write end is closed. If the spawn failed, no writer is left
    // and the loop ends at once.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Returns the exit code if the child exited normally, and -1 if a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OutputFolder, VxlinfoReportsWrittenFilesAndRejectsDamagedOnes) {
    const std::string tool = std::string(TOOLSET_BIN_DIR) + "/vxlinfo";
    if (!fs::exists(tool)) {
        GTEST_SKIP() << "vxlinfo not built";
    }
    TestGrid g(2, 2, 4);
    g.set(0, 0, 1, 30, 2);
    g.set(1, 1, 3, 31, 3);
    SectionBody body{};
    encode_section_spans(whole(g), g.view(), body);
    VxlSectionHeader header;
    fill_section_header(header);
    const GridAxis axes[3] = {{2, 0, 1}, {2, 0, 1}, {4, 0, 1}};
    VxlSectionTailer tailer;
    fill_section_tailer(tailer, whole(g), axes, 1.0, 4);
    const std::string vxl = (dir_ / "tank.vxl").string();
    const std::string hva = (dir_ / "tank.hva").string();
    ASSERT_TRUE(write_vxl_file(vxl.c_str(), ramp_palette(), header, body, tailer));
    ASSERT_TRUE(write_hva_file(hva.c_str(), 1, 1));
    // JSON has no NaN: non-finite bounds come out as null.
    fill_section_tailer(tailer, whole(g), axes, std::nan(""), 4);
    const std::string nan_vxl = (dir_ / "odd.vxl").string();
    ASSERT_TRUE(write_vxl_file(nan_vxl.c_str(), ramp_palette(), header, body, tailer));
    free_section_body(body);

    std::string out;
    // Exit code 0 when all three files are readable.
    EXPECT_EQ(run_tool({tool, "--json", vxl, hva, nan_vxl}, out), 0);
    EXPECT_NE(out.find("\"kind\": \"vxl\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"size\": [2, 2, 4]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"voxels\": 2}"), std::string::npos) << out;
    EXPECT_NE(out.find("\"sections\": [\"section0\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"min_bounds\": [null, null, null]"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;

    // Removing one byte makes vxlinfo exit 1, and an unknown option makes it exit 2.
    fs::resize_file(vxl, fs::file_size(vxl) - 1);
    out.clear();
    EXPECT_EQ(run_tool({tool, vxl}, out), 1);
    EXPECT_EQ(run_tool({tool, "--bogus"}, out), 2);
}

} // namespace
