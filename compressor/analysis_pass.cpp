#include "compressor/analysis_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "compressor/block_map.h"
#include "compressor/frame_plan.h"
#include "compressor/passes.h"
#include "compressor/velutil/velutil.h"
#include "compressor/work_state.h"

std::function<void(const AnalysedFrame&)> g_analysis_observer;

// ---- bit estimates -------------------------------------------------------------------------

double HistogramBits(const uint32_t counts[256]) {
    double total = 0;
    for (int i = 0; i < 256; ++i)
        total += counts[i];
    double bits = 0;
    for (int i = 0; i < 256; ++i) {
        if (counts[i] == 0) continue;
        const double c = counts[i];
        bits += c * std::min(32.0, -std::log2(c / total));
    }
    return bits / total; // 0/0 for an empty histogram: not a number, and every comparison is false
}

BitEstimates EstimateBlockBits(const std::vector<uint32_t>& void_errors,
                               const std::vector<BlockCandidate>& candidates, const uint8_t* block_buffer) {
    enum { kSolid, kMonoColours, kMaskHigh, kMaskLow, kDoubleCells, kHalfCells, kFullPixels, kCount };
    std::vector<uint32_t> h(kCount * 256, 0);
    auto count = [&](int which, uint8_t value) { ++h[which * 256 + value]; };
    const size_t blocks = void_errors.size();
    for (size_t b = 0; b < blocks; ++b) {
        if (void_errors[b] == 0) continue;
        const BlockCandidate& c = candidates[b];
        count(kSolid, c.solid_colour);
        if (c.solid_error == 0) continue;
        count(kMonoColours, c.mono_description[2]);
        count(kMonoColours, c.mono_description[3]);
        count(kMaskHigh, c.mono_description[1]);
        count(kMaskLow, c.mono_description[0]);
        for (int k = 0; k < 4; ++k)
            count(kDoubleCells, c.double_cells[k]);
        if (c.mono_error == 0 || c.double_error == 0) continue;
        for (int k = 0; k < 8; ++k)
            count(kHalfCells, c.half_cells[k]);
        if (c.half_error == 0) continue;
        for (int k = 0; k < 16; ++k)
            count(kFullPixels, block_buffer[16 * b + k]);
    }
    auto e = [&](int which) { return float(HistogramBits(&h[which * 256])); };

    // Every intermediate result is a float: the estimates and their order decide the ratios.
    BitEstimates bits;
    bits.solid = e(kSolid);
    const float mono2 = 2.0f * e(kMonoColours);
    const float mono_low = mono2 + e(kMaskLow);
    bits.mono = mono_low + e(kMaskHigh);
    bits.double_ = 4.0f * e(kDoubleCells);
    bits.half = 8.0f * e(kHalfCells);
    bits.full = 16.0f * e(kFullPixels);

    // A richer kind never costs less than a poorer one it could stand in for.
    if (bits.mono <= bits.solid) bits.mono = 2.0f * bits.solid;
    if (bits.double_ <= bits.solid) bits.double_ = 2.0f * bits.solid;
    if (bits.half <= bits.double_) bits.half = 2.0f * bits.double_;
    if (bits.half <= bits.mono) bits.half = 2.0f * bits.mono;
    if (bits.full <= bits.half) bits.full = 2.0f * bits.half;
    // The mode bits after the type code (block_map.h).
    bits.double_ += 1.0f;
    bits.half += 2.0f;
    bits.full += 2.0f;
    return bits;
}

// ---- allocation ------------------------------------------------------------------------------

namespace {

// One pending upgrade, as one unsigned 128-bit number: the ratio's rank in the high 64 bits, the
// insertion count and the block below. The largest goes first: the largest ratio, and among
// equal ratios the one inserted last. Insertion counts are unique, so no two upgrades tie and
// every queue that takes the largest first takes them in the same order.
using Upgrade = unsigned __int128;

// A ratio as an unsigned number in the same order: a not-a-number ratio (0/0) ranks below every
// number, so such upgrades come last; -0 and +0 are equal, as they compare.
uint64_t RatioRank(double ratio) {
    if (std::isnan(ratio)) return 0;
    const uint64_t bits = std::bit_cast<uint64_t>(ratio + 0.0); // -0 + 0 is +0
    return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);      // -infinity still ranks above 0
}

