// The chunk walk shared by both passes of the 3DS reader: a cursor over the
// file in memory that keeps the ends of the chunks it is inside, so that no
// read passes the end of its chunk or of the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Deep enough for any real file (they nest six or seven levels); a file that
// nests deeper is rejected rather than given an unbounded stack.
constexpr int kMaxChunkDepth = 64;

struct ChunkWalk {
    const uint8_t* data;
    size_t size;
    size_t pos;
    // Ends of the chunks entered and not yet left, innermost last.
    size_t ends[kMaxChunkDepth];
    int depth;
    // Set by the first fault; every later read fails at once.
    const char* fault;
};

void start_walk(ChunkWalk* walk, const uint8_t* data, size_t size);

// End of the innermost chunk being read (the file's end at top level).
inline size_t walk_limit(const ChunkWalk* walk) {
    return walk->depth > 0 ? walk->ends[walk->depth - 1] : walk->size;
}

inline bool walk_failed(const ChunkWalk* walk) {
    return walk->fault != nullptr;
}

// Records the first fault; returns false so callers can `return fail(...)`.
bool walk_fail(ChunkWalk* walk, const char* reason);

// Leaves every chunk whose end has been reached, then reads the next header.
// False at the end of the file (no fault) or on a fault. The chunk is not
// entered yet: the caller then enters it or skips it.
bool next_chunk(ChunkWalk* walk, uint16_t* id, size_t* end);

// Continue with the chunk's contents; what a handler does not read of them is
// walked as sub-chunks.
bool enter_chunk(ChunkWalk* walk, size_t end);
void skip_chunk(ChunkWalk* walk, size_t end);

// Reads within the innermost chunk; false (fault set) when the data is not there.
bool read_u8(ChunkWalk* walk, uint8_t* v);
bool read_u16(ChunkWalk* walk, uint16_t* v);
bool read_u32(ChunkWalk* walk, uint32_t* v);
bool read_f32(ChunkWalk* walk, double* v); // widened to 64 bits
bool skip_bytes(ChunkWalk* walk, size_t count);
// count bytes within the innermost chunk, consumed at once; nullptr (fault
// set) when they are not there.
const uint8_t* take_bytes(ChunkWalk* walk, size_t count);
// True when count more bytes are there (nothing consumed).
bool has_bytes(ChunkWalk* walk, size_t count);
// A zero-terminated name: start and length (without the zero byte); the
// cursor moves past the zero byte.
bool read_name(ChunkWalk* walk, const char** text, size_t* length);
