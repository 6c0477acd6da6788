/*
 * Keeps the per-frame block map: one 4-byte entry per block, plus side arrays of 4 double cells
 * and 8 half cells per block. InitBlockMap sizes the map and GatherBlock(s) pull 4x4 pixels out of
 * a frame. StoreBlockCoding writes a chosen candidate and can rebuild the decoder's picture
 * through ReconstructBlock. SplitFrameRuns cuts the map into kind runs, which EmitFrameBlocks
 * feeds to the symbol coders and AppendRunRecord turns into byte records. ReadBlockRecords parses
 * those records back into a map of the same geometry, from a file or from memory.
 */
#include "compressor/block_map.h"

#include <algorithm>
#include <cstring>

#include "compressor/block_candidates.h"
#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_huff.h"

using quaver::BlockKind;

namespace {

// Sets the entry of b to a 16-bit kind value in both halves, as the record reader does.
void SetEntry(BlockMap& map, uint32_t b, uint16_t value) {
    uint8_t* e = &map.entries[4 * size_t(b)];
    // Bytes 0-1 and 2-3 each hold the value little-endian, so 0x0102 is stored as 02 01 02 01.
    e[0] = e[2] = uint8_t(value & 0xFF);
    e[1] = e[3] = uint8_t(value >> 8);
}

// An all-zero entry marks a full block, both when a coding is stored and when a full record is
// read.
void ClearEntry(BlockMap& map, uint32_t b) {
    std::memset(&map.entries[4 * size_t(b)], 0, 4);
}

// The result fills the low 2 bits of a record's type byte. Double, half and full all share the
// multi type and are told apart by the mode byte that follows it.
int FileTypeOf(BlockKind kind) {
    switch (kind) {
    case BlockKind::mono:
        return quaver::kTypeMono;
    case BlockKind::void_:
        return quaver::kTypeVoid;
    case BlockKind::solid:
        return quaver::kTypeSolid;
    default:
        return quaver::kTypeMulti;
    }
}

} // namespace

void InitBlockMap(BlockMap& map, const BlockGeometry& geometry) {
    map.geometry = geometry;
    const size_t blocks = geometry.block_count();
    // Every array starts zeroed, so every block reads as full until a coding is stored for it.
    map.entries.assign(4 * blocks, 0);
    map.double_cells.assign(4 * blocks, 0);
    map.half_cells.assign(8 * blocks, 0);
}

void GatherBlock(const BlockGeometry& geometry, const uint8_t* frame, uint32_t b, uint8_t out[16]) {
    // Copies four rows of 4 bytes, stepping row_stride from block_offset(b), into the raster order
    // the candidate search takes.
    const uint8_t* p = frame + geometry.block_offset(b);
    for (int row = 0; row < 4; ++row, p += geometry.row_stride)
        std::memcpy(out + 4 * row, p, 4);
}

void GatherBlocks(const BlockGeometry& geometry, const uint8_t* frame, uint8_t* block_buffer) {
    const uint32_t blocks = geometry.block_count();
    // block_buffer must hold 16 x block_count bytes; block b lands at offset 16 b.
    for (uint32_t b = 0; b < blocks; ++b)
        GatherBlock(geometry, frame, b, block_buffer + 16 * size_t(b));
}

void StoreBlockCoding(BlockMap& map, uint32_t b, BlockKind kind, const BlockCandidate& candidate,
                      const uint8_t own_pixels[16], uint8_t recon[16]) {
    // Only the side array of the chosen kind is written, and stale cells of other kinds are left
    // in place. Mono copies its description unchanged because its layout (mask, clear colour, set
    // colour) is the entry layout.
    switch (kind) {
    case BlockKind::void_:
        SetEntry(map, b, quaver::kMapVoid);
        break;
    case BlockKind::solid:
        // The reconstruction and the run splitter read the colour back from the entry's low byte.
        SetEntry(map, b, uint16_t(quaver::kMapSolid + candidate.solid_colour));
        break;
    case BlockKind::mono:
        std::memcpy(&map.entries[4 * size_t(b)], candidate.mono_description, 4);
        break;
    case BlockKind::double_:
        SetEntry(map, b, quaver::kMapDouble);
        std::memcpy(&map.double_cells[4 * size_t(b)], candidate.double_cells, 4);
        break;
    case BlockKind::half:
        SetEntry(map, b, quaver::kMapHalf);
        std::memcpy(&map.half_cells[8 * size_t(b)], candidate.half_cells, 8);
        break;
    case BlockKind::full:
        ClearEntry(map, b);
        break;
    }
    // recon is optional, and own_pixels is read only for a full block.
    if (recon) ReconstructBlock(map, b, own_pixels, recon);
}

