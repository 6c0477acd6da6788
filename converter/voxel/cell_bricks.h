// Standard mode's voxel cells, 16 bits each (low byte colour index, high
// byte normal index, 255 = empty), kept in bricks of 8 x 8 x 8 cells that
// exist only where a sample has landed. A surface touches a few per cent of
// the bricks of its grid, so the cells cost memory (and the fresh pages it
// brings) in proportion to the surface instead of the whole grid; a cell of
// a brick that was never made reads as empty (0xFF00).
//
// Inside a brick the cells of one (x, y) column are consecutive, z fastest,
// so the span encoder reads a column eight cells at a time.
//
// Marked bricks (use_cell_marks) also keep a byte per cell saying which
// writer wrote it last, 0 for none: standard mode's directions write one set
// of bricks in one pass, and a cell keeps the sample of the highest writer
// (the direction the plain order runs last), the latest of that writer's.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kBrickShift = 3;
constexpr int kBrickSide = 1 << kBrickShift;
constexpr int kBrickCells = kBrickSide * kBrickSide * kBrickSide;
constexpr uint16_t kEmptyCell = 0xFF00; // colour 0, normal 255
// Bricks are handed out from chunks of this many.
constexpr uint32_t kBricksPerChunk = 256;

struct CellBricks {
    int slices[3]; // cells per axis
    int bricks[3]; // bricks per axis
    // Per brick (x outer, then y, then z): 0 when it was never made, else its
    // number in the pool plus one.
    uint32_t* directory;
    // The pool: chunks of kBricksPerChunk bricks, made as they are needed and
    // kept for reuse after a clear.
    uint16_t** chunks;
    uint32_t chunk_count, chunk_capacity;
    uint32_t used; // bricks handed out since the last clear
    // With marks: per chunk of cells, a chunk of kBricksPerChunk *
    // kBrickCells marks (same order); nullptr without.
    uint8_t** mark_chunks;
};

void init_cell_bricks(CellBricks& bricks, const int slices[3]);
void free_cell_bricks(CellBricks& bricks);
// Every cell empty again; the pool's memory is kept for reuse.
void clear_cell_bricks(CellBricks& bricks);
// Gives the bricks marks from now on (every made brick's marks 0 when they
// are new); nothing when they have them already.
void use_cell_marks(CellBricks& bricks);

inline size_t brick_number(const CellBricks& b, int x, int y, int z) {
    return (size_t(x >> kBrickShift) * b.bricks[1] + size_t(y >> kBrickShift)) * b.bricks[2] +
           size_t(z >> kBrickShift);
}

inline int cell_in_brick(int x, int y, int z) {
    return (((x & (kBrickSide - 1)) << kBrickShift | (y & (kBrickSide - 1))) << kBrickShift) | (z & (kBrickSide - 1));
}

inline uint16_t* brick_cells(const CellBricks& b, uint32_t entry) {
    const uint32_t n = entry - 1;
    return b.chunks[n / kBricksPerChunk] + size_t(n % kBricksPerChunk) * kBrickCells;
}

// Makes the brick of a cell (all cells empty) when it does not exist yet.
uint16_t* make_brick(CellBricks& bricks, size_t number);

inline uint8_t* brick_marks(const CellBricks& b, uint32_t entry) {
    const uint32_t n = entry - 1;
    return b.mark_chunks[n / kBricksPerChunk] + size_t(n % kBricksPerChunk) * kBrickCells;
}

// The cell at (x, y, z) for writing; makes its brick when needed.
inline uint16_t& cell_at(CellBricks& b, int x, int y, int z) {
    const size_t number = brick_number(b, x, y, z);
    const uint32_t entry = b.directory[number];
    uint16_t* cells = entry != 0 ? brick_cells(b, entry) : make_brick(b, number);
    return cells[cell_in_brick(x, y, z)];
}

// Marked bricks: writes the cell unless a higher writer than `mark` (1 up)
// wrote it.
inline void write_marked_cell(CellBricks& b, int x, int y, int z, uint16_t value, uint8_t mark) {
    const size_t number = brick_number(b, x, y, z);
    uint32_t entry = b.directory[number];
    if (entry == 0) {
        make_brick(b, number);
        entry = b.directory[number];
    }
    const int c = cell_in_brick(x, y, z);
    uint8_t& m = brick_marks(b, entry)[c];
    if (m <= mark) {
        brick_cells(b, entry)[c] = value;
        m = mark;
    }
}

// The cell's value; empty when its brick was never made.
inline uint16_t cell_value(const CellBricks& b, int x, int y, int z) {
    const uint32_t entry = b.directory[brick_number(b, x, y, z)];
    return entry != 0 ? brick_cells(b, entry)[cell_in_brick(x, y, z)] : kEmptyCell;
}

// The eight cells of column (x, y) in z brick zb (z = 8 zb to 8 zb + 7), or
// nullptr when that brick was never made.
inline const uint16_t* brick_column(const CellBricks& b, int x, int y, int zb) {
    const size_t number = (size_t(x >> kBrickShift) * b.bricks[1] + size_t(y >> kBrickShift)) * b.bricks[2] + size_t(zb);
    const uint32_t entry = b.directory[number];
    if (entry == 0) return nullptr;
    return brick_cells(b, entry) + ((((x & (kBrickSide - 1)) << kBrickShift) | (y & (kBrickSide - 1))) << kBrickShift);
}
