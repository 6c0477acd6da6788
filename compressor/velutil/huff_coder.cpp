// Huffman coders of 16-bit symbols: statistics, length-limited canonical codes, tree
// description and code output. The decoder that mirrors this file is
// compressor/format/huff_decoder.cpp; docs/quaver-format.md describes the byte forms.
#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "compressor/velutil/velutil_file.h"
#include "compressor/velutil/velutil_huff.h"

using quaver::HuffLasts;
using quaver::kHuffEvents;
using quaver::kHuffLengthBits;
using quaver::kHuffMaxCodeLength;
using quaver::kHuffRepeatBase;

struct HUFFCODER {
    VELFILE* output = nullptr;
    std::vector<uint64_t> counts; // per event, first pass
    std::vector<uint8_t> lengths; // per event, 0 = no code
    std::vector<uint32_t> codes;  // per event, bit-reversed so that PutBits sends the first bit first
    std::vector<uint32_t> used;   // events with a nonzero count, in the order first counted
    // HuffPredictBits' lengths, all 0 between calls: a prediction touches only the used events
    // instead of walking every one of the 65,540.
    mutable std::vector<uint8_t> predict_lengths;
    HuffLasts lasts{};
    bool failed = false;
};

namespace {

// The event that coding `symbol` produces now, and the recent-value update that follows it.
// Decoder mirror: HuffDecodeSymbol (huff_decoder.cpp).
uint32_t NextEvent(HUFFCODER* c, uint32_t symbol) {
    const uint16_t v = static_cast<uint16_t>(symbol);
    const int place = quaver::HuffLastsFind(c->lasts, v);
    quaver::HuffLastsTouch(c->lasts, v);
    return place >= 0 ? kHuffRepeatBase + static_cast<uint32_t>(place) : v;
}

uint32_t ReverseBits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i)
        r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

// Code lengths for the used events (ascending by count; ties by event), limited to
// kHuffMaxCodeLength. Returns false when no such code exists (more events than 2^limit).
bool BuildLengths(const std::vector<uint32_t>& used, const std::vector<uint64_t>& counts,
                  std::vector<uint8_t>& lengths) {
    const size_t n = used.size();
    if (n == 1) {
        lengths[used[0]] = 1; // a lone event still takes one bit so every code is a real prefix
        return true;
    }
    if (n > (size_t{1} << kHuffMaxCodeLength)) return false;

    // Two-queue Huffman construction over leaves sorted by weight: internal nodes are made in
    // non-decreasing weight order, so the smallest two are always at the queue heads.
    std::vector<uint64_t> weight(2 * n - 1);
    std::vector<uint32_t> parent(2 * n - 1, 0);
    for (size_t i = 0; i < n; ++i)
        weight[i] = counts[used[i]];
    size_t leaf = 0, node = n, next = n;
    auto take = [&]() -> size_t {
        if (leaf < n && (node >= next || weight[leaf] <= weight[node])) return leaf++;
        return node++;
    };
    for (; next < 2 * n - 1; ++next) {
        const size_t a = take();
        const size_t b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint32_t>(next);
    }
    std::vector<uint32_t> depth(2 * n - 1, 0);
    for (size_t i = 2 * n - 1; i-- > 0;)
        if (i != 2 * n - 2) depth[i] = depth[parent[i]] + 1;

    // Count leaves per depth, then pull leaves deeper than the limit up, keeping the Kraft sum
    // at exactly 1 (the adjustment of JPEG's Annex K.3: two leaves at depth i become one at
    // i - 1, and a leaf at a shallower depth j becomes two at j + 1).
    uint32_t max_depth = 0;
    for (size_t i = 0; i < n; ++i)
        max_depth = std::max(max_depth, depth[i]);
    std::vector<uint64_t> per_length(std::max<uint32_t>(max_depth, kHuffMaxCodeLength) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++per_length[depth[i]];
    for (uint32_t i = max_depth; i > static_cast<uint32_t>(kHuffMaxCodeLength); --i) {
        while (per_length[i] > 0) {
            uint32_t j = i - 2;
            while (j > 0 && per_length[j] == 0)
                --j;
            if (j == 0 || per_length[i] < 2) return false;
            per_length[i] -= 2;
            per_length[i - 1] += 1;
            per_length[j + 1] += 2;
            per_length[j] -= 1;
        }
    }
    // Shortest codes to the most frequent events: walk the leaves from the heaviest.
    size_t k = n;
    for (int len = 1; len <= kHuffMaxCodeLength; ++len)
        for (uint64_t m = per_length[len]; m > 0; --m)
            lengths[used[--k]] = static_cast<uint8_t>(len);
    return k == 0;
}

// Canonical codes: by length, then by event, consecutive values. Decoder mirror:
// HuffBuildDecoder (huff_decoder.cpp).
void AssignCodes(HUFFCODER* c) {
    uint32_t per_length[kHuffMaxCodeLength + 1] = {};
    for (uint32_t e = 0; e < kHuffEvents; ++e)
        if (c->lengths[e]) ++per_length[c->lengths[e]];
    uint32_t next_code[kHuffMaxCodeLength + 1] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kHuffMaxCodeLength; ++len) {
        code = (code + per_length[len - 1]) << 1;
        next_code[len] = code;
    }
    for (uint32_t e = 0; e < kHuffEvents; ++e) {
        const int len = c->lengths[e];
        if (len) c->codes[e] = ReverseBits(next_code[len]++, len);
    }
}