uint32_t UpgradeBlock(Upgrade u) {
    return uint32_t(u);
}

// A heap of upgrades with the largest on top, four children to a node. The children of node i
// are 4i + 1 to 4i + 4, and node 1 sits on a 64-byte boundary, so each node's children fill one
// cache line: a sinking upgrade waits for one line per level, and there are half as many levels
// as in a binary heap. An upgrade taken is usually followed by the same block's next one: that
// one takes the top's place and sinks once, instead of the top leaving and the new one rising.
struct UpgradeHeap {
    std::vector<Upgrade> storage;
    Upgrade* items = nullptr; // node 0 of the heap, inside storage
    size_t size = 0;

    bool empty() const { return size == 0; }
    Upgrade top() const { return items[0]; }

    // Makes a heap of the given upgrades, bottom up.
    void assign(const std::vector<Upgrade>& upgrades) {
        size = upgrades.size();
        storage.assign(size + 4, Upgrade(0));
        const uintptr_t at = reinterpret_cast<uintptr_t>(storage.data() + 1);
        items = storage.data() + (64 - at % 64) % 64 / sizeof(Upgrade);
        std::copy(upgrades.begin(), upgrades.end(), items);
        for (size_t i = size / 4 + 1; i-- > 0;)
            sink(i, items[i]);
    }
    void pop() {
        --size;
        if (size != 0) sink(0, items[size]);
    }
    void replace_top(Upgrade u) { sink(0, u); }

  private:
    // Puts u at i or below, moving larger children up.
    void sink(size_t i, Upgrade u) {
        for (;;) {
            const size_t first = 4 * i + 1;
            if (first >= size) break;
            // The largest of the children, the first of equals (there are none: insertion
            // counts differ); missing children are the first one again.
            size_t best = first;
            const size_t last = std::min(first + 3, size - 1);
            for (size_t c = first + 1; c <= first + 3; ++c) {
                const size_t at = c <= last ? c : first;
                best = items[best] < items[at] ? at : best;
            }
            if (!(u < items[best])) break;
            items[i] = items[best];
            i = best;
        }
        items[i] = u;
    }
};

enum class Pick { first, greater, greater_or_equal };

struct Allocation {
    float cost[6]; // bits of each kind; void costs nothing
    uint32_t e[6]; // errors of the block being looked at; full has none
    UpgradeHeap queue;
    uint32_t inserted = 0;

    void LoadErrors(uint32_t void_error, const BlockCandidate& c) {
        e[kKindVoid] = void_error;
        e[kKindSolid] = c.solid_error;
        e[kKindMono] = c.mono_error;
        e[kKindDouble] = c.double_error;
        e[kKindHalf] = c.half_error;
        e[kKindFull] = 0;
    }

    // Error removed per extra bit: the error difference as a signed 32-bit value over the bit
    // difference (a float). x/0 is an infinity, 0/0 not a number.
    double Ratio(int from, int to) const {
        const float bits = cost[to] - cost[from];
        return double(int32_t(e[from] - e[to])) / double(bits);
    }

    struct Best {
        double ratio = 0;
        uint8_t state = 0;
        void Offer(Pick pick, double ratio_, int from, int to) {
            const bool take = pick == Pick::first || (pick == Pick::greater && ratio_ > ratio) ||
                              (pick == Pick::greater_or_equal && ratio_ >= ratio);
            if (take) {
                ratio = ratio_;
                state = uint8_t(to << 4 | from);
            }
        }
    };

