// Normals table and colour palette: reading their files, the nearest-entry
// searches and the accumulation cells of high-quality mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "converter/driver/settings.h"
#include "converter/import/model.h"
#include "converter/voxel/colour_palette.h"
#include "converter/voxel/normals_palette.h"
#include "converter/voxel/vxl_writer.h"

namespace {

namespace fs = std::filesystem;

struct MemoryFile {
    FILE* file;
    explicit MemoryFile(const std::string& text) {
        file = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    ~MemoryFile() { std::fclose(file); }
};

std::unique_ptr<NormalsTable> table_from(const std::string& text, int* count = nullptr) {
    auto table = std::make_unique<NormalsTable>();
    MemoryFile f(text);
    const int n = read_normals_numbers(f.file, *table);
    if (count != nullptr) {
        *count = n;
    }
    return table;
}

// Points program_dir (where the data files open) and the settings file at a scratch folder.
class BesideProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = program_dir;
        saved_ini_ = ini_path;
        dir_ = fs::temp_directory_path() / ("voxel_beside_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        const std::string d = dir_.string() + "/";
        std::snprintf(program_dir, sizeof program_dir, "%s", d.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%sBRICKCAST FE.ini", d.c_str());
    }
    void TearDown() override {
        std::snprintf(program_dir, sizeof program_dir, "%s", saved_.c_str());
        std::snprintf(ini_path, sizeof ini_path, "%s", saved_ini_.c_str());
        fs::remove_all(dir_);
    }
    void put(const char* name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    fs::path dir_;
    std::string saved_;
    std::string saved_ini_;
};

TEST(NormalsFile, LayoutDoesNotMatterOnlyTheNumberOrder) {
    const auto per_line = table_from("1 0 0\n0 1 0\r\n\n0 0 -1\n");
    const auto one_line = table_from("1,0,0,0,1,0,0,0,-1");
    const auto mixed = table_from("  1\t0 ,0,\n0 ,1 0 0\t\t0 -1");
    EXPECT_EQ(std::memcmp(per_line.get(), one_line.get(), sizeof(NormalsTable)), 0);
    EXPECT_EQ(std::memcmp(per_line.get(), mixed.get(), sizeof(NormalsTable)), 0);
    EXPECT_EQ(per_line->vectors[2][2], -1.0);
}

TEST(NormalsFile, ShortAndLongFilesStayInsideTheTable) {
    int count = 0;
    const auto short_table = table_from("0.5 0.25 abc 7x", &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(short_table->vectors[0][0], 0.5);
    EXPECT_EQ(short_table->vectors[0][2], 0.0); // no numeric prefix reads as 0
    EXPECT_EQ(short_table->vectors[1][0], 7.0); // leading numeric prefix
    EXPECT_EQ(short_table->vectors[1][1], 0.0); // not in the file: zero

    std::string many;
    for (int i = 0; i < 800; ++i) {
        many += std::to_string(i) + "\n";
    }
    const auto long_table = table_from(many, &count);
    EXPECT_EQ(count, 800);
    EXPECT_EQ(long_table->vectors[255][2], 767.0);

    // A token longer than a line read keeps its numeric prefix.
    const auto wide = table_from("2." + std::string(400, '5') + " 3");
    EXPECT_NEAR(wide->vectors[0][0], 2.5555, 1e-4);
    EXPECT_EQ(wide->vectors[0][1], 3.0);
}

TEST(NormalsFile, ShippedTablesMapEveryVectorToItself) {
    for (uint8_t id : {kNormalsPaletteTs, kNormalsPaletteRa2}) {
        const fs::path path = fs::path(TOOLSET_SOURCE_DIR) / "converter/data" / normals_file_name(id);
        FILE* f = std::fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr) << path;
        auto table = std::make_unique<NormalsTable>();
        const int count = read_normals_numbers(f, *table);
        std::fclose(f);
        const int vectors = normals_search_count(id);
        EXPECT_EQ(count, vectors * 3);
        // RA2 entries 240..243 repeat one vector; the first of them wins.
        for (int i = 0; i < vectors; ++i) {
            const double* v = table->vectors[i];
            const int expected = (id == kNormalsPaletteRa2 && i > 240) ? 240 : i;
            EXPECT_EQ(nearest_normal_index(v[0], v[1], v[2], *table, id), expected) << i;
            EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0, 1e-6);
        }
    }
}

TEST(NormalsSearch, NearestIndexCases) {
    // Entries 0..35 searched for TS, 0..243 for RA2 (and any other id is TS).
    const auto table = table_from("1 0 0  0 1 0  1 0 0  0 0 1");
    const auto wide = std::make_unique<NormalsTable>(*table);
    wide->vectors[100][0] = -1.0; // only RA2 searches this far
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, z;
        uint8_t id;
        int expected;
    } cases[] = {
        {1, 0, 0, 2, 0},     // exact hit; index 2 repeats it and loses
        {0.5, 0.5, 0, 2, 0}, // halfway between 0 and 1: lower index
        {0, 0.9, 0.1, 2, 1}, // plain nearest
        {0, 0, 0, 2, 4},     // entries past the file are zero vectors
        {-1, 0, 0, 4, 100},  // RA2 reaches index 100
        {-1, 0, 0, 2, 4},    // TS does not: the first zero vector is nearest
        {-1, 0, 0, 7, 4},    // unknown id searches like TS
        {11, 0, 0, 2, 255},  // squared distance 100 or more everywhere
        {nan, 0, 0, 4, 255}, // no comparison succeeds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_normal_index(c.x, c.y, c.z, *wide, c.id), c.expected)
            << c.x << " " << c.y << " " << c.z << " id " << int(c.id);
    }
}

TEST_F(BesideProgram, DataFilesAndSettingsReadSafelyWhenMissingOrShort) {
    auto table = std::make_unique<NormalsTable>();
    std::memset(table.get(), 0x7F, sizeof(NormalsTable));
    EXPECT_FALSE(load_normals_table(*table, kNormalsPaletteTs));
    EXPECT_EQ(table->vectors[0][0], 0.0);
    EXPECT_EQ(table->vectors[255][2], 0.0);

    put("ra2_normals.txt", "0 0 1\n");
    EXPECT_TRUE(load_normals_table(*table, kNormalsPaletteRa2));
    EXPECT_EQ(table->vectors[0][2], 1.0);
    EXPECT_EQ(table->vectors[1][2], 0.0);

    Palette palette;
    std::memset(&palette, 0x55, sizeof palette);
    EXPECT_FALSE(read_palette(palette));
    EXPECT_EQ(palette.rgb[0][0], 0);
    EXPECT_EQ(palette.rgb[255][2], 0);

    EXPECT_EQ(read_normals_palette_id(), kNormalsPaletteRa2); // no settings file
    char name[kOutputNameSize];
    EXPECT_FALSE(destination_file_name(1, "vxl", name, sizeof name));
    put("BRICKCAST FE.ini", "[Settings]\nnormals_palette_id=2\ndestination=/u/tank.vxl\n");
    EXPECT_EQ(read_normals_palette_id(), kNormalsPaletteTs);
    ASSERT_TRUE(destination_file_name(1, "hva", name, sizeof name));
    EXPECT_STREQ(name, "/u/tanktur.hva");

    put("palette.pal", std::string("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(read_palette(palette));
    EXPECT_EQ(palette.rgb[1][0], 4);
    EXPECT_EQ(palette.rgb[1][1], 0);
    EXPECT_EQ(palette.rgb[255][2], 0);
}

// A palette whose searchable entries are far from the test colours unless set.
Palette far_palette() {
    Palette p;
    for (auto& e : p.rgb) {
        e[0] = 255;
        e[1] = 0;
        e[2] = 255;
    }
    return p;
}

TEST(ColourSearch, NearestEntryCases) {
    Palette p = far_palette();
    auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        p.rgb[i][0] = r;
        p.rgb[i][1] = g;
        p.rgb[i][2] = b;
    };
    set(20, 100, 150, 200);
    set(5, 10, 20, 30);  // outside the searched range
    set(17, 12, 20, 30); // nearest searchable to entry 5's colour
    set(30, 60, 60, 60);
    set(40, 40, 40, 40);
    set(210, 50, 50, 50); // exact but never chosen
    set(199, 1, 254, 1);  // last searched entry
    set(200, 0, 255, 0);  // first entry after the searched range
    struct Case {
        double r, g, b;
        int expected;
    } cases[] = {
        {100.4, 149.6, 200.2, 20}, // rounds first, then exact
        {10, 20, 30, 17},
        {50, 50, 50, 30}, // 30 and 40 both at distance 10: lower index
        {0, 255, 0, 199},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_palette_index(c.r, c.g, c.b, p), c.expected) << c.r;
    }
}

// Channels round as trunc(x + 0.5), pinned to +-1000000 (NaN to the low
// pin); the range check and the lookup that notes it agree.
TEST(ColourSearch, ChannelsRoundTowardZeroAndPinFarValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double red;
        bool in_range;
    } cases[] = {
        {-0.5, true}, {-1.4, true}, {-1.6, false}, {255.49, true}, {255.5, false},
        {nan, false}, {999999.4, false}, {1e7, false}, {-1e7, false},
    };
    Palette p = far_palette();
    p.rgb[16][0] = 0;
    p.rgb[17][0] = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.red);
        EXPECT_EQ(palette_key_in_range(c.red, 10, 10), c.in_range);
        PaletteCache plain, noting;
        reset_palette_cache(plain);
        reset_palette_cache(noting);
        uint8_t out_of_range = 0;
        EXPECT_EQ(cached_palette_index(c.red, 10, 10, p, noting, out_of_range),
                  cached_palette_index(c.red, 10, 10, p, plain));
        EXPECT_EQ(out_of_range, c.in_range ? 0 : 1);
    }
    // Channels so far off that no entry comes within 65535 leave the first
    // searched entry; near ones round before the search (63 is nearer 0
    // than 128, 65 nearer 128).
    EXPECT_EQ(nearest_palette_index(999999.7, 0, 255, p), 16);
    EXPECT_EQ(nearest_palette_index(2e6, 0, 255, p), 16);
    EXPECT_EQ(nearest_palette_index(-999999.7, 0, 255, p), 16);
    EXPECT_EQ(nearest_palette_index(nan, 0, 255, p), 16);
    EXPECT_EQ(nearest_palette_index(63.4, 0, 255, p), 16);
    EXPECT_EQ(nearest_palette_index(64.6, 0, 255, p), 17);
}

