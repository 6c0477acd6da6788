// The 3DS reader on small models written with the chunk writer.
#include <cmath>

#include "converter/import/tests/reader_test_support.h"
#include "converter/import/transforms.h"

namespace {

using namespace std::string_literals;

const char* const kCounts = " 7 vertices  3 triangles  4 meshes  2 materials  4 hierarchy entries ";

TEST(Reader3ds, LoadsMeshesMaterialsAndHierarchyWithTheirConsoleText) {
    ReaderScratch scratch;
    scratch.write("model.3ds", sample_model_bytes());
    LoadResult r;
    load_captured(scratch.path("model.3ds"), &r);
    ASSERT_TRUE(r.ok) << visible(r.console);
    const Model& m = r.model;

    EXPECT_EQ(r.console, kCounts + "red\0value above bounds!!! blue\0"s +
                             "box\0hidden\0tri\0lamp\0box\0tri\0x\0lamp\0"s + kCounts +
                             "\nPlease wait. Processing model. ");

    ASSERT_EQ(m.mesh_count, 4u);
    ASSERT_EQ(m.vertex_count, 7u); // the hidden object's vertices are not read
    ASSERT_EQ(m.triangle_count, 3u);
    ASSERT_EQ(m.material_count, 2u);
    ASSERT_EQ(m.hierarchy_count, 4u);
    EXPECT_EQ(m.ball_count, 0u);

    // Mesh ranges tile the arrays in file order; hidden and light objects are empty.
    const Mesh* box = &m.meshes[0];
    EXPECT_STREQ(box->name, "box");
    EXPECT_EQ(box->vertices, m.vertices);
    EXPECT_EQ(box->triangles, m.triangles);
    EXPECT_EQ(box->vertex_count, 4u);
    EXPECT_EQ(box->triangle_count, 2u);
    for (int i : {1, 3}) {
        EXPECT_EQ(m.meshes[i].vertex_count, 0u) << m.meshes[i].name;
        EXPECT_EQ(m.meshes[i].triangle_count, 0u) << m.meshes[i].name;
    }
    const Mesh* tri = &m.meshes[2];
    EXPECT_EQ(tri->vertices, m.vertices + 4);
    EXPECT_EQ(tri->triangles, m.triangles + 2);

    // Mapping replaces the planar default; an object without mapping keeps it,
    // computed from the raw position.
    EXPECT_EQ(m.vertices[2].u, 1.0);
    EXPECT_EQ(m.vertices[3].v, 1.0);
    EXPECT_DOUBLE_EQ(m.vertices[4].u, (0.5 * 1 - 0.9 * 2 - 0.4 * 3) * 0.01);
    EXPECT_DOUBLE_EQ(m.vertices[4].v, (0.8 * 3 + 0.4 * 1 + 0.1 * 2) * 0.01);
    EXPECT_EQ(m.vertices[6].z, 10.0);

    // Faces: corner links, material groups, smoothing. The vertices' triangle
    // lists serve the load only (joining and smoothing, whose results depend
    // on their order): none is left once it ends.
    const Triangle* t = m.triangles;
    EXPECT_EQ(t[1].corner_vertices[2], &m.vertices[3]);
    EXPECT_EQ(t[2].corner_vertices[0], &m.vertices[4]);
    for (uint32_t v = 0; v < m.vertex_count; ++v)
        EXPECT_EQ(m.vertices[v].triangles, nullptr) << v;
    EXPECT_EQ(t[0].material, nullptr); // "nowhere" names no material
    EXPECT_EQ(t[1].material, &m.materials[1]);
    EXPECT_EQ(t[0].smoothing_groups, 1u);
    EXPECT_EQ(t[1].smoothing_groups, 2u);
    EXPECT_EQ(t[2].smoothing_groups, 1u); // no smoothing chunk
    EXPECT_NE(t[2].normal_planes, nullptr);

    // Materials: the first colour of a block wins; bytes are 0..255 for
    // diffuse and 0..1 for specular; floats are scaled the other way.
    const Material& red = m.materials[0];
    EXPECT_STREQ(red.name, "red");
    EXPECT_EQ(red.diffuse[0], 200.0);
    EXPECT_EQ(red.diffuse[1], 100.0);
    EXPECT_EQ(red.diffuse[2], 50.0);
    EXPECT_DOUBLE_EQ(red.specular[0], 1.0 * 0.5);
    EXPECT_DOUBLE_EQ(red.specular[1], 128 / 255.0 * 0.5);
    EXPECT_EQ(red.specular[2], 0.0);
    EXPECT_EQ(red.glossiness, 1.0); // 150 clamped to 100
    EXPECT_EQ(red.maps, 0);
    const Material& blue = m.materials[1];
    EXPECT_NEAR(blue.diffuse[0], 51.0, 1e-4);
    EXPECT_NEAR(blue.diffuse[2], 255.0, 1e-4);
    EXPECT_DOUBLE_EQ(blue.bump_strength, 0.5); // 1 / 0.5, then / 4
    EXPECT_EQ(blue.texture_amount, 1.0);
    EXPECT_EQ(blue.normalmap_spannings_normalized, 1);

    // Hierarchy values -1, 0, 1, 0: parents none, 0, 1, 0.
    const HierarchyEntry* h = m.hierarchy;
    EXPECT_STREQ(h[2].name, "x");
    EXPECT_EQ(h[0].parent, nullptr);
    EXPECT_EQ(h[1].parent, &h[0]);
    EXPECT_EQ(h[2].parent, &h[1]);
    EXPECT_EQ(h[3].parent, &h[0]);
    EXPECT_EQ(h[0].parent_index, -1);
    EXPECT_EQ(h[3].parent_index, 0);
    EXPECT_EQ(box->hierarchy_entry, &h[0]);
    EXPECT_EQ(tri->hierarchy_entry, &h[1]);
    EXPECT_EQ(m.meshes[1].hierarchy_entry, nullptr);
    EXPECT_EQ(m.meshes[3].hierarchy_entry, &h[3]);
    EXPECT_EQ(h[0].pivot.x, 1.0);
    EXPECT_EQ(h[0].pivot.z, 3.0);
}

TEST(Reader3ds, SettingsChooseMaterialsAndTheOriginFromVisibleObjects) {
    {
        ReaderScratch scratch(std::map<std::string, std::string>{{"materials", "0"}});
        scratch.write("model.3ds", sample_model_bytes());
        LoadResult r;
        load_captured(scratch.path("model.3ds"), &r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.model.triangles[1].material, nullptr);
        EXPECT_EQ(r.model.material_count, 2u); // still read, only not assigned
    }
    {
        // Raw box of the visible objects: x 0..7, y 0..8, z 0..10; the hidden
        // object at 100 does not count.
        ReaderScratch scratch(std::map<std::string, std::string>{{"estimate_origin", "1"}});
        scratch.write("model.3ds", sample_model_bytes());
        LoadResult r;
        load_captured(scratch.path("model.3ds"), &r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.model.vertices[0].x, -3.5);
        EXPECT_EQ(r.model.vertices[0].y, -4.0);
        EXPECT_EQ(r.model.vertices[0].z, -5.0);
        EXPECT_EQ(r.model.hierarchy[0].pivot.x, 1 - 3.5);
        // Texture coordinates come from raw positions whatever the transform.
        EXPECT_DOUBLE_EQ(r.model.vertices[4].u, (0.5 * 1 - 0.9 * 2 - 0.4 * 3) * 0.01);
    }
}

// Percentage-bearing chunks inside one material block.
struct MaterialCase {
    const char* what;
    void (*chunks)(ChunkWriter&);
    double Material::*field;
    double want;
};

void put_float_percent_block(ChunkWriter& w, uint16_t id, float value) {
    begin_chunk(w, id);
    begin_chunk(w, kChunkPercentFloat);
    put_f32(w, value);
    end_chunk(w);
    end_chunk(w);
}

const MaterialCase kMaterialCases[] = {
    {"bump 0 gives 25", [](ChunkWriter& w) { put_percent_block(w, kChunkBumpMap, 0); },
     &Material::bump_strength, 25.0},
    {"float shininess", [](ChunkWriter& w) { put_float_percent_block(w, kChunkShininess, 25.0f); },
     &Material::glossiness, 0.25},
    {"texture amount", [](ChunkWriter& w) { put_percent_block(w, kChunkTextureMap, 40); },
     &Material::texture_amount, 0.4},
    {"gloss amount", [](ChunkWriter& w) { put_percent_block(w, kChunkShininessMap, 70); },
     &Material::gloss_amount, 0.7},
    // A block that does not start with its percentage keeps the field.
    {"shininess without percentage",
     [](ChunkWriter& w) {
         begin_chunk(w, kChunkShininess);
         begin_chunk(w, 0x1234);
         put_u32(w, 99);
         end_chunk(w);
         end_chunk(w);
     },
     &Material::glossiness, 0.5},
    {"empty bump block", [](ChunkWriter& w) { begin_chunk(w, kChunkBumpMap), end_chunk(w); },
     &Material::bump_strength, 1.0},
};

TEST(Reader3ds, PercentageChunksSetTheirMaterialFields) {
    ReaderScratch scratch;
    for (const MaterialCase& c : kMaterialCases) {
        SCOPED_TRACE(c.what);
        ChunkWriter w;
        begin_chunk(w, kChunkMain);
        begin_chunk(w, kChunkEditor);
        begin_chunk(w, kChunkMaterial);
        begin_chunk(w, kChunkMaterialName);
        put_name(w, "m");
        end_chunk(w);
        c.chunks(w);
        end_chunk(w);
        end_chunk(w);
        end_chunk(w);
        scratch.write("m.3ds", w.bytes);
        LoadResult r;
        load_captured(scratch.path("m.3ds"), &r);
        ASSERT_TRUE(r.ok) << visible(r.console);
        EXPECT_DOUBLE_EQ(r.model.materials[0].*c.field, c.want);
    }
}

TEST(Reader3ds, MissingAndEmptyFiles) {
    ReaderScratch scratch;
    {
        LoadResult r;
        r.model.mesh_count = 9;
        load_captured(scratch.path("absent.3ds"), &r);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.console, "3ds not found ");
        EXPECT_EQ(r.model.mesh_count, 0u);
        EXPECT_EQ(r.model.meshes, nullptr);
    }
    {
        scratch.write("empty.3ds", {});
        LoadResult r;
        load_captured(scratch.path("empty.3ds"), &r);
        EXPECT_TRUE(r.ok);
        const char* zero = " 0 vertices  0 triangles  0 meshes  0 materials  0 hierarchy entries ";
        EXPECT_EQ(r.console, std::string(zero) + zero + "\nPlease wait. Processing model. ");
        EXPECT_EQ(r.model.vertex_count, 0u);
    }
}