    Upgrade Make(const Best& best, uint32_t block) {
        return Upgrade(RatioRank(best.ratio)) << 64 | Upgrade(inserted++) << 32 | block;
    }
    // The next upgrade of a block that has just reached kind `to` (from `from`) with a nonzero
    // error, in place of the upgrade on top of the queue, which it took; a full block has none,
    // and its upgrade leaves the queue. Writes the block's new state.
    void Next(int from, int to, uint32_t block, uint8_t& state) {
        Best best;
        switch (to) {
        case kKindSolid: // only from void
            best.Offer(Pick::first, Ratio(kKindSolid, kKindMono), kKindSolid, kKindMono);
            best.Offer(Pick::greater_or_equal, Ratio(kKindSolid, kKindDouble), kKindSolid, kKindDouble);
            best.Offer(Pick::greater_or_equal, Ratio(kKindSolid, kKindHalf), kKindSolid, kKindHalf);
            best.Offer(Pick::greater, Ratio(kKindSolid, kKindFull), kKindSolid, kKindFull);
            break;
        case kKindMono:
            if (from == kKindDouble) {
                best.Offer(Pick::first, Ratio(kKindMono, kKindHalf), kKindMono, kKindHalf);
            } else {
                best.Offer(Pick::first,
                           cost[kKindDouble] > cost[kKindMono] ? Ratio(kKindMono, kKindDouble) : -1.0,
                           kKindMono, kKindDouble);
                best.Offer(Pick::greater, Ratio(kKindMono, kKindHalf), kKindMono, kKindHalf);
            }
            best.Offer(Pick::greater, Ratio(kKindMono, kKindFull), kKindMono, kKindFull);
            break;
        case kKindDouble:
            if (from == kKindMono) {
                best.Offer(Pick::first, Ratio(kKindDouble, kKindHalf), kKindDouble, kKindHalf);
            } else {
                best.Offer(Pick::first,
                           cost[kKindMono] > cost[kKindDouble] ? Ratio(kKindDouble, kKindMono) : -1.0,
                           kKindDouble, kKindMono);
                best.Offer(Pick::greater, Ratio(kKindDouble, kKindHalf), kKindDouble, kKindHalf);
            }
            best.Offer(Pick::greater, Ratio(kKindDouble, kKindFull), kKindDouble, kKindFull);
            break;
        case kKindHalf:
            best.Offer(Pick::first, Ratio(kKindHalf, kKindFull), kKindHalf, kKindFull);
            break;
        default:
            state = uint8_t(to);
            queue.pop();
            return;
        }
        state = best.state;
        queue.replace_top(Make(best, block));
    }
};

} // namespace