TEST(ColourSearch, CacheAnswersARepeatedRoundedColourWithoutSearching) {
    Palette p = far_palette();
    p.rgb[50][0] = p.rgb[50][1] = p.rgb[50][2] = 10;
    PaletteCache cache;
    reset_palette_cache(cache);
    EXPECT_EQ(cache.previous_color_index, 255);
    EXPECT_EQ(cached_palette_index(10.2, 10.2, 10.2, p, cache), 50);
    // Entry 16 now matches exactly; a search would pick it, the cache does not.
    p.rgb[16][0] = p.rgb[16][1] = p.rgb[16][2] = 10;
    EXPECT_EQ(cached_palette_index(9.8, 9.8, 9.8, p, cache), 50);
    EXPECT_EQ(cached_palette_index(10.6, 9.8, 9.8, p, cache), 16); // (11,10,10): searched
    // Rounded colours are compared in 8 bits: 267 meets the cached 11.
    EXPECT_EQ(cached_palette_index(267.0, 10.0, 10.0, p, cache), 16);
}

TEST(ColourSearch, TextureCoordinatesWrapIntoTheUnitSquare) {
    EXPECT_DOUBLE_EQ(wrap_texture_coordinate(2.25), 0.25);
    EXPECT_DOUBLE_EQ(wrap_texture_coordinate(-0.25), 0.75);
    EXPECT_DOUBLE_EQ(wrap_texture_coordinate(-3.5), 0.5);

    static double seen_t, seen_s;
    auto sampler = [](TextureImage*, double t, double s) {
        seen_t = t;
        seen_s = s;
        return Vec3{1, 2, 3};
    };
    TextureImage image{};
    Material material{};
    material.diffuse[0] = 9;
    material.texture_map = &image;
    EXPECT_EQ(plain_colour(material, 2.25, -0.25, sampler).x, 9.0); // no texture bit
    material.maps = kMapTexture;
    const Vec3 c = plain_colour(material, 2.25, -0.25, sampler);
    EXPECT_EQ(c.z, 3.0);
    EXPECT_DOUBLE_EQ(seen_t, 0.25);
    EXPECT_DOUBLE_EQ(seen_s, 0.75);
}

