// Damaged files: the reader rejects them with one console text, keeps zero
// counts and reads nothing outside the file.
#include "converter/import/tests/reader_test_support.h"

namespace {

void expect_rejected(const LoadResult& r, const std::string& reason) {
    EXPECT_FALSE(r.ok);
    const std::string text = "\n3ds file damaged: " + reason + " ";
    EXPECT_TRUE(r.console.size() >= text.size() &&
                r.console.compare(r.console.size() - text.size(), text.size(), text) == 0)
        << visible(r.console);
    const Model& m = r.model;
    EXPECT_EQ(m.mesh_count + m.vertex_count + m.triangle_count + m.material_count + m.hierarchy_count, 0u);
    EXPECT_EQ(m.meshes, nullptr);
    EXPECT_EQ(m.triangles, nullptr);
    EXPECT_EQ(r.cache.head, nullptr);
}

// Every prefix of a valid file: each chunk length then runs past the file.
TEST(ReaderDamage, EveryTruncatedPrefixIsRejectedCleanly) {
    ReaderScratch scratch;
    const std::vector<uint8_t> whole = sample_model_bytes();
    for (size_t size = 1; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        scratch.write("cut.3ds", std::vector<uint8_t>(whole.begin(), whole.begin() + long(size)));
        LoadResult r;
        load_captured(scratch.path("cut.3ds"), &r);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.console.find("\n3ds file damaged: "), std::string::npos) << visible(r.console);
        EXPECT_EQ(r.model.meshes, nullptr);
        if (HasFailure()) break;
    }
}

// An editor block holding one object with a 3-vertex triangle mesh; body adds
// the chunks after the vertices.
std::vector<uint8_t> object_file(void (*body)(ChunkWriter&)) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    begin_chunk(w, kChunkObject);
    put_name(w, "o");
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    body(w);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

std::vector<uint8_t> raw_file(void (*body)(ChunkWriter&)) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    body(w);
    end_chunk(w);
    return w.bytes;
}

struct DamageCase {
    const char* reason;
    std::vector<uint8_t> bytes;
};

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> cases = {
        {"vertex index out of range", object_file([](ChunkWriter& w) {
             begin_faces(w, {{0, 1, 3}});
             end_chunk(w);
         })},
        {"face index out of range", object_file([](ChunkWriter& w) {
             begin_faces(w, {{0, 1, 2}});
             put_face_material(w, "m", {1});
             end_chunk(w);
         })},
        {"more texture coordinates than vertices", object_file([](ChunkWriter& w) {
             put_mapping(w, {0, 0, 0, 0, 0, 0, 0, 0});
         })},
        {"chunk data runs past its end", object_file([](ChunkWriter& w) {
             begin_faces(w, {{0, 1, 2}});
             put_smoothing(w, {}); // one group needed, none there
             end_chunk(w);
         })},
        // A material group whose tail holds more vertices: the first pass
        // skips the group whole, the second would find room for none of them.
        {"chunk lengths do not match their contents", object_file([](ChunkWriter& w) {
             begin_faces(w, {{0, 1, 2}});
             begin_chunk(w, kChunkFaceMaterial);
             put_name(w, "m");
             put_u16(w, 0);
             put_vertices(w, {{5, 5, 5}});
             end_chunk(w);
             end_chunk(w);
         })},
        {"object data outside an object", raw_file([](ChunkWriter& w) {
             put_vertices(w, {{1, 2, 3}});
         })},
        {"material data outside a material",
         raw_file([](ChunkWriter& w) { put_colour_block(w, kChunkDiffuse, 1, 2, 3); })},
        {"keyframer data outside a node", raw_file([](ChunkWriter& w) {
             begin_chunk(w, kChunkPivot);
             put_f32(w, 1), put_f32(w, 2), put_f32(w, 3);
             end_chunk(w);
         })},
        {"name runs past its chunk", raw_file([](ChunkWriter& w) {
             begin_chunk(w, kChunkObject);
             put_u8(w, 'a');
             end_chunk(w);
             put_name(w, "b"); // a zero byte after the chunk must not end its name
         })},
        {"chunks nested too deeply", raw_file([](ChunkWriter& w) {
             for (int i = 0; i < 100; ++i)
                 begin_chunk(w, kChunkEditor);
             put_vertices(w, {{1, 2, 3}});
             for (int i = 0; i < 100; ++i)
                 end_chunk(w);
         })},
    };
    // Vertex count claiming more data than the chunk holds.
    std::vector<uint8_t> short_vertices = object_file([](ChunkWriter&) {});
    short_vertices[6 + 6 + 6 + 2 + 6 + 6] = 4; // after main, editor, object + "o", trimesh, vertex headers
    cases.push_back({"chunk data runs past its end", short_vertices});
    // A zero length would make the walk stand still.
    std::vector<uint8_t> zero_length = raw_file([](ChunkWriter& w) { begin_chunk(w, 0x1234), end_chunk(w); });
    zero_length[8] = 0;
    cases.push_back({"chunk length too small", zero_length});
    // A sub-chunk longer than its parent.
    std::vector<uint8_t> overlong = raw_file([](ChunkWriter& w) {
        begin_chunk(w, kChunkEditor);
        begin_chunk(w, 0x1234);
        end_chunk(w);
        end_chunk(w);
        put_u32(w, 0); // bytes after the editor block that the child claims
    });
    overlong[14] = 10;
    cases.push_back({"chunk runs past its end", overlong});
    // Stray bytes too few for a header.
    cases.push_back({"truncated chunk header", raw_file([](ChunkWriter& w) { put_u16(w, 7); })});
    return cases;
}

TEST(ReaderDamage, BrokenLimitsAreNamedInTheRejection) {
    ReaderScratch scratch;
    for (const DamageCase& c : damage_cases()) {
        SCOPED_TRACE(c.reason);
        scratch.write("bad.3ds", c.bytes);
        LoadResult r;
        load_captured(scratch.path("bad.3ds"), &r);
        expect_rejected(r, c.reason);
    }
}

} // namespace
