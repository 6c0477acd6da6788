// Writes 3DS files into a byte vector: nested chunks whose 32-bit lengths are
// back-patched when each chunk closes, plus helpers for the chunks the
// converter's reader understands. Used by the sample generator and by tests to
// build small models whose every byte is known.
//
// Chunk layout: u16 id, u32 length (header included), then data and/or
// sub-chunks. All numbers little-endian; reals are 32-bit IEEE floats; names
// are zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ChunkWriter {
    std::vector<uint8_t> bytes;
    std::vector<size_t> open; // start offsets of the chunks not yet closed
};

// Chunk ids used by the helpers and by tests.
enum : uint16_t {
    kChunkMain = 0x4D4D,
    kChunkEditor = 0x3D3D,
    kChunkObject = 0x4000,
    kChunkHidden = 0x4010,
    kChunkTriMesh = 0x4100,
    kChunkVertices = 0x4110,
    kChunkFaces = 0x4120,
    kChunkFaceMaterial = 0x4130,
    kChunkMapping = 0x4140,
    kChunkSmoothing = 0x4150,
    kChunkMaterial = 0xAFFF,
    kChunkMaterialName = 0xA000,
    kChunkDiffuse = 0xA020,
    kChunkSpecular = 0xA030,
    kChunkShininess = 0xA040,
    kChunkShininessStrength = 0xA041,
    kChunkTextureMap = 0xA200,
    kChunkSpecularMap = 0xA204,
    kChunkBumpMap = 0xA230,
    kChunkBumpPercent = 0xA252,
    kChunkShininessMap = 0xA33C,
    kChunkMapName = 0xA300,
    kChunkKeyframer = 0xB000,
    kChunkObjectNode = 0xB002,
    kChunkNodeHeader = 0xB010,
    kChunkPivot = 0xB013,
    kChunkColourFloat = 0x0010,
    kChunkColour24 = 0x0011,
    kChunkColour24Linear = 0x0012,
    kChunkColourFloatLinear = 0x0013,
    kChunkPercentInt = 0x0030,
    kChunkPercentFloat = 0x0031,
};

void begin_chunk(ChunkWriter& w, uint16_t id);
// Closes the innermost open chunk and patches its length.
void end_chunk(ChunkWriter& w);

void put_u8(ChunkWriter& w, uint8_t v);
void put_u16(ChunkWriter& w, uint16_t v);
void put_u32(ChunkWriter& w, uint32_t v);
void put_f32(ChunkWriter& w, float v);
void put_name(ChunkWriter& w, const std::string& name); // with its zero byte

struct Point3f {
    float x, y, z;
};
struct Face3ds {
    uint16_t a, b, c;
    uint16_t flags = 0;
};

// Leaf chunks and small blocks, each written whole.
void put_vertices(ChunkWriter& w, const std::vector<Point3f>& points); // 0x4110
void put_mapping(ChunkWriter& w, const std::vector<float>& uv_pairs);  // 0x4140
void put_face_material(ChunkWriter& w, const std::string& material,
                       const std::vector<uint16_t>& faces);              // 0x4130
void put_smoothing(ChunkWriter& w, const std::vector<uint32_t>& groups); // 0x4150
// Face list header and data; the caller adds 0x4130 / 0x4150 and closes it.
void begin_faces(ChunkWriter& w, const std::vector<Face3ds>& faces); // 0x4120

// A colour block (0xA020 / 0xA030 ...) holding one 24-bit colour sub-chunk,
// optionally followed by its linear twin.
void put_colour_block(ChunkWriter& w, uint16_t id, uint8_t r, uint8_t g, uint8_t b);
void put_colour_block_float(ChunkWriter& w, uint16_t id, float r, float g, float b);
// A block holding one integer percentage sub-chunk (0x0030).
void put_percent_block(ChunkWriter& w, uint16_t id, uint16_t percent);
// A map block: percentage sub-chunk then the map file name (0xA300).
void put_map_block(ChunkWriter& w, uint16_t id, uint16_t percent, const std::string& file);

// One keyframer object node (0xB002) with its header (name, two flag words,
// hierarchy value) and pivot.
void put_object_node(ChunkWriter& w, const std::string& name, int16_t hierarchy, Point3f pivot = {0, 0, 0});

// Writes bytes to path through a temporary file renamed into place, so no
// half-written file is left behind. False with errno set on failure.
bool write_file_whole(const std::string& path, const std::vector<uint8_t>& bytes);