// Decoder mirrors: this is the picture the player shows for each kind.
void ReconstructBlock(const BlockMap& map, uint32_t b, const uint8_t own_pixels[16], uint8_t recon[16]) {
    const uint8_t* e = &map.entries[4 * size_t(b)];
    // For void, recon is not written, so the caller must pass it holding the block as last shown.
    switch (MapKind(map, b)) {
    case BlockKind::void_:
        break; // the player keeps what it showed
    case BlockKind::solid:
        std::memset(recon, e[0], 16);
        break;
    case BlockKind::mono: {
        const uint16_t mask = MapEntry16(map, b);
        for (int k = 0; k < 16; ++k)
            recon[k] = (mask >> k) & 1 ? e[3] : e[2];
        break;
    }
    case BlockKind::double_: {
        const uint8_t* c = &map.double_cells[4 * size_t(b)];
        for (int row = 0; row < 4; ++row) {
            // Rows 0-1 take cells 0 and 1, rows 2-3 cells 2 and 3, so each cell paints a 2x2
            // square.
            const uint8_t left = c[row < 2 ? 0 : 2], right = c[row < 2 ? 1 : 3];
            recon[4 * row] = recon[4 * row + 1] = left;
            recon[4 * row + 2] = recon[4 * row + 3] = right;
        }
        break;
    }
    case BlockKind::half: {
        const uint8_t* c = &map.half_cells[8 * size_t(b)];
        for (int row = 0; row < 4; ++row)
            std::memcpy(recon + 4 * row, c + (row < 2 ? 0 : 4), 4);
        break;
    }
    case BlockKind::full:
        std::memcpy(recon, own_pixels, 16);
        break;
    }
}

std::vector<RunPiece> SplitFrameRuns(const BlockMap& map) {
    // Each round tries every kind in this fixed order, and only a kind that matches the cursor
    // block gets a run. For blocks full, full, mono, one round gives a full run of 2, empty half,
    // double, solid and void runs, then a mono run of 1. Solid blocks of colours A then B need two
    // rounds, because the second solid block differs from the first entry.
    static constexpr BlockKind kEmitterOrder[] = {BlockKind::full,  BlockKind::half,  BlockKind::double_,
                                                  BlockKind::solid, BlockKind::void_, BlockKind::mono};
    std::vector<RunPiece> pieces;
    const uint32_t total = map.geometry.block_count();
    uint32_t cursor = 0;
    // Decoder mirrors: every block belongs to one of the six kinds, so each round moves on.
    while (cursor < total) {
        for (BlockKind kind : kEmitterOrder) {
            uint32_t run = 0;
            uint8_t colour = 0;
            if (cursor < total && MapKind(map, cursor) == kind) {
                // A solid run keeps to one colour: its entries must match the cursor's exactly.
                const uint16_t first_entry = MapEntry16(map, cursor);
                colour = uint8_t(first_entry & 0xFF);
                while (cursor + run < total &&
                       (kind == BlockKind::solid ? MapEntry16(map, cursor + run) == first_entry
                                                 : MapKind(map, cursor + run) == kind))
                    ++run;
            }
            uint32_t first = cursor;
            cursor += run;
            // Each piece takes kRunTable[index] blocks from the front of what remains. The record
            // reader recovers that length from the index kept in the type byte.
            while (run > 0) {
                const int index = quaver::RunPieceIndex(run);
                const uint32_t length = quaver::kRunTable[index];
                pieces.push_back(
                    {kind, index, first, length, kind == BlockKind::solid ? colour : uint8_t(0)});
                first += length;
                run -= length;
            }
        }
    }
    return pieces;
}

void AppendRunRecord(const BlockMap& map, const RunPiece& piece, std::vector<uint8_t>& out) {
    // The record is a type byte, then per kind: 4 entry bytes per block for mono; a mode byte and
    // 4 or 8 cell bytes per block for double or half; a mode byte alone for full; one colour byte
    // for solid; nothing more for void.
    out.push_back(quaver::MakeTypeByte(FileTypeOf(piece.kind), piece.run_index));
    const size_t first = piece.first, count = piece.count;
    switch (piece.kind) {
    case BlockKind::mono:
        out.insert(out.end(), map.entries.begin() + 4 * first, map.entries.begin() + 4 * (first + count));
        break;
    case BlockKind::full:
        out.push_back(quaver::kRecordFull);
        break;
    case BlockKind::double_:
        out.push_back(quaver::kRecordDouble);
        out.insert(out.end(), map.double_cells.begin() + 4 * first,
                   map.double_cells.begin() + 4 * (first + count));
        break;
    case BlockKind::half:
        out.push_back(quaver::kRecordHalf);
        out.insert(out.end(), map.half_cells.begin() + 8 * first,
                   map.half_cells.begin() + 8 * (first + count));
        break;
    case BlockKind::void_:
        break;
    case BlockKind::solid:
        out.push_back(piece.colour);
        break;
    }
}

namespace {

struct CoderSink {
    const BlockCoders& coders;
    EmitMode mode;
    VELFILE* output;

