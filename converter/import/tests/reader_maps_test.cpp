// Map pictures of materials: extension replacement, case-insensitive names,
// pattern search, the texture cache, and maps that cannot be loaded.
#include "converter/import/tests/reader_test_support.h"
#include "tools/lib/picture_writer.h"

#include <jpeglib.h>

namespace {

using namespace std::string_literals;

void put_material(ChunkWriter& w, const std::string& name, uint16_t map_id, uint16_t percent,
                  const std::string& file) {
    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, name);
    end_chunk(w);
    put_map_block(w, map_id, percent, file);
    end_chunk(w);
}

// Pictures: tanktex.bmp (lower case on disk, named TANKTEX.GIF in the model)
// and wood_planks.tga (reached by the pattern WOOD*.tga).
struct MapFixture {
    ReaderScratch scratch;
    std::string model_path;
    explicit MapFixture(const std::string& textures = "1")
        : scratch(std::map<std::string, std::string>{{"textures", textures}}) {
        // The model sits in a folder with a dot in its name.
        std::filesystem::create_directory(scratch.path("my.models"));
        scratch.write("my.models/tanktex.bmp",
                      bmp_24(2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}));
        scratch.write("my.models/wood_planks.tga", tga_24(1, 1, {{10, 20, 30}}));
        ChunkWriter w;
        begin_chunk(w, kChunkMain);
        begin_chunk(w, kChunkEditor);
        put_material(w, "skin", kChunkTextureMap, 80, "TANKTEX.GIF");
        put_material(w, "skin2", kChunkTextureMap, 100, "TANKTEX.GIF");
        put_material(w, "bumpy", kChunkBumpMap, 0, "TANKTEX.GIF");
        put_material(w, "wood", kChunkTextureMap, 100, "WOOD.BMP");
        put_material(w, "gone", kChunkSpecularMap, 30, "NOPE.BMP");
        put_material(w, "shiny", kChunkShininessMap, 100, "TANKTEX.GIF");
        put_material(w, "noext", kChunkTextureMap, 100, "NOEXT");
        end_chunk(w);
        end_chunk(w);
        model_path = scratch.path("my.models/model.3ds");
        scratch.write("my.models/model.3ds", w.bytes);
    }
};

TEST(ReaderMaps, PicturesAreFoundByExtensionCaseAndPatternAndShared) {
    MapFixture f;
    LoadResult r;
    load_captured(f.model_path, &r);
    ASSERT_TRUE(r.ok);
    const Material* m = r.model.materials;

    const std::string not_found = "BMP not found TGA not found ";
    EXPECT_NE(r.console.find("skin\0TANKTEX.GIF\0skin2\0TANKTEX.GIF\0bumpy\0TANKTEX.GIF\0wood\0WOOD.BMP\0"s +
                             not_found + "gone\0NOPE.BMP\0"s + not_found +
                             "shiny\0TANKTEX.GIF\0noext\0NOEXT\0"s),
              std::string::npos)
        << visible(r.console);

    // TANKTEX.GIF -> TANKTEX.bmp -> tanktex.bmp; bottom row first, blue first.
    ASSERT_EQ(m[0].maps, kMapTexture);
    ASSERT_NE(m[0].texture_map, nullptr);
    EXPECT_EQ(m[0].texture_map->width, 2);
    EXPECT_EQ(m[0].texture_map->pixels[0], 255); // bottom-left is blue
    EXPECT_EQ(m[0].texture_map->pixels[2], 0);
    EXPECT_DOUBLE_EQ(m[0].texture_amount, 0.8);
    // Same file, same kind: one record. Same file as a bump map: its own record.
    EXPECT_EQ(m[1].texture_map, m[0].texture_map);
    EXPECT_EQ(m[2].maps, kMapBump);
    ASSERT_NE(m[2].bump_map, nullptr);
    EXPECT_EQ(m[2].bump_map->width, 2);
    EXPECT_EQ(m[2].bump_strength, 25.0);
    // Pattern search: WOOD*.bmp finds nothing, WOOD*.tga finds wood_planks.tga.
    ASSERT_EQ(m[3].maps, kMapTexture);
    EXPECT_EQ(m[3].texture_map->pixels[2], 10);
    // A picture that is not there: no bit, the amount is still read.
    EXPECT_EQ(m[4].maps, 0);
    EXPECT_EQ(m[4].specular_map, nullptr);
    EXPECT_DOUBLE_EQ(m[4].specular_amount, 0.3);
    ASSERT_EQ(m[5].maps, kMapShininess);
    EXPECT_EQ(m[5].gloss_map->width, 2);
    // No extension in the map's own name (the folder's dot does not count).
    EXPECT_EQ(m[6].maps, 0);

    // One cache entry per distinct (name, kind), newest first.
    int entries = 0;
    for (TextureCacheEntry* e = r.cache.head; e; e = e->next)
        ++entries;
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(r.cache.head->kind, kMapShininess);
    EXPECT_STREQ(r.cache.head->name, "TANKTEX.GIF");
}

TEST(ReaderMaps, TexturesOffReadsNamesButLoadsNothing) {
    MapFixture f("0");
    LoadResult r;
    load_captured(f.model_path, &r);
    ASSERT_TRUE(r.ok);
    for (uint32_t i = 0; i < r.model.material_count; ++i)
        EXPECT_EQ(r.model.materials[i].maps, 0);
    EXPECT_EQ(r.cache.head, nullptr);
    EXPECT_EQ(r.console.find("not found"), std::string::npos);
    EXPECT_NE(r.console.find("WOOD.BMP\0"s), std::string::npos);
}

} // namespace