TEST(AccumulationCell, PureRedSampleKeepsTheCellRedInEitherOrder) {
    AccumulationCell red_first{};
    accumulate_sample(red_first, 200, 0, 0, 0, 0, 1);
    accumulate_sample(red_first, 100, 100, 100, 0, 0, 1);
    AccumulationCell grey_first{};
    accumulate_sample(grey_first, 100, 100, 100, 0, 0, 1);
    accumulate_sample(grey_first, 200, 0, 0, 0, 0, 1);
    for (const AccumulationCell& c : {red_first, grey_first}) {
        EXPECT_EQ(c.red, 300.0f);
        EXPECT_EQ(c.green, 0.0f);
        EXPECT_EQ(c.blue, 0.0f);
        EXPECT_EQ(c.normal_z, 2.0f);
        EXPECT_EQ(c.count, 2);
    }
    AccumulationCell plain{};
    accumulate_sample(plain, 0, 0, 0, 1, 0, 0); // black is not a marker
    accumulate_sample(plain, 10, 20, 30, 1, 0, 0);
    EXPECT_EQ(plain.green, 20.0f);

    AccumulationCell busy{};
    busy.count = 65535;
    accumulate_sample(busy, 10, 10, 10, 0, 0, 1);
    EXPECT_EQ(busy.count, 65536u); // more than 16 bits hold
    EXPECT_EQ(busy.red, 10.0f);
    AccumulationCell full{};
    full.count = 0xFFFFFFFFu;
    accumulate_sample(full, 10, 10, 10, 0, 0, 1);
    EXPECT_EQ(full.count, 0xFFFFFFFFu); // never wraps to an empty cell
    EXPECT_EQ(full.red, 0.0f);
}

TEST(AccumulationCell, ResolvesToAverageColourAndNormalisedNormal) {
    Palette p = far_palette();
    p.rgb[60][0] = 150;
    p.rgb[60][1] = 0;
    p.rgb[60][2] = 0;
    std::string units = "1 0 0  0 0 1";
    for (int i = 2; i < 36; ++i) {
        units += "  0 1 0";
    }
    const auto normals = table_from(units);
    PaletteCache cache;
    reset_palette_cache(cache);

    AccumulationCell cell{300, 0, 0, 0, 0, 2, 2};
    ResolvedVoxel v = resolve_cell(cell, p, cache, *normals, 2);
    EXPECT_EQ(v.colour_index, 60);
    EXPECT_EQ(v.normal_index, 1);

    // Normal sums that cancel stay the zero vector: every unit entry is at
    // distance 1, so the first searched entry wins.
    AccumulationCell cancelled{300, 0, 0, 1, 0, -1, 2};
    v = resolve_cell(cancelled, p, cache, *normals, 2);
    EXPECT_EQ(v.normal_index, 0);
    EXPECT_EQ(v.colour_index, 60);
}

} // namespace