// Elias gamma code of v >= 1: (bits - 1) zero bits, a one bit, then the low (bits - 1) bits
// of v as one LSB-first field. Decoder mirror: ReadGamma (huff_decoder.cpp).
void PutGamma(VELFILE* f, uint32_t v) {
    int bits = 0;
    while ((v >> bits) > 1)
        ++bits; // bits = floor(log2 v)
    if (bits) VELFilePutBits(f, 0, bits);
    VELFilePutBits(f, 1, 1);
    if (bits) VELFilePutBits(f, v & ((1u << bits) - 1), bits);
}

} // namespace

HUFFCODER* HuffOpen(int /*flags*/) {
    HUFFCODER* c = new (std::nothrow) HUFFCODER;
    if (!c) return nullptr;
    try {
        c->counts.assign(kHuffEvents, 0);
        c->lengths.assign(kHuffEvents, 0);
        c->codes.assign(kHuffEvents, 0);
        c->predict_lengths.assign(kHuffEvents, 0);
    } catch (const std::bad_alloc&) {
        delete c;
        return nullptr;
    }
    return c;
}

void HuffSetOutput(HUFFCODER* coder, VELFILE* output) {
    coder->output = output;
}

void HuffInitStats(HUFFCODER* coder) {
    std::fill(coder->counts.begin(), coder->counts.end(), 0);
    std::fill(coder->lengths.begin(), coder->lengths.end(), 0);
    coder->used.clear();
    quaver::HuffLastsReset(coder->lasts);
    coder->failed = false;
}

void HuffAddStat(HUFFCODER* coder, uint32_t symbol) {
    const uint32_t event = NextEvent(coder, symbol);
    if (coder->counts[event]++ == 0) coder->used.push_back(event);
}

int64_t HuffPredictBits(const HUFFCODER* coder, int64_t* tree_bits) {
    // The used events as a walk over all of them finds them, then ascending by count (ties by
    // event), as HuffStartEncode orders them.
    std::vector<uint32_t> by_event = coder->used;
    std::sort(by_event.begin(), by_event.end());
    std::vector<uint32_t> used = by_event;
    std::stable_sort(used.begin(), used.end(),
                     [&](uint32_t a, uint32_t b) { return coder->counts[a] < coder->counts[b]; });
    std::vector<uint8_t>& lengths = coder->predict_lengths;
    const auto clear = [&] {
        for (uint32_t e : by_event)
            lengths[e] = 0;
    };
    if (!used.empty() && !BuildLengths(used, coder->counts, lengths)) {
        clear();
        return -1;
    }
    // The same walk as the tree description below, counting instead of writing.
    int64_t tree = 0, coded = 0;
    uint32_t previous_plus_one = 0;
    for (uint32_t e : by_event) {
        if (!lengths[e]) continue;
        const uint32_t gap = e - previous_plus_one + 1;
        int bits = 0;
        while ((gap >> bits) > 1)
            ++bits;
        tree += 2 * bits + 1 + kHuffLengthBits;
        coded += int64_t(coder->counts[e]) * lengths[e];
        previous_plus_one = e + 1;
    }
    clear();
    if (tree_bits) *tree_bits = tree;
    return coded;
}

int32_t HuffStartEncode(HUFFCODER* coder) {
    std::vector<uint32_t> used;
    for (uint32_t e = 0; e < kHuffEvents; ++e)
        if (coder->counts[e]) used.push_back(e);
    std::stable_sort(used.begin(), used.end(),
                     [&](uint32_t a, uint32_t b) { return coder->counts[a] < coder->counts[b]; });
    std::fill(coder->lengths.begin(), coder->lengths.end(), 0);
    if (!used.empty() && !BuildLengths(used, coder->counts, coder->lengths)) return -1;
    AssignCodes(coder);

    // Tree description: for each coded event in ascending order, the gap since the previous
    // coded event (gamma code of gap + 1) and the code length. The count is the header value.
    uint32_t previous_plus_one = 0;
    int32_t count = 0;
    for (uint32_t e = 0; e < kHuffEvents; ++e) {
        if (!coder->lengths[e]) continue;
        PutGamma(coder->output, e - previous_plus_one + 1);
        VELFilePutBits(coder->output, coder->lengths[e], kHuffLengthBits);
        previous_plus_one = e + 1;
        ++count;
    }
    quaver::HuffLastsReset(coder->lasts);
    return count;
}

int HuffEncode(HUFFCODER* coder, uint32_t symbol) {
    const uint32_t e = NextEvent(coder, symbol);
    const int len = coder->lengths[e];
    if (!len) {
        coder->failed = true;
        return 0;
    }
    VELFilePutBits(coder->output, coder->codes[e], len);
    return 1;
}

void HuffInitLasts(HUFFCODER* coder) {
    quaver::HuffLastsReset(coder->lasts);
}

int HuffFailed(const HUFFCODER* coder) {
    return coder->failed ? 1 : 0;
}

void HuffClose(HUFFCODER* coder) {
    delete coder;
}
