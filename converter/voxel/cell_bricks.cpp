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
        b.bricks[a] = (slices[a] + kBrickSide - 1) >> kBrickShift;
    }
    const size_t entries = directory_size(b);
    b.directory = static_cast<uint32_t*>(checked_malloc((entries > 0 ? entries : 1) * sizeof(uint32_t)));
    std::memset(b.directory, 0, entries * sizeof(uint32_t));
    b.chunks = nullptr;
    b.chunk_count = b.chunk_capacity = 0;
    b.used = 0;
}

void free_cell_bricks(CellBricks& b) {
    for (uint32_t c = 0; c < b.chunk_count; ++c) {
        std::free(b.chunks[c]);
    }
    std::free(b.chunks);
    std::free(b.directory);
    b = CellBricks{};
}

void clear_cell_bricks(CellBricks& b) {
    std::memset(b.directory, 0, directory_size(b) * sizeof(uint32_t));
    b.used = 0;
}

uint16_t* make_brick(CellBricks& b, size_t number) {
    const uint32_t n = b.used;
    if (n / kBricksPerChunk == b.chunk_count) {
        if (b.chunk_count == b.chunk_capacity) {
            b.chunk_capacity = b.chunk_capacity > 0 ? 2 * b.chunk_capacity : 16;
            b.chunks = static_cast<uint16_t**>(checked_realloc(b.chunks, b.chunk_capacity * sizeof(uint16_t*)));
        }
        b.chunks[b.chunk_count++] =
            static_cast<uint16_t*>(checked_malloc(size_t(kBricksPerChunk) * kBrickCells * sizeof(uint16_t)));
    }
    b.used = n + 1;
    b.directory[number] = n + 1;
    uint16_t* cells = brick_cells(b, n + 1);
    for (int i = 0; i < kBrickCells; ++i) {
        cells[i] = kEmptyCell;
    }
    return cells;
}