float AllocateBlocks(const BitEstimates& bits, float budget, bool key_start,
                     const std::vector<uint32_t>& void_errors, const std::vector<BlockCandidate>& candidates,
                     std::vector<uint8_t>& states) {
    const uint32_t blocks = uint32_t(void_errors.size());
    states.assign(blocks, 0);
    Allocation a;
    a.cost[kKindVoid] = 0;
    a.cost[kKindSolid] = bits.solid;
    a.cost[kKindMono] = bits.mono;
    a.cost[kKindDouble] = bits.double_;
    a.cost[kKindHalf] = bits.half;
    a.cost[kKindFull] = bits.full;

    // The starting upgrades are gathered first and made a heap at once.
    std::vector<Upgrade> starting;
    starting.reserve(blocks);
    if (key_start) {
        budget -= float(blocks) * bits.solid; // every block is at least solid
        for (uint32_t b = 0; b < blocks; ++b) {
            a.LoadErrors(void_errors[b], candidates[b]);
            if (a.e[kKindSolid] == 0) {
                states[b] = kKindSolid;
                continue;
            }
            Allocation::Best best;
            best.Offer(Pick::first, a.Ratio(kKindSolid, kKindMono), kKindSolid, kKindMono);
            best.Offer(Pick::greater, a.Ratio(kKindSolid, kKindDouble), kKindSolid, kKindDouble);
            best.Offer(Pick::greater, a.Ratio(kKindSolid, kKindHalf), kKindSolid, kKindHalf);
            best.Offer(Pick::greater, a.Ratio(kKindSolid, kKindFull), kKindSolid, kKindFull);
            states[b] = best.state;
            starting.push_back(a.Make(best, b));
        }
    } else {
        for (uint32_t b = 0; b < blocks; ++b) {
            a.LoadErrors(void_errors[b], candidates[b]);
            if (a.e[kKindVoid] == 0) {
                states[b] = kKindVoid;
                continue;
            }
            Allocation::Best best;
            best.Offer(Pick::first, a.Ratio(kKindVoid, kKindSolid), kKindVoid, kKindSolid);
            best.Offer(Pick::greater, a.Ratio(kKindVoid, kKindMono), kKindVoid, kKindMono);
            best.Offer(Pick::greater, a.Ratio(kKindVoid, kKindDouble), kKindVoid, kKindDouble);
            best.Offer(Pick::greater, a.Ratio(kKindVoid, kKindHalf), kKindVoid, kKindHalf);
            best.Offer(Pick::greater, a.Ratio(kKindVoid, kKindFull), kKindVoid, kKindFull);
            states[b] = best.state;
            starting.push_back(a.Make(best, b));
        }
    }

    a.queue.assign(starting);

    while (budget > 0 && !a.queue.empty()) {
        const uint32_t b = UpgradeBlock(a.queue.top());
        const int from = states[b] & 15, to = states[b] >> 4;
        budget -= a.cost[to] - a.cost[from];
        a.LoadErrors(void_errors[b], candidates[b]);
        if (a.e[to] == 0) {
            states[b] = uint8_t(to);
            a.queue.pop();
        } else {
            a.Next(from, to, b, states[b]);
        }
    }
    return budget;
}

std::vector<uint8_t> ReconstructionPicture(const AnalysedFrame& frame) {
    std::vector<uint8_t> picture(size_t(frame.width) * frame.coded_height);
    const uint32_t per_row = frame.width / 4, blocks = per_row * (frame.coded_height / 4);
    for (uint32_t b = 0; b < blocks; ++b) {
        const size_t origin = size_t(b / per_row) * 4 * frame.width + size_t(b % per_row) * 4;
        for (int r = 0; r < 4; ++r)
            std::memcpy(&picture[origin + size_t(r) * frame.width],
                        frame.reconstruction + 16 * size_t(b) + 4 * r, 4);
    }
    return picture;
}

// ---- the pass ------------------------------------------------------------------------------

