// Huffman coders of 16-bit symbols (the encoder side; the decoder is quaver_format's
// huff_decoder.h). Byte forms are described in docs/quaver-format.md.
//
// Life of a coder:
//   HuffOpen(0) -> HuffSetOutput(coder, file)
//   first pass:  HuffInitStats, then per frame HuffAddStat(symbol)... HuffInitLasts
//   second pass: HuffStartEncode (writes the tree description, returns the header value),
//                then per frame HuffEncode(symbol)... HuffInitLasts
//   HuffClose
//
// The coder keeps a short list of recently coded values (most recent first). A symbol that
// is in the list is coded as a "repeat" event naming its place instead of the symbol itself;
// the list is emptied by HuffInitLasts. HuffAddStat counts exactly the events that
// HuffEncode later codes, so the second pass must hand over the same symbols in the same
// order with HuffInitLasts at the same places.
#pragma once

#include <cstdint>

#include "compressor/format/quaver_tables.h" // kHuffLasts, kHuffEvents, kHuffMaxCodeLength

struct VELFILE;
struct HUFFCODER;

// flags must be 0. Null when out of memory.
HUFFCODER* HuffOpen(int flags);
// The file that the tree description and codes are written to (bits via VELFilePutBits).
void HuffSetOutput(HUFFCODER* coder, VELFILE* output);
// Clears the statistics, the codes and the recent values (before the first pass).
void HuffInitStats(HUFFCODER* coder);
// Counts the event that coding `symbol` (its low 16 bits) now would produce and updates
// the recent values.
void HuffAddStat(HUFFCODER* coder, uint32_t symbol);
// Builds length-limited canonical codes from the statistics, writes the tree description
// to the output and empties the recent values; HuffEncode codes from then on. Returns the header value (the
// number of events that have a code: 0 for a coder that counted nothing, which writes an empty description),
// or -1 when no code within kHuffMaxCodeLength exists (unreachable with quaver::kHuffEvents <=
// 2^quaver::kHuffMaxCodeLength, kept for the header's contract).
int32_t HuffStartEncode(HUFFCODER* coder);
// What HuffStartEncode and the HuffEncode calls of the counted events would write, in bits,
// without writing: the coded events' total, and in *tree_bits (when not null) the tree
// description's. -1 when no code exists (as HuffStartEncode). Uses the coder's scratch: not for
// two threads on one coder at once.
int64_t HuffPredictBits(const HUFFCODER* coder, int64_t* tree_bits);
// Writes the code of `symbol` (through the recent values, as HuffAddStat counted it).
// Returns 0 and writes nothing when the event was never counted (the passes disagree);
// the coder then also remembers the failure (HuffFailed).
int HuffEncode(HUFFCODER* coder, uint32_t symbol);
// Empties the recent values (after every frame, in both passes).
void HuffInitLasts(HUFFCODER* coder);
// 1 when HuffEncode was ever handed an event without a code.
int HuffFailed(const HUFFCODER* coder);
// Null is allowed.
void HuffClose(HUFFCODER* coder);
