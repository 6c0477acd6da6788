// Block map of one frame, its runs and the symbol streams made from them.
//
// A frame's picture is a sequence of 4x4 blocks in raster order over the coded height. The block
// map holds one 4-byte entry per block; its first 16 bits (little-endian) give the block's kind
// (see quaver::KindOfMapEntry). Double and half blocks keep their cell colours beside the map;
// full blocks take their pixels from the frame itself.
//
// The same walk over the map runs in both passes: the analysis pass counts symbols for the four
// Huffman coders and writes the work-file records; the encoding pass reads the records back and
// codes the same symbols in the same order. The decoder undoes exactly this walk, so every step
// marked "decoder mirrors" must stay in step with compressor/format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compressor/format/quaver_tables.h"

struct BlockCandidate;
struct HUFFCODER;
struct VELFILE;

struct BlockGeometry {
    uint32_t width = 0;        // pixels, a multiple of 4
    uint32_t coded_height = 0; // rows, a multiple of 4
    uint32_t row_stride = 0;   // bytes between coded rows in the frame buffer (twice the width with /P)

    uint32_t blocks_per_row() const { return width / 4; }
    uint32_t block_rows() const { return coded_height / 4; }
    uint32_t block_count() const { return blocks_per_row() * block_rows(); }
    // Offset in the frame buffer of pixel (0, 0) of block b.
    size_t block_offset(uint32_t b) const {
        return size_t(4 * (b / blocks_per_row())) * row_stride + 4 * (b % blocks_per_row());
    }
};

struct BlockMap {
    BlockGeometry geometry;
    std::vector<uint8_t> entries;      // 4 bytes per block
    std::vector<uint8_t> double_cells; // 4 bytes per block: TL, TR, BL, BR
    std::vector<uint8_t> half_cells;   // 8 bytes per block: rows 0-1 columns 0-3, rows 2-3 columns 0-3
};

// Sizes the map and its side arrays for the geometry; every block becomes full.
void InitBlockMap(BlockMap& map, const BlockGeometry& geometry);

inline uint16_t MapEntry16(const BlockMap& map, uint32_t b) {
    return uint16_t(map.entries[4 * size_t(b)] | (map.entries[4 * size_t(b) + 1] << 8));
}
inline quaver::BlockKind MapKind(const BlockMap& map, uint32_t b) {
    return quaver::KindOfMapEntry(MapEntry16(map, b));
}

// Where the pixels of full blocks come from: the analysis pass's block buffer (16 bytes per block
// in block order) or, in the encoding pass, the frame just delivered again (rows at the stride).
struct FullPixelSource {
    const uint8_t* pixels = nullptr;
    bool block_order = true;
};

// Copies the 16 pixels of block b (rows of 4) from a frame buffer with the geometry's stride.
void GatherBlock(const BlockGeometry& geometry, const uint8_t* frame, uint32_t b, uint8_t out[16]);
// Gathers every block of a frame into a block buffer (16 bytes per block in block order).
void GatherBlocks(const BlockGeometry& geometry, const uint8_t* frame, uint8_t* block_buffer);

// The coding the analysis pass settled on for one block.
// Stores it in the map (entry and side data) and writes the block as the player will show it
// into recon (16 bytes, rows of 4). recon must hold the block as last shown: a void block leaves
// it as it is. own_pixels are the block's source pixels, used by a full block. A null recon
// stores the map entries only.
void StoreBlockCoding(BlockMap& map, uint32_t b, quaver::BlockKind kind, const BlockCandidate& candidate,
                      const uint8_t own_pixels[16], uint8_t recon[16]);

// The block as the player shows it after decoding map entry b (decoder mirrors).
void ReconstructBlock(const BlockMap& map, uint32_t b, const uint8_t own_pixels[16], uint8_t recon[16]);

// One piece of a run: at most one run-table length of consecutive blocks of one kind.
struct RunPiece {
    quaver::BlockKind kind;
    int run_index;  // index into quaver::kRunTable
    uint32_t first; // first block
    uint32_t count; // quaver::kRunTable[run_index]
    uint8_t colour; // solid runs only
};

// Splits the map into runs and pieces, in the order they are coded: rounds of the six kind
// emitters (full, half, double, solid, void, mono), each taking the run at the cursor, split
// largest piece first (decoder mirrors).
std::vector<RunPiece> SplitFrameRuns(const BlockMap& map);

enum class SymbolCoder { mono_map, mono_colour, full, type };