namespace {

// One material with one map block naming map_name; the pictures around it.
struct DecoderCase {
    const char* name;
    uint16_t map_block;
    const char* map_name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string console; // from the map name's zero byte to the end of the map's texts
    int texel;           // red of the first texel (kind 1), the first grey (kind 8); -1: no map
};

// A CMYK JPEG as Adobe's writers make it (APP14 block, inks stored inverted:
// 255 is no ink), full resolution in every plane, from red, green, blue.
std::vector<uint8_t> jpeg_cmyk(int width, int height, const std::vector<Rgb>& top_down) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& p = top_down[size_t(y) * width + x];
            // Inverted inks: cyan lets red through, and so on; no black.
            row[4 * x] = p.r, row[4 * x + 1] = p.g, row[4 * x + 2] = p.b, row[4 * x + 3] = 255;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

std::vector<uint8_t> one_map_model(uint16_t map_block, const std::string& map_name) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    put_material(w, "m", map_block, 100, map_name);
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

} // namespace

// Where the readers end without a picture, the decoder reads the map's own
// file first, then the files the readers turned down for their format; a
// file it cannot read either leaves the map out as before.
TEST(ReaderMaps, DecoderReadsWhatTheReadersTurnDown) {
    const std::vector<Rgb> red(4, Rgb{210, 0, 0}), blue(4, Rgb{0, 0, 220}), green(4, Rgb{0, 230, 0});
    const std::vector<Rgb> grey(4, Rgb{10, 20, 31});
    const std::string junk = "not a picture at all";
    const std::vector<uint8_t> cut_jpeg = jpeg_rgb(2, 2, red, 90);
    const std::vector<uint8_t> short_bmp = bmp_24(2, 2, red);
    const DecoderCase cases[] = {
        {"own name before a turned-down file",
         kChunkTextureMap,
         "LOGO.PNG",
         {{"logo.png", png_rgb(2, 2, red)}, {"logo.tga", tga_24_rle(2, 2, blue, false)}},
         "\0BMP not found unknown TGA format unknown TGA format read logo.png as PNG "s,
         210},
        {"a turned-down file when the own name is missing",
         kChunkTextureMap,
         "SKIN.GIF",
         {{"skin.bmp", bmp_8(2, 2, green)}},
         "\0unknown BMP format TGA not found unknown BMP format read skin.bmp as BMP "s,
         0},
        {"a name without an extension",
         kChunkTextureMap,
         "PLAIN",
         {{"plain", png_rgb(2, 2, blue)}},
         "\0read plain as PNG "s,
         0},
        {"a shininess map: the grey map of the decoded picture",
         kChunkShininessMap,
         "GLOSS.JPG",
         {{"gloss.jpg", png_rgb(2, 2, grey)}}, // named by its contents
         "\0BMP not found TGA not found read gloss.jpg as PNG "s,
         20},
        {"nothing the decoder reads: said once, after the readers' texts",
         kChunkTextureMap,
         "BROKEN.JPG",
         {{"broken.jpg", std::vector<uint8_t>(junk.begin(), junk.end())}},
         "\0BMP not found TGA not found could not read broken.jpg: no BMP, TGA, JPEG or PNG picture "
         "(unknown image type) "s,
         -1},
        {"a JPEG the library cannot decode says why",
         kChunkTextureMap,
         "CUT.JPG",
         {{"cut.jpg", std::vector<uint8_t>(cut_jpeg.begin(), cut_jpeg.begin() + 30)}},
         "\0BMP not found TGA not found could not read cut.jpg as JPEG: "s,
         -1},
        {"a CMYK JPEG is read",
         kChunkTextureMap,
         "INK.JPG",
         {{"ink.jpg", jpeg_cmyk(2, 2, red)}},
         "\0BMP not found TGA not found read ink.jpg as JPEG "s,
         210},
        {"a picture cut short is refused once, by the reader that read it",
         kChunkTextureMap,
         "SHORT.BMP",
         {{"short.bmp", std::vector<uint8_t>(short_bmp.begin(), short_bmp.end() - 7)}},
         "\0short.bmp is cut short (63 of 68 bytes) TGA not found "s,
         -1},
    };
    for (const DecoderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderScratch scratch;
        for (const auto& [file, bytes] : c.files)
            scratch.write(file, bytes);
        scratch.write("model.3ds", one_map_model(c.map_block, c.map_name));
        LoadResult r;
        load_captured(scratch.path("model.3ds"), &r);
        ASSERT_TRUE(r.ok);
        const std::string texts = c.map_name + c.console;
        const size_t at = r.console.find(texts);
        ASSERT_NE(at, std::string::npos) << visible(r.console);
        // The outcome is said once.
        for (const char* outcome : {"read ", "cut short"}) {
            const size_t first = r.console.find(outcome);
            EXPECT_EQ(r.console.find(outcome, first + 1), std::string::npos) << visible(r.console);
        }
        const Material& m = r.model.materials[0];
        if (c.texel < 0) {
            EXPECT_EQ(m.maps, 0);
            EXPECT_EQ(r.cache.head, nullptr);
        } else if (c.map_block == kChunkShininessMap) {
            ASSERT_EQ(m.maps, kMapShininess);
            EXPECT_EQ(m.gloss_map->pixels[0], c.texel);
        } else {
            ASSERT_EQ(m.maps, kMapTexture);
            EXPECT_EQ(m.texture_map->pixels[2], c.texel);
            ASSERT_NE(r.cache.head, nullptr);
            EXPECT_STREQ(r.cache.head->name, c.map_name);
        }
    }
}
