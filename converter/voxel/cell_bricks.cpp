/*
 * Keeps the lifecycle of sparse brick storage. init_cell_bricks sizes the zeroed directory from
 * the slice counts, and make_brick hands out bricks from a pool of chunks that grows as needed.
 * clear_cell_bricks empties the directory and rewinds `used` but keeps the chunks, so later bricks
 * reuse them. use_cell_marks adds a parallel mark chunk per cell chunk, which make_brick then
 * grows in step. free_cell_bricks releases everything.
 */
#include "converter/voxel/cell_bricks.h"

#include <cstdlib>
#include <cstring>

#include "converter/driver/checked_alloc.h"

namespace {

size_t directory_size(const CellBricks& b) {
    return size_t(b.bricks[0]) * b.bricks[1] * b.bricks[2];
}

} // namespace

void init_cell_bricks(CellBricks& b, const int slices[3]) {
    for (int a = 0; a < 3; ++a) {
        b.slices[a] = slices[a];
        // Rounds up to whole bricks: 20 slices give (20 + 7) >> 3 = 3 bricks, the last one partly
        // outside the grid.
        b.bricks[a] = (slices[a] + kBrickSide - 1) >> kBrickShift;
    }
    const size_t entries = directory_size(b);
    // At least one entry is allocated, so an empty grid never asks for zero bytes, but only the
    // real entries are zeroed.
    b.directory = static_cast<uint32_t*>(checked_malloc((entries > 0 ? entries : 1) * sizeof(uint32_t)));
    std::memset(b.directory, 0, entries * sizeof(uint32_t));
    b.chunks = nullptr;
    b.chunk_count = b.chunk_capacity = 0;
    b.used = 0;
    b.mark_chunks = nullptr;
}

void free_cell_bricks(CellBricks& b) {
    for (uint32_t c = 0; c < b.chunk_count; ++c) {
        std::free(b.chunks[c]);
        if (b.mark_chunks != nullptr) std::free(b.mark_chunks[c]);
    }
    std::free(b.chunks);
    std::free(b.mark_chunks);
    std::free(b.directory);
    // Leaves every pointer null and every count 0.
    b = CellBricks{};
}

void clear_cell_bricks(CellBricks& b) {
    std::memset(b.directory, 0, directory_size(b) * sizeof(uint32_t));
    b.used = 0;
}

void use_cell_marks(CellBricks& b) {
    if (b.mark_chunks != nullptr) return;
    // The mark array is given the same capacity as the chunk array, so make_brick's realloc keeps
    // both the same size.
    const uint32_t capacity = b.chunk_capacity > 0 ? b.chunk_capacity : 1;
    b.mark_chunks = static_cast<uint8_t**>(checked_malloc(capacity * sizeof(uint8_t*)));
    for (uint32_t c = 0; c < b.chunk_count; ++c) {
        b.mark_chunks[c] = static_cast<uint8_t*>(checked_malloc(size_t(kBricksPerChunk) * kBrickCells));
    }
}

uint16_t* make_brick(CellBricks& b, size_t number) {
    const uint32_t n = b.used;
    // A chunk is needed when every existing one is full, e.g. n = 256 with one chunk gives 256 /
    // 256 = 1. After a clear, n restarts at 0, so existing chunks are reused before any new one is
    // allocated.
    if (n / kBricksPerChunk == b.chunk_count) {
        if (b.chunk_count == b.chunk_capacity) {
            // Capacity starts at 16 chunk pointers and doubles.
            b.chunk_capacity = b.chunk_capacity > 0 ? 2 * b.chunk_capacity : 16;
            b.chunks = static_cast<uint16_t**>(checked_realloc(b.chunks, b.chunk_capacity * sizeof(uint16_t*)));
            if (b.mark_chunks != nullptr) {
                b.mark_chunks =
                    static_cast<uint8_t**>(checked_realloc(b.mark_chunks, b.chunk_capacity * sizeof(uint8_t*)));
            }
        }
        b.chunks[b.chunk_count] =
            static_cast<uint16_t*>(checked_malloc(size_t(kBricksPerChunk) * kBrickCells * sizeof(uint16_t)));
        if (b.mark_chunks != nullptr) {
            b.mark_chunks[b.chunk_count] = static_cast<uint8_t*>(checked_malloc(size_t(kBricksPerChunk) * kBrickCells));
        }
        ++b.chunk_count;
    }
    b.used = n + 1;
    // The entry is the pool number plus one, so 0 keeps meaning "never made".
    b.directory[number] = n + 1;
    uint16_t* cells = brick_cells(b, n + 1);
    for (int i = 0; i < kBrickCells; ++i) {
        cells[i] = kEmptyCell;
    }
    if (b.mark_chunks != nullptr) {
        // Reused bricks still carry old marks; zeroing them lets any writer (mark 1 or more) write
        // each cell first.
        std::memset(brick_marks(b, n + 1), 0, kBrickCells);
    }
    return cells;
}
