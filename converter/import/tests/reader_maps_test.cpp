// Map pictures of materials: extension replacement, case-insensitive names,
// pattern search, the texture cache, and maps that cannot be loaded.
#include "converter/import/tests/reader_test_support.h"
#include "tools/lib/picture_writer.h"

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
