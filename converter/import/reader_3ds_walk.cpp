/*
 * Implements the bounded chunk cursor. next_chunk reads a six-byte header (a little-endian 16-bit
 * id, then a 32-bit length that counts the header too) and leaves the cursor on the chunk's
 * contents. The caller then either enters the chunk, which pushes its end so later reads stop
 * there, or skips it. Every read goes through take, which checks the count against the innermost
 * end. The first fault is kept in fault, and from then on every call returns false or does
 * nothing.
 */
#include "converter/import/reader_3ds_walk.h"

#include <cstring>

void start_walk(ChunkWalk* walk, const uint8_t* data, size_t size) {
    walk->data = data;
    walk->size = size;
    walk->pos = 0;
    walk->depth = 0;
    walk->fault = nullptr;
}

bool walk_fail(ChunkWalk* walk, const char* reason) {
    if (!walk->fault) walk->fault = reason;
    return false;
}

bool next_chunk(ChunkWalk* walk, uint16_t* id, size_t* end) {
    if (walk->fault) return false;
    // Several chunks can end at the same byte; a sub-chunk and its parent both ending at 120 are
    // both left here before the next header is read.
    while (walk->depth > 0 && walk->pos == walk->ends[walk->depth - 1])
        --walk->depth;
    size_t limit = walk_limit(walk);
    if (walk->pos == limit) return false; // end of file
    // pos never passes limit, so limit - pos cannot wrap; comparing remaining bytes also avoids
    // overflow in pos + 6.
    if (limit - walk->pos < 6) return walk_fail(walk, "truncated chunk header");
    const uint8_t* p = walk->data + walk->pos;
    uint32_t length = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
    // A length below the header's own size would walk backwards or stand still.
    if (length < 6) return walk_fail(walk, "chunk length too small");
    // Measured against the bytes left rather than pos + length, so a huge length cannot overflow;
    // *end therefore never passes the enclosing end.
    if (length > limit - walk->pos) return walk_fail(walk, "chunk runs past its end");
    *id = uint16_t(p[0] | p[1] << 8);
    *end = walk->pos + length;
    walk->pos += 6;
    return true;
}

bool enter_chunk(ChunkWalk* walk, size_t end) {
    if (walk->fault) return false;
    // A chunk with no contents is not pushed, so it takes no depth and next_chunk has nothing to
    // pop.
    if (walk->pos == end) return true; // nothing left inside
    if (walk->depth == kMaxChunkDepth) return walk_fail(walk, "chunks nested too deeply");
    walk->ends[walk->depth++] = end;
    return true;
}

void skip_chunk(ChunkWalk* walk, size_t end) {
    if (!walk->fault) walk->pos = end;
}

bool has_bytes(ChunkWalk* walk, size_t count) {
    return !walk->fault && count <= walk_limit(walk) - walk->pos;
}

static bool take(ChunkWalk* walk, size_t count, const uint8_t** p) {
    if (walk->fault) return false;
    // The same subtraction form as next_chunk, so a count near SIZE_MAX fails instead of wrapping.
    if (count > walk_limit(walk) - walk->pos) return walk_fail(walk, "chunk data runs past its end");
    *p = walk->data + walk->pos;
    walk->pos += count;
    return true;
}

const uint8_t* take_bytes(ChunkWalk* walk, size_t count) {
    const uint8_t* p;
    return take(walk, count, &p) ? p : nullptr;
}

bool read_u8(ChunkWalk* walk, uint8_t* v) {
    const uint8_t* p;
    if (!take(walk, 1, &p)) return false;
    *v = p[0];
    return true;
}

bool read_u16(ChunkWalk* walk, uint16_t* v) {
    const uint8_t* p;
    if (!take(walk, 2, &p)) return false;
    *v = uint16_t(p[0] | p[1] << 8);
    return true;
}

bool read_u32(ChunkWalk* walk, uint32_t* v) {
    const uint8_t* p;
    if (!take(walk, 4, &p)) return false;
    *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
}

bool read_f32(ChunkWalk* walk, double* v) {
    uint32_t bits;
    if (!read_u32(walk, &bits)) return false;
    float f;
    std::memcpy(&f, &bits, 4);
    *v = f;
    return true;
}

bool skip_bytes(ChunkWalk* walk, size_t count) {
    const uint8_t* p;
    return take(walk, count, &p);
}

bool read_name(ChunkWalk* walk, const char** text, size_t* length) {
    if (walk->fault) return false;
    size_t limit = walk_limit(walk);
    // The search stops at the innermost end, so a name with no terminator inside its chunk is a
    // fault rather than a read past it.
    const void* zero = std::memchr(walk->data + walk->pos, 0, limit - walk->pos);
    if (!zero) return walk_fail(walk, "name runs past its chunk");
    *text = reinterpret_cast<const char*>(walk->data + walk->pos);
    *length = size_t(static_cast<const uint8_t*>(zero) - (walk->data + walk->pos));
    // The zero byte lies before limit, so pos + length + 1 stays within the chunk.
    walk->pos += *length + 1;
    return true;
}