// The coder symbols and mode bits of one piece, in coding order (decoder mirrors). Calls
// sink.symbol(SymbolCoder, uint16_t) and sink.mode_bits(value, bits).
template <class Sink>
void PieceSymbols(const BlockMap& map, const FullPixelSource& full, const RunPiece& piece, Sink& sink);

// Appends the work-file record of a piece.
void AppendRunRecord(const BlockMap& map, const RunPiece& piece, std::vector<uint8_t>& out);

struct BlockCoders {
    HUFFCODER* mono_map = nullptr;
    HUFFCODER* mono_colour = nullptr;
    HUFFCODER* full = nullptr;
    HUFFCODER* type = nullptr;
};

enum class EmitMode {
    statistics, // analysis pass: HuffAddStat, and the records go to the work file
    encoding,   // encoding pass: HuffEncode, and the mode bits go to the output
};

// Emits every block of the frame. `file` is the work file in statistics mode and the output in
// encoding mode.
void EmitFrameBlocks(const BlockMap& map, const FullPixelSource& full, EmitMode mode,
                     const BlockCoders& coders, VELFILE* file);

// Reads one frame's records back into the map and its side arrays. False (with the map partly
// filled) when the records end early or describe more blocks than the frame holds.
bool ReadBlockRecords(VELFILE* work, BlockMap& map);
// The same from memory; *used receives the bytes the records took.
bool ReadBlockRecords(const uint8_t* data, size_t size, size_t* used, BlockMap& map);

// ---------------------------------------------------------------------------------------------
// Implementation of the template.

namespace block_map_detail {
inline uint16_t Pair(uint8_t low, uint8_t high) {
    return uint16_t(low | (high << 8));
}
} // namespace block_map_detail

template <class Sink>
void PieceSymbols(const BlockMap& map, const FullPixelSource& full, const RunPiece& piece, Sink& sink) {
    using block_map_detail::Pair;
    using quaver::BlockKind;
    static constexpr int kFileType[] = {quaver::kTypeMulti, quaver::kTypeMulti, quaver::kTypeMulti,
                                        quaver::kTypeSolid, quaver::kTypeVoid,  quaver::kTypeMono};
    const int file_type = kFileType[int(piece.kind)];
    sink.symbol(SymbolCoder::type, quaver::MakeTypeCode(file_type, piece.run_index,
                                                        piece.kind == BlockKind::solid ? piece.colour : 0));
    switch (piece.kind) {
    case BlockKind::full:
        sink.mode_bits(quaver::kModeFullValue, quaver::kModeFullBits);
        break;
    case BlockKind::double_:
        sink.mode_bits(quaver::kModeDoubleValue, quaver::kModeDoubleBits);
        break;
    case BlockKind::half:
        sink.mode_bits(0, 1);
        sink.mode_bits(1, 1);
        break;
    default:
        break;
    }
    for (uint32_t b = piece.first; b < piece.first + piece.count; ++b) {
        switch (piece.kind) {
        case BlockKind::mono: {
            const uint8_t* e = &map.entries[4 * size_t(b)];
            sink.symbol(SymbolCoder::mono_colour, Pair(e[2], e[3]));
            sink.symbol(SymbolCoder::mono_map, Pair(e[0], e[1]));
            break;
        }
        case BlockKind::full: {
            uint8_t own[16];
            if (full.block_order)
                for (int k = 0; k < 16; ++k)
                    own[k] = full.pixels[16 * size_t(b) + k];
            else
                GatherBlock(map.geometry, full.pixels, b, own);
            for (int row = 0; row < 4; ++row) {
                sink.symbol(SymbolCoder::full, Pair(own[4 * row + 2], own[4 * row + 3]));
                sink.symbol(SymbolCoder::full, Pair(own[4 * row], own[4 * row + 1]));
            }
            break;
        }
        case BlockKind::double_: {
            const uint8_t* c = &map.double_cells[4 * size_t(b)];
            sink.symbol(SymbolCoder::full, Pair(c[0], c[1]));
            sink.symbol(SymbolCoder::full, Pair(c[2], c[3]));
            break;
        }
        case BlockKind::half: {
            // 16-bit words 1, 0, 3, 2 of the cells: each half's right pair before its left pair.
            const uint8_t* c = &map.half_cells[8 * size_t(b)];
            sink.symbol(SymbolCoder::full, Pair(c[2], c[3]));
            sink.symbol(SymbolCoder::full, Pair(c[0], c[1]));
            sink.symbol(SymbolCoder::full, Pair(c[6], c[7]));
            sink.symbol(SymbolCoder::full, Pair(c[4], c[5]));
            break;
        }
        default:
            break; // solid and void blocks send nothing beyond their type code
        }
    }
}