namespace {

quaver::BlockKind MapKindOf(int kind) {
    switch (kind) {
    case kKindSolid:
        return quaver::BlockKind::solid;
    case kKindMono:
        return quaver::BlockKind::mono;
    case kKindDouble:
        return quaver::BlockKind::double_;
    case kKindHalf:
        return quaver::BlockKind::half;
    case kKindFull:
        return quaver::BlockKind::full;
    default:
        return quaver::BlockKind::void_;
    }
}

void ReportWorkFileError() {
    VELDialogMessage("Error writing to disk - probably out of disk space.", g_work.dialog);
    g_work.failure = 1;
}

// What the pass keeps from frame to frame.
struct AnalysisState {
    BlockGeometry geometry;
    uint32_t blocks = 0, per_row = 0;
    BlockCoders coders;
    BlockMap map;
    std::unique_ptr<ColourTables> tables = std::make_unique<ColourTables>();
    std::vector<uint8_t> block_buffer, previous, recon, following, states, palette;
    std::vector<uint32_t> void_errors;
    std::vector<BlockCandidate> candidates;
    BlockPassScratch scratch;
    uint32_t since_key = 0;
    bool next_palette_changed = false; // the frame after the current one brings a new palette
};

void InitAnalysisState(AnalysisState& s) {
    const WorkState& w = g_work;
    s.geometry = BlockGeometry{w.width, w.coded_height, w.row_stride};
    s.blocks = s.geometry.block_count();
    s.per_row = s.geometry.blocks_per_row();
    s.coders = BlockCoders{w.coders[kCoderMonoMap], w.coders[kCoderMonoColour], w.coders[kCoderFull],
                           w.coders[kCoderType]};
    InitBlockMap(s.map, s.geometry);
    s.block_buffer.assign(16 * size_t(s.blocks), 0);
    s.previous.assign(16 * size_t(s.blocks), 0);
    s.recon.assign(16 * size_t(s.blocks), 0);
    s.states.assign(s.blocks, 0);
    s.palette.assign(768, 0);
    s.void_errors.assign(s.blocks, 0);
    s.candidates.assign(s.blocks, BlockCandidate{});
}

// The frame being analysed, once its pictures are in place.
struct FrameStart {
    bool key = false;
    bool palette_changed = false;
    int32_t allotment = 0; // bytes
    UsableRange range;
};

// Sound chunk, the front of the lookahead (moved on past this frame), colour tables and the
// block buffer. False when the pass must stop.
bool StartFrame(AnalysisState& s, uint32_t i, FrameStart& frame) {
    WorkState& w = g_work;
    const Lookahead& look = g_frames.lookahead;
    w.frame_index = int32_t(i);
    w.percent = int32_t(uint64_t(i + 1) * 92 / w.frames_to_write);

    PaceSound(i);

    frame.palette_changed = i == 0 ? AdvanceLookahead() : s.next_palette_changed;
    frame.allotment = look.allotment;
    frame.key = look.slots[0].budget.key;
    if (w.failure) return false;

    if (frame.palette_changed) BuildColourTables(*s.tables, look.palettes[0].data());
    std::memcpy(s.palette.data(), look.palettes[0].data(), 768);
    GatherBlocks(s.geometry, look.frames[0].data(), s.block_buffer.data());
    frame.range = UsableRange{look.slots[0].first_usable, look.slots[0].usable_count};

    s.next_palette_changed = i + 1 < w.frames_to_write ? AdvanceLookahead() : false;
    return true;
}

// The frame's budget in bits: its allotment less the sound expected beside it.
float BudgetBits(int32_t allotment) {
    uint32_t budget_bytes = uint32_t(std::max(allotment, 0));
    if (g_work.sound) {
        const uint32_t sound = ExpectedSoundBytes();
        budget_bytes = budget_bytes > sound ? budget_bytes - sound : 0;
    }
    return float(budget_bytes) * 8.0f;
}

// Candidates of their own pixels for the blocks that show the source already (void error 0).
void SearchUnchangedBlocks(AnalysisState& s, UsableRange range) {
    s.scratch.fresh.clear();
    for (uint32_t b = 0; b < s.blocks; ++b)
        if (s.void_errors[b] == 0) s.scratch.fresh.push_back(b);
    SearchOwnPixels(*s.tables, range, s.block_buffer.data(), s.scratch.fresh, s.candidates);
}

// Bit estimates and allocation, redone as a key frame when too much of a non-key frame changed.
// Sets frame.key and *promoted when it promotes the frame. False when the pass must stop.
bool AllocateFrame(AnalysisState& s, uint32_t i, FrameStart& frame, float budget, bool* promoted) {
    WorkState& w = g_work;
    bool key_start;
    if (frame.key) {
        key_start = true;
    } else {
        ++s.since_key;
        key_start = s.since_key >= w.sw.key_interval;
    }
    // Blocks that already show the source (void error 0) hold candidates worked out for
    // whatever they held when last computed, with their errors marked unusable. A key start
    // codes them at least solid, so they need candidates of their own pixels first.
    bool own_candidates = false;
    if (key_start && !frame.key) {
        SearchUnchangedBlocks(s, frame.range);
        own_candidates = true;
    }
    for (;;) {
        const BitEstimates bits = EstimateBlockBits(s.void_errors, s.candidates, s.block_buffer.data());
        if (key_start) s.since_key = 0;
        AllocateBlocks(bits, budget, key_start, s.void_errors, s.candidates, s.states);
        if (frame.key) return true;
        uint32_t changed = 0;
        for (uint8_t state : s.states)
            changed += (state & 15) != kKindVoid;
        if (changed <= w.auto_key_threshold) return true;

        char text[64];
        std::snprintf(text, sizeof text, "Auto-key-framing frame %u...", w.first_frame_number + i);
        SetStatusLine(text);
        if (w.failure) return false;
        if (!own_candidates) SearchUnchangedBlocks(s, frame.range);
        std::fill(s.void_errors.begin(), s.void_errors.end(), kForcedError);
        MarkKeyFrame(g_frames.plan, i); // the encoding pass marks it too
        frame.key = key_start = *promoted = true;
    }
}

// The map entries, the picture the player will show, the coders' statistics and the work-file
// records of the frame.
void CommitFrame(AnalysisState& s) {
    std::memcpy(s.previous.data(), s.block_buffer.data(), s.block_buffer.size());
    for (uint32_t b = 0; b < s.blocks; ++b)
        StoreBlockCoding(s.map, b, MapKindOf(s.states[b] & 15), s.candidates[b], &s.block_buffer[16 * size_t(b)],
                         &s.recon[16 * size_t(b)]);
    EmitFrameBlocks(s.map, FullPixelSource{s.block_buffer.data(), true}, EmitMode::statistics, s.coders,
                    g_work.work_file);
    for (HUFFCODER* c : g_work.coders)
        HuffInitLasts(c);
}

void ShowObserver(const AnalysisState& s, uint32_t i, const FrameStart& frame, bool promoted, float budget) {
    AnalysedFrame seen;
    seen.index = i;
    seen.key = frame.key;
    seen.promoted = promoted;
    seen.width = s.geometry.width;
    seen.coded_height = s.geometry.coded_height;
    seen.reconstruction = s.recon.data();
    seen.palette = s.palette.data();
    seen.states = s.states.data();
    seen.budget_bits = budget;
    g_analysis_observer(seen);
}

} // namespace