TEST(Reader3ds, NamesLongerThanAnyFixedBufferAreReadWhole) {
    ReaderScratch scratch;
    std::string name(1000, 'n');
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    begin_chunk(w, kChunkObject);
    put_name(w, name);
    end_chunk(w);
    end_chunk(w);
    begin_chunk(w, kChunkKeyframer);
    put_object_node(w, name, -1);
    end_chunk(w);
    end_chunk(w);
    scratch.write("long.3ds", w.bytes);
    LoadResult r;
    load_captured(scratch.path("long.3ds"), &r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.model.meshes[0].name, name);
    EXPECT_EQ(r.model.meshes[0].hierarchy_entry, &r.model.hierarchy[0]);
    EXPECT_NE(r.console.find(name + '\0' + name + '\0'), std::string::npos);
}

} // namespace

namespace {

// The bundled sample: five objects, the hull textured through its 8.3 upper
// case map name, and the turret and barrel nodes chained under the hull.
TEST(Reader3ds, SampleTankLoadsWithItsTextureAndTurretChain) {
    ReaderScratch scratch;
    LoadResult r;
    load_captured(std::string(TOOLSET_SOURCE_DIR) + "/samples/tank.3ds", &r);
    ASSERT_TRUE(r.ok) << visible(r.console);
    const Model& m = r.model;
    ASSERT_EQ(m.mesh_count, 5u);
    ASSERT_EQ(m.material_count, 4u);
    ASSERT_EQ(m.hierarchy_count, 5u);
    EXPECT_EQ(r.console.find("not found"), std::string::npos) << visible(r.console);
    EXPECT_EQ(m.materials[0].maps, kMapTexture);
    EXPECT_EQ(m.triangles[0].material, &m.materials[0]);
    const HierarchyEntry* turret = m.meshes[3].hierarchy_entry;
    const HierarchyEntry* barrel = m.meshes[4].hierarchy_entry;
    ASSERT_NE(turret, nullptr);
    ASSERT_NE(barrel, nullptr);
    EXPECT_STREQ(turret->name, "turret");
    EXPECT_EQ(barrel->parent, turret);
    EXPECT_EQ(turret->parent, m.meshes[0].hierarchy_entry);
    EXPECT_EQ(m.meshes[1].hierarchy_entry->parent, m.meshes[0].hierarchy_entry);
}

// Each mesh's box and radii are taken as its vertex chunk is read; they must
// be what the passes over the mesh's vertex range give, also for a mesh whose
// second vertex chunk makes its range start at the first chunk's vertices.
TEST(Reader3ds, MeshBoundsAreThoseOfThePassesOverEachMesh) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    auto object = [&](const std::string& name, const std::vector<std::vector<Point3f>>& chunks) {
        begin_chunk(w, kChunkObject);
        put_name(w, name);
        begin_chunk(w, kChunkTriMesh);
        for (const std::vector<Point3f>& points : chunks)
            put_vertices(w, points);
        end_chunk(w);
        end_chunk(w);
    };
    object("plain", {{{0, 0, 0}, {-0.0f, 3, 1}, {2, -1, 5}}});
    object("shorter second", {{{9, 9, 9}, {-4, 1, 0}, {1, 2, 3}}, {{0.5f, 0, 0}}});
    object("longer second", {{{7, 0, 0}}, {{1, 1, 1}, {-2, 0, 6}, {0, -8, 0}}});
    object("empty", {});
    object("last", {{{-1, -1, -1}, {3, 2, 1}}});
    end_chunk(w);
    end_chunk(w);

    for (const char* origin : {"0", "1"}) {
        ReaderScratch scratch({{"estimate_origin", origin}, {"flip_x", "1"}, {"swap_yz", "1"}, {"model_scaler", "2.5"}});
        scratch.write("bounds.3ds", w.bytes);
        LoadResult r;
        load_captured(scratch.path("bounds.3ds"), &r);
        ASSERT_TRUE(r.ok) << visible(r.console);
        Model& m = r.model;
        ASSERT_EQ(m.mesh_count, 5u);
        std::vector<Mesh> loaded(m.meshes, m.meshes + m.mesh_count);
        const double radius_squared = m.radius_squared;
        compute_model_bounds(&m);
        for (uint32_t i = 0; i < m.mesh_count; ++i) {
            EXPECT_EQ(std::memcmp(&loaded[i].centre, &m.meshes[i].centre, sizeof(Vec3)), 0) << m.meshes[i].name;
            EXPECT_EQ(std::memcmp(&loaded[i].radius_squared, &m.meshes[i].radius_squared, sizeof(double)), 0)
                << m.meshes[i].name;
        }
        EXPECT_EQ(radius_squared, m.radius_squared);
    }
}

} // namespace
