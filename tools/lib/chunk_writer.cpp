/*
 * Builds 3DS chunk trees in a byte vector. begin_chunk records where a chunk starts and writes a
 * zero length, the put_ helpers append little-endian data, and end_chunk closes the innermost open
 * chunk by patching that length, so begin and end calls must pair up like brackets. The block
 * helpers write whole chunks or nested chunk pairs with these primitives, except begin_faces,
 * which leaves its chunk open for the caller. write_file_whole stores a finished vector on disk.
 */
#include "tools/lib/chunk_writer.h"

#include <cassert>
#include <cstdio>
#include <cstring>

// The offset pushed is where the id starts, so the length later measured from it includes the
// 6-byte header.
void begin_chunk(ChunkWriter& w, uint16_t id) {
    w.open.push_back(w.bytes.size());
    put_u16(w, id);
    put_u32(w, 0); // patched by end_chunk
}

void end_chunk(ChunkWriter& w) {
    // Closing with nothing open is a caller error, caught only by the assert.
    assert(!w.open.empty());
    size_t start = w.open.back();
    w.open.pop_back();
    // Example: a chunk holding 3 data bytes ends 9 bytes after its start, so 9 is written; the
    // length field sits 2 bytes after the start, behind the id.
    uint32_t length = static_cast<uint32_t>(w.bytes.size() - start);
    for (int i = 0; i < 4; ++i)
        w.bytes[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
}

void put_u8(ChunkWriter& w, uint8_t v) {
    w.bytes.push_back(v);
}

void put_u16(ChunkWriter& w, uint16_t v) {
    w.bytes.push_back(static_cast<uint8_t>(v));
    w.bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(ChunkWriter& w, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        w.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_f32(ChunkWriter& w, float v) {
    uint32_t bits;
    // The float's bit pattern is written like any u32, so 1.0f becomes 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    put_u32(w, bits);
}

void put_name(ChunkWriter& w, const std::string& name) {
    w.bytes.insert(w.bytes.end(), name.begin(), name.end());
    w.bytes.push_back(0);
}

void put_vertices(ChunkWriter& w, const std::vector<Point3f>& points) {
    begin_chunk(w, kChunkVertices);
    // The count is of points, each followed by three floats (12 bytes).
    put_u16(w, static_cast<uint16_t>(points.size()));
    for (const Point3f& p : points) {
        put_f32(w, p.x);
        put_f32(w, p.y);
        put_f32(w, p.z);
    }
    end_chunk(w);
}

void put_mapping(ChunkWriter& w, const std::vector<float>& uv_pairs) {
    begin_chunk(w, kChunkMapping);
    // The count is of coordinate pairs, half the number of floats given.
    put_u16(w, static_cast<uint16_t>(uv_pairs.size() / 2));
    for (float f : uv_pairs)
        put_f32(w, f);
    end_chunk(w);
}

void put_face_material(ChunkWriter& w, const std::string& material, const std::vector<uint16_t>& faces) {
    begin_chunk(w, kChunkFaceMaterial);
    put_name(w, material);
    put_u16(w, static_cast<uint16_t>(faces.size()));
    for (uint16_t f : faces)
        put_u16(w, f);
    end_chunk(w);
}

// No count is written: one u32 group per face, and a reader takes the number from the enclosing
// face list.
void put_smoothing(ChunkWriter& w, const std::vector<uint32_t>& groups) {
    begin_chunk(w, kChunkSmoothing);
    for (uint32_t g : groups)
        put_u32(w, g);
    end_chunk(w);
}

// Only the face list's own data is written; the chunk stays open so smoothing and material chunks
// can nest in it before the caller's end_chunk.
void begin_faces(ChunkWriter& w, const std::vector<Face3ds>& faces) {
    begin_chunk(w, kChunkFaces);
    put_u16(w, static_cast<uint16_t>(faces.size()));
    for (const Face3ds& f : faces) {
        put_u16(w, f.a);
        put_u16(w, f.b);
        put_u16(w, f.c);
        put_u16(w, f.flags);
    }
}

// Example: a 24-bit block is 6 + (6 + 3) = 15 bytes long, the float form 6 + (6 + 12) = 24.
void put_colour_block(ChunkWriter& w, uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
    begin_chunk(w, id);
    begin_chunk(w, kChunkColour24);
    put_u8(w, r);
    put_u8(w, g);
    put_u8(w, b);
    end_chunk(w);
    end_chunk(w);
}

void put_colour_block_float(ChunkWriter& w, uint16_t id, float r, float g, float b) {
    begin_chunk(w, id);
    begin_chunk(w, kChunkColourFloat);
    put_f32(w, r);
    put_f32(w, g);
    put_f32(w, b);
    end_chunk(w);
    end_chunk(w);
}

void put_percent_block(ChunkWriter& w, uint16_t id, uint16_t percent) {
    begin_chunk(w, id);
    begin_chunk(w, kChunkPercentInt);
    put_u16(w, percent);
    end_chunk(w);
    end_chunk(w);
}

void put_map_block(ChunkWriter& w, uint16_t id, uint16_t percent, const std::string& file) {
    begin_chunk(w, id);
    begin_chunk(w, kChunkPercentInt);
    put_u16(w, percent);
    end_chunk(w);
    begin_chunk(w, kChunkMapName);
    put_name(w, file);
    end_chunk(w);
    end_chunk(w);
}

void put_object_node(ChunkWriter& w, const std::string& name, int16_t hierarchy, Point3f pivot) {
    begin_chunk(w, kChunkObjectNode);
    begin_chunk(w, kChunkNodeHeader);
    put_name(w, name);
    // Two zero flag words come before the hierarchy value.
    put_u16(w, 0);
    put_u16(w, 0);
    // The cast keeps the 16-bit pattern, so a hierarchy of -1 is written as FF FF.
    put_u16(w, static_cast<uint16_t>(hierarchy));
    end_chunk(w);
    begin_chunk(w, kChunkPivot);
    put_f32(w, pivot.x);
    put_f32(w, pivot.y);
    put_f32(w, pivot.z);
    end_chunk(w);
    end_chunk(w);
}

bool write_file_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and both must succeed before the rename replaces path;
    // on any failure the temporary file is removed and path is left as it was.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}