void RunAnalysisPass() {
    WorkState& w = g_work;
    if (w.failure) return;
    if (!w.source || !w.work_file) {
        w.failure = 1;
        return;
    }
    for (HUFFCODER* c : w.coders)
        HuffInitStats(c);
    AnalysisState s;
    InitAnalysisState(s);
    g_frames.force_palette = true;
    RestartFramePlan();
    ResetLookahead();

    for (uint32_t i = 0; i < w.frames_to_write; ++i) {
        FrameStart frame;
        if (!StartFrame(s, i, frame)) return;

        BlockPassFrame blocks;
        blocks.tables = s.tables.get();
        blocks.range = frame.range;
        blocks.key = frame.key;
        blocks.keep_previous = i > 0 && !frame.palette_changed;
        blocks.blocks = s.blocks;
        blocks.per_row = s.per_row;
        blocks.current = s.block_buffer.data();
        blocks.previous = s.previous.data();
        blocks.recon = s.recon.data();
        AnalyseBlocks(blocks, s.void_errors, s.candidates, s.scratch);

        // The next frame brings a new palette: blocks that stay the same in it are coded now, so
        // that the palette change does not leave them as the old indices.
        if (s.next_palette_changed) {
            s.following.resize(s.block_buffer.size());
            GatherBlocks(s.geometry, g_frames.lookahead.frames[0].data(), s.following.data());
            ForceBlocksKeptAcrossPalette(s.block_buffer.data(), s.following.data(), s.void_errors, s.candidates);
        }

        const float budget = BudgetBits(frame.allotment);
        bool promoted = false;
        if (!AllocateFrame(s, i, frame, budget, &promoted)) return;
        CommitFrame(s);
        if (g_analysis_observer) ShowObserver(s, i, frame, promoted, budget);

        if (VELFileError(w.work_file) && !w.failure) ReportWorkFileError();
        if (w.failure) return;
    }
}

void AnalysisPass() {
    RunAnalysisPass();
}