    void symbol(SymbolCoder coder, uint16_t value) {
        // Any coder other than mono_map, mono_colour or full goes to the type coder. In statistics
        // mode values are only counted, otherwise they are encoded.
        HUFFCODER* h = coder == SymbolCoder::mono_map      ? coders.mono_map
                       : coder == SymbolCoder::mono_colour ? coders.mono_colour
                       : coder == SymbolCoder::full        ? coders.full
                                                           : coders.type;
        if (mode == EmitMode::statistics)
            HuffAddStat(h, value);
        else
            HuffEncode(h, value);
    }
    void mode_bits(uint32_t value, int bits) {
        // Raw bits reach the file only in encoding mode.
        if (mode == EmitMode::encoding) VELFilePutBits(output, value, bits);
    }
};

} // namespace

void EmitFrameBlocks(const BlockMap& map, const FullPixelSource& full, EmitMode mode,
                     const BlockCoders& coders, VELFILE* file) {
    // In statistics mode the run records are also collected and written to the file in one piece,
    // in the layout ReadBlockRecords parses.
    CoderSink sink{coders, mode, file};
    std::vector<uint8_t> records;
    for (const RunPiece& piece : SplitFrameRuns(map)) {
        PieceSymbols(map, full, piece, sink);
        if (mode == EmitMode::statistics) AppendRunRecord(map, piece, records);
    }
    if (mode == EmitMode::statistics && !records.empty()) VELFilePut(file, records.data(), records.size());
}

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    // Returns -1 past the end, which ReadRecords treats as failure.
    int byte() { return pos < size ? data[pos++] : -1; }
    bool bytes(uint8_t* out, size_t n) {
        // All or nothing: on short data nothing is copied and pos does not move.
        if (size - pos < n) return false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
};

struct FileReader {
    VELFILE* file;
    int byte() { return VELFileGet8(file); }
    // Succeeds only when all n bytes arrive.
    bool bytes(uint8_t* out, size_t n) { return VELFileGet(file, out, n) == n; }
};

// Decoder mirrors the run lengths and kinds read here.
template <class Reader> bool ReadRecords(Reader& in, BlockMap& map) {
    // Reads records until every block is covered. The type byte's low 2 bits give the kind and the
    // rest indexes kRunTable for the run length. Any failure returns false with the map partly
    // rewritten.
    const uint32_t total = map.geometry.block_count();
    uint32_t cursor = 0;
    while (cursor < total) {
        const int type = in.byte();
        if (type < 0) return false;
        const uint32_t n = quaver::kRunTable[type >> 2];
        // Written as total - cursor so a long run cannot overflow the sum; a run past the last
        // block fails.
        if (n > total - cursor) return false;
        switch (type & 3) {
        case quaver::kTypeMono:
            // Mono bytes go straight into the entries and are only then checked block by block.
            if (!in.bytes(&map.entries[4 * size_t(cursor)], 4 * size_t(n))) return false;
            for (uint32_t b = cursor; b < cursor + n; ++b)
                if (MapKind(map, b) != BlockKind::mono) return false; // not a mask of 1 to 0x7FFF
            break;
        case quaver::kTypeMulti: {
            const int mode = in.byte();
            if (mode < 0) return false;
            if (mode == quaver::kRecordFull) {
                for (uint32_t b = cursor; b < cursor + n; ++b)
                    ClearEntry(map, b);
            } else if (mode == quaver::kRecordDouble) {
                if (!in.bytes(&map.double_cells[4 * size_t(cursor)], 4 * size_t(n))) return false;
                for (uint32_t b = cursor; b < cursor + n; ++b)
                    SetEntry(map, b, quaver::kMapDouble);
            } else {
                if (!in.bytes(&map.half_cells[8 * size_t(cursor)], 8 * size_t(n))) return false;
                for (uint32_t b = cursor; b < cursor + n; ++b)
                    SetEntry(map, b, quaver::kMapHalf);
            }
            break;
        }
        case quaver::kTypeVoid:
            for (uint32_t b = cursor; b < cursor + n; ++b)
                SetEntry(map, b, quaver::kMapVoid);
            break;
        case quaver::kTypeSolid: {
            const int colour = in.byte();
            if (colour < 0) return false;
            for (uint32_t b = cursor; b < cursor + n; ++b)
                SetEntry(map, b, uint16_t(quaver::kMapSolid + colour));
            break;
        }
        }
        cursor += n;
    }
    return true;
}

} // namespace

bool ReadBlockRecords(VELFILE* work, BlockMap& map) {
    FileReader in{work};
    return ReadRecords(in, map);
}

bool ReadBlockRecords(const uint8_t* data, size_t size, size_t* used, BlockMap& map) {
    MemoryReader in{data, size};
    const bool ok = ReadRecords(in, map);
    // used receives the bytes consumed even on failure, which shows where parsing stopped.
    if (used) *used = in.pos;
    return ok;
}
