#include "compressor/analysis_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "compressor/block_map.h"
#include "compressor/decision_errors.h"
#include "compressor/frame_plan.h"
#include "compressor/measured_plan.h"
#include "compressor/palette_chunk.h"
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
    bool exact_only = false;           // the measured plan's exact trial: exact candidates only
    // The measured plan's decisions (decision_errors.h).
    SquaredDistances squared;
    std::vector<uint8_t> weights;
    std::vector<uint32_t> decision_void;
    std::vector<BlockCandidate> decision_candidates;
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
    // The measured plan's (/+) only.
    uint32_t rate = 0;        // the plan's bytes for this frame
    uint32_t sound_bytes = 0; // the frame's sound chunk
    double target = 0;        // bytes the frame may take in the file
};

enum class MeasuredKind {
    exact,    // every frame coded exactly, to see whether the exact file fits
    measured, // the budget spent on measured bytes
};

// The state of one run of the pass under the measured plan (measured_plan.h).
struct MeasuredRun {
    MeasuredKind kind = MeasuredKind::exact;
    MeasuredPlan plan;
    SymbolCosts costs;
    // Each frame's sound chunk, recorded on the first run: later runs write them again, since
    // the sound source runs once.
    std::vector<std::vector<uint8_t>> sound_chunks;
    uint8_t reference[768] = {}; // the player's palette, for the chunk sizes
    double abort_above = 0;      // exact run: stop once the file passes this many bytes
    double taken = 0;            // bytes of the frames done
    double first_bytes = 0;      // bytes of the first frame
    uint64_t side_bytes = 0;     // palette and sound chunks of all frames
    uint64_t mode_bits = 0;      // raw mode bits of all frames
    uint32_t starved = 0;        // frames held at the least they can take, and still above their share
    // Allocation bits per measured bit, from the frames so far: one for key starts and one for
    // each parity of the other frames. In a slow pan the frames alternate between two such ratios
    // (about 0.87 and 1.04), so the last frame's alone misses nearly every frame and has it
    // allocated twice. 0 until a frame of that kind has set it.
    double calibration[3] = {};
    double drift = 0;     // the coders' own prediction of the frames so far less their measured bytes
    double saturated = 0; // bytes of the frames that left part of their budget, every block exact
};

// The frame's sound chunk: made by the sound source on the first run and recorded, written again
// from the record on the later ones. Returns its bytes.
uint32_t FrameSound(uint32_t i, MeasuredRun& run) {
    VELFILE* work = g_work.work_file;
    if (i < run.sound_chunks.size()) {
        const std::vector<uint8_t>& chunk = run.sound_chunks[i];
        VELFilePut32(work, uint32_t(chunk.size()));
        if (!chunk.empty()) VELFilePut(work, chunk.data(), chunk.size());
        return uint32_t(chunk.size());
    }
    const int64_t start = VELFileGetPos(work);
    PaceSound(i);
    const int64_t end = VELFileGetPos(work);
    std::vector<uint8_t> chunk(size_t(std::max<int64_t>(end - start - 4, 0)));
    VELFileSetPos(work, start + 4);
    if (!chunk.empty()) VELFileGet(work, chunk.data(), chunk.size());
    VELFileSetPos(work, end);
    run.sound_chunks.push_back(std::move(chunk));
    return uint32_t(run.sound_chunks.back().size());
}

// Sound chunk, the front of the lookahead (moved on past this frame), colour tables and the
// block buffer. False when the pass must stop.
bool StartFrame(AnalysisState& s, uint32_t i, FrameStart& frame, MeasuredRun* run) {
    WorkState& w = g_work;
    const Lookahead& look = g_frames.lookahead;
    w.frame_index = int32_t(i);
    w.percent = int32_t(uint64_t(i + 1) * 92 / w.frames_to_write);

    if (run)
        frame.sound_bytes = FrameSound(i, *run);
    else
        PaceSound(i);

    frame.palette_changed = i == 0 ? AdvanceLookahead() : s.next_palette_changed;
    frame.allotment = look.allotment;
    frame.key = look.slots[0].budget.key;
    frame.rate = look.slots[0].budget.rate;
    if (w.failure) return false;
    if (run && run->kind == MeasuredKind::measured) {
        const uint32_t count = std::max<uint32_t>(look.window_count, 1);
        std::vector<uint32_t> rates(count), estimates(count);
        for (uint32_t k = 0; k < count; ++k) {
            rates[k] = look.slots[k].budget.rate;
            estimates[k] = look.slots[k].estimate;
        }
        frame.target = MeasuredAllotment(run->plan, rates.data(), estimates.data(), count);
    }

    if (frame.palette_changed) {
        BuildColourTables(*s.tables, look.palettes[0].data());
        if (run) BuildSquaredDistances(s.squared, look.palettes[0].data());
    }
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
    SearchOwnPixels(*s.tables, range, s.block_buffer.data(), s.scratch.fresh, s.candidates, s.exact_only);
}

// Bit estimates and allocation, redone as a key frame when too much of a non-key frame changed.
// Sets frame.key and *promoted when it promotes the frame. False when the pass must stop.
// Whether the frame starts as a key frame (a key frame, or the key interval reached), counting
// the frames since the last key. Blocks that already show the source (void error 0) hold
// candidates worked out for whatever they held when last computed, with their errors marked
// unusable. A key start codes them at least solid, so they need candidates of their own pixels
// first: *own_candidates says they were searched here.
bool StartFrame(AnalysisState& s, const FrameStart& frame, bool* own_candidates) {
    bool key_start;
    if (frame.key) {
        key_start = true;
    } else {
        ++s.since_key;
        key_start = s.since_key >= g_work.sw.key_interval;
    }
    *own_candidates = false;
    if (key_start && !frame.key) {
        SearchUnchangedBlocks(s, frame.range);
        *own_candidates = true;
    }
    return key_start;
}

bool AllocateFrame(AnalysisState& s, uint32_t i, FrameStart& frame, float budget, bool* promoted) {
    WorkState& w = g_work;
    bool own_candidates;
    bool key_start = StartFrame(s, frame, &own_candidates);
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

// ---- the measured plan's allocation ----------------------------------------------------------

// Every block at its cheapest exact coding: void when it shows the source already (not on a key
// start), else the cheapest kind whose error is 0 by the frame's bit estimates, full at worst.
void ExactStates(const BitEstimates& bits, bool key_start, const std::vector<uint32_t>& void_errors,
                 const std::vector<BlockCandidate>& candidates, std::vector<uint8_t>& states) {
    const uint32_t blocks = uint32_t(void_errors.size());
    states.assign(blocks, kKindFull);
    const auto cost = [](float c) { return std::isnan(c) ? INFINITY : c; };
    for (uint32_t b = 0; b < blocks; ++b) {
        const BlockCandidate& c = candidates[b];
        if (!key_start && void_errors[b] == 0) {
            states[b] = kKindVoid;
        } else if (c.solid_error == 0) {
            states[b] = kKindSolid;
        } else {
            float best = INFINITY;
            const std::pair<uint32_t, int> options[] = {
                {c.mono_error, kKindMono}, {c.double_error, kKindDouble}, {c.half_error, kKindHalf}};
            const float costs[] = {cost(bits.mono), cost(bits.double_), cost(bits.half)};
            for (int k = 0; k < 3; ++k)
                if (options[k].first == 0 && (costs[k] < best || states[b] == kKindFull)) {
                    best = costs[k];
                    states[b] = uint8_t(options[k].second);
                }
        }
    }
}

// The frame's video bits as the file will hold them, for the states as they stand.
double MeasureStates(AnalysisState& s, MeasuredRun& run) {
    for (uint32_t b = 0; b < s.blocks; ++b)
        StoreBlockCoding(s.map, b, MapKindOf(s.states[b] & 15), s.candidates[b], &s.block_buffer[16 * size_t(b)],
                         nullptr);
    return MeasureFrameBits(run.costs, s.map, FullPixelSource{s.block_buffer.data(), true});
}

// Bytes of the frame's palette chunk against the player's palette (0 without a change).
uint32_t PaletteChunkBytes(const MeasuredRun& run, const uint8_t* palette, bool changed, bool key, uint32_t i) {
    if (!changed) return 0;
    std::vector<uint8_t> chunk;
    BuildPaletteChunk(run.reference, palette, PaletteChunkRestricted(key, i == 0), chunk);
    return uint32_t(chunk.size());
}

// The most frames one block's error is counted for: itself and the next eight.
constexpr uint32_t kPersistenceLimit = 9;
// A key start takes at most this many frame rates, plus kKeptKeyRates times the share of its
// detail (its blocks' solid-coding error) that the window's following frames keep unchanged.
constexpr double kKeyRates = 3.0;
constexpr double kKeptKeyRates = 8.0;

// The errors the measured plan's allocation weighs (decision_errors.h), for the frame as it starts:
// the window's following frames up to the first key frame or new palette say how long each block
// keeps its pixels. Returns the share of the frame's detail (the error a solid coding would leave,
// over the blocks that are not one colour) in blocks that the whole window keeps; 0 when no
// following frame keeps anything (the next one is a key frame or brings a new palette).
double PrepareDecisionErrors(AnalysisState& s, bool key_start) {
    const Lookahead& look = g_frames.lookahead;
    std::vector<const uint8_t*> following;
    for (uint32_t k = 0; k < look.window_count; ++k) {
        if (look.slots[k].palette_changed || look.slots[k].budget.key) break;
        following.push_back(look.frames[k].data());
    }
    PersistenceWeights(s.geometry, s.block_buffer.data(), FollowingFrames{following.data(), uint32_t(following.size())},
                       kPersistenceLimit, s.weights, key_start ? nullptr : &s.void_errors);
    double error = 0, kept = 0;
    for (uint32_t b = 0; b < s.blocks; ++b) {
        const uint32_t e = s.candidates[b].solid_error;
        if (e == 0 || e == kUnusableError) continue;
        error += e;
        if (!following.empty() && s.weights[b] > following.size()) kept += e;
    }
    SquaredDecisionErrors(s.squared, s.weights, key_start, s.block_buffer.data(),
                          s.recon.data(), s.void_errors, s.candidates, s.decision_void, s.decision_candidates);
    return error > 0 ? kept / error : 0.0;
}

size_t CalibrationSlot(bool key_start, uint32_t i) {
    return key_start ? 2 : i & 1;
}

// Allocation bits per measured bit for the frame: its kind's, else the other parity's, else 1.
double Calibration(const MeasuredRun& run, bool key_start, uint32_t i) {
    const size_t slot = CalibrationSlot(key_start, i);
    if (run.calibration[slot] > 0) return run.calibration[slot];
    if (!key_start && run.calibration[slot ^ 1] > 0) return run.calibration[slot ^ 1];
    return 1.0;
}

// Allocation under the measured plan: exact codings on the exact run; otherwise allocation, on the
// errors of PrepareDecisionErrors, with a budget corrected until the frame's measured bytes meet its target (within 6%: the carry takes
// the rest), at most three tries. Promotion to a key frame as in AllocateFrame. Returns the frame's bytes in the file, or
// -1 when the pass must stop.
int64_t AllocateMeasuredFrame(AnalysisState& s, uint32_t i, FrameStart& frame, MeasuredRun& run, bool* promoted) {
    WorkState& w = g_work;
    bool own_candidates;
    bool key_start = StartFrame(s, frame, &own_candidates);
    const bool exact = run.kind == MeasuredKind::exact;
    const uint8_t* palette = s.palette.data();
    double budget = 0, target_bits = 0, measured = 0;
    int tries = 0;
    BitEstimates bits; // worked out once per start (key or not)
    bool bits_ready = false;
    float left = 1;
    bool decisions_ready = false;
    // A key start is worth its share only as far as the window's following frames keep its
    // detail: in a pan nothing of it stays, and every byte above a few frames' rates is a byte the
    // frames after it do not get.
    if (!exact && key_start) {
        const double kept = PrepareDecisionErrors(s, key_start);
        decisions_ready = true;
        frame.target = std::min(frame.target, double(frame.rate) * run.plan.scale * (kKeyRates + kKeptKeyRates * kept));
    }
    // The palette chunk's bytes, worked out again only when a promotion makes the frame a key frame.
    uint32_t palette_bytes = PaletteChunkBytes(run, palette, frame.palette_changed, frame.key, i);
    bool palette_key = frame.key;
    for (;;) {
        if (palette_key != frame.key) {
            palette_bytes = PaletteChunkBytes(run, palette, frame.palette_changed, frame.key, i);
            palette_key = frame.key;
        }
        const uint32_t side = palette_bytes + frame.sound_bytes;
        // Video bits the target leaves, less the padding a frame takes on average. A new palette
        // on a frame that is not a key frame comes on top of the share: the frame must code every
        // block again under it, and the chunk would otherwise leave it next to nothing for them.
        const double own = frame.key ? double(side) : double(frame.sound_bytes);
        target_bits = (frame.target - own) * 8.0 - 20.0;
        if (tries == 0) budget = std::max(target_bits, 0.0) * Calibration(run, key_start, i);

        if (!bits_ready) bits = EstimateBlockBits(s.void_errors, s.candidates, s.block_buffer.data());
        if (key_start) s.since_key = 0;
        left = 1;
        if (exact) {
            ExactStates(bits, key_start, s.void_errors, s.candidates, s.states);
        } else {
            bits_ready = true;
            // Upgrades weighed by squared error over the frames the block keeps it.
            if (!decisions_ready) PrepareDecisionErrors(s, key_start);
            decisions_ready = true;
            left = AllocateBlocks(bits, float(budget), key_start, s.decision_void, s.decision_candidates, s.states);
        }
        if (!frame.key) {
            uint32_t changed = 0;
            for (uint8_t state : s.states)
                changed += (state & 15) != kKindVoid;
            if (changed > w.auto_key_threshold) {
                char text[64];
                std::snprintf(text, sizeof text, "Auto-key-framing frame %u...", w.first_frame_number + i);
                SetStatusLine(text);
                if (w.failure) return -1;
                if (!own_candidates) SearchUnchangedBlocks(s, frame.range);
                own_candidates = true;
                std::fill(s.void_errors.begin(), s.void_errors.end(), kForcedError);
                MarkKeyFrame(g_frames.plan, i);
                frame.key = key_start = *promoted = true;
                bits_ready = false;
                decisions_ready = false;
                continue;
            }
        }
        measured = MeasureStates(s, run);
        if (exact) break;
        // Allocation that spent its whole budget: what its bits came to.
        if (budget > 0 && measured > 0 && left <= 0)
            run.calibration[CalibrationSlot(key_start, i)] = std::clamp(budget / measured, 0.25, 4.0);
        // Nothing left to buy (every block exact), or nothing to give back (the least the frame
        // can take), or close enough.
        if (left > 0 && measured <= target_bits) break;
        if (std::fabs(measured - target_bits) <= 0.06 * target_bits) break;
        if (budget <= 0 && measured > target_bits) {
            if (measured > 1.1 * std::max(target_bits, 0.0)) ++run.starved;
            break;
        }
        if (++tries >= 3 || measured <= 0) break;
        const double factor = std::clamp(std::max(target_bits, 0.0) / measured, 0.2, 5.0);
        budget = target_bits <= 0 ? 0.0 : budget * factor;
    }
    if (palette_key != frame.key) palette_bytes = PaletteChunkBytes(run, palette, frame.palette_changed, frame.key, i);
    if (palette_bytes) std::memcpy(run.reference, palette, 768);
    run.side_bytes += uint64_t(palette_bytes) + frame.sound_bytes;
    run.mode_bits += run.costs.frame_mode_bits;
    const uint32_t bytes = FrameFileBytes(palette_bytes, frame.sound_bytes, measured);
    if (!exact && left > 0 && measured < target_bits) run.saturated += bytes;
    return bytes;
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

namespace {

double PredictFileBytes(const MeasuredRun& run, uint32_t frames_done);

// Frames of the measured plan between two looks at what the coders' final codes make of them.
// Each look builds the four codes afresh; the difference it finds moves slowly, and looking
// every 4 frames cost an eighth of the default plan's whole run on small frames.
constexpr uint32_t kDriftFrames = 12;

// One run of the pass over every frame, under the default plan (run null) or the measured one.
// False when it stopped early: a failure, or an exact run past its limit.
bool RunFrames(MeasuredRun* run) {
    WorkState& w = g_work;
    for (HUFFCODER* c : w.coders)
        HuffInitStats(c);
    AnalysisState s;
    InitAnalysisState(s);
    s.exact_only = run && run->kind == MeasuredKind::exact;
    g_frames.force_palette = true;
    g_frames.skip_estimates = s.exact_only;
    RestartFramePlan();
    ResetLookahead();

    for (uint32_t i = 0; i < w.frames_to_write; ++i) {
        FrameStart frame;
        if (!StartFrame(s, i, frame, run)) return false;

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
        blocks.exact_only = s.exact_only;
        AnalyseBlocks(blocks, s.void_errors, s.candidates, s.scratch);

        // The next frame brings a new palette: blocks that stay the same in it are coded now, so
        // that the palette change does not leave them as the old indices.
        if (s.next_palette_changed) {
            s.following.resize(s.block_buffer.size());
            GatherBlocks(s.geometry, g_frames.lookahead.frames[0].data(), s.following.data());
            ForceBlocksKeptAcrossPalette(s.block_buffer.data(), s.following.data(), s.void_errors, s.candidates);
        }

        bool promoted = false;
        float budget = 0;
        int64_t bytes = 0;
        if (run) {
            bytes = AllocateMeasuredFrame(s, i, frame, *run, &promoted);
            if (bytes < 0) return false;
            budget = float(frame.target * 8.0);
        } else {
            budget = BudgetBits(frame.allotment);
            if (!AllocateFrame(s, i, frame, budget, &promoted)) return false;
        }
        CommitFrame(s);
        if (run) {
            CommitSymbolCosts(run->costs);
            CommitMeasuredFrame(run->plan, uint32_t(bytes), frame.rate);
            run->taken += double(bytes);
            // The measured bytes price each event against the counts so far; the final codes are
            // built on the whole file's. What they differ by so far goes into the carry, so that
            // the run lands on the request in one go.
            if (run->kind == MeasuredKind::measured && (i + 1) % kDriftFrames == 0) {
                const double predicted = PredictFileBytes(*run, i + 1) - double(FileHeadBytes(w.frames_to_write, 0));
                const double drift = predicted - run->taken;
                run->plan.carry += drift - run->drift;
                run->drift = drift;
            }
        }
        if (g_analysis_observer) ShowObserver(s, i, frame, promoted, budget);

        if (VELFileError(w.work_file) && !w.failure) ReportWorkFileError();
        if (w.failure) return false;
        if (run && run->kind == MeasuredKind::exact) {
            if (i == 0) run->first_bytes = double(bytes);
            // Past the limit, or, from a fifth of the frames on, bound to pass it by far at the
            // pace of the frames after the first.
            const uint32_t done = i + 1, frames = w.frames_to_write;
            const double pace = i > 0 ? (run->taken - run->first_bytes) / double(i) : 0;
            const bool far_past = done >= std::max<uint32_t>(8, frames / 5) &&
                                  run->first_bytes + pace * double(frames - 1) > 1.3 * run->abort_above;
            if (run->taken > run->abort_above || far_past) return false;
        }
    }
    return true;
}

// The file's bytes as the encoding pass will write them after this run, once frames_done frames
// are in: exact but for the padding of each frame, taken at its average.
double PredictFileBytes(const MeasuredRun& run, uint32_t frames_done) {
    const WorkState& w = g_work;
    int64_t tree_bits = 0, coded_bits = 0;
    for (HUFFCODER* c : w.coders) {
        int64_t tree = 0;
        const int64_t coded = HuffPredictBits(c, &tree);
        if (coded < 0) return INFINITY;
        tree_bits += tree;
        coded_bits += coded;
    }
    return double(FileHeadBytes(w.frames_to_write, tree_bits)) + double(run.side_bytes) +
           double(coded_bits + int64_t(run.mode_bits)) / 8.0 + 2.0 * frames_done;
}

// Back to the first frame for another run: source, plan, work file and the plan's key flags as
// the hint file left them.
void RestartRun(const std::vector<uint8_t>& plan_keys) {
    // A run that stopped early left frames unfetched: the palette record (of a source that makes
    // its own palettes) and the usable ranges must hold every frame before the source replays
    // them. With /G the ring frame is the first one again and needs no entry of its own.
    WorkState& w = g_work;
    if (w.palette_record) {
        const uint32_t last = w.frames_to_write - (w.sw.ring_frame ? 1 : 0);
        while (g_frames.fetch_index < last && !w.failure)
            FetchFrame();
    }
    ResetSource();
    for (size_t i = 0; i < plan_keys.size(); ++i)
        g_frames.plan.entries[i].key = plan_keys[i];
    VELFileSetPos(g_work.work_file, 0);
}

// How far the file may miss the request before the frames are analysed again at scaled rates.
constexpr double kLandingMargin = 0.04;

void RunMeasuredAnalysis() {
    WorkState& w = g_work;
    const uint32_t frames = w.frames_to_write;
    // The request: the plan's bytes of every frame, and the peak of each.
    MeasuredPlan plan;
    plan.frames = frames;
    double request = 0;
    {
        FramePlan copy = g_frames.plan;
        copy.position = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const FrameBudget b = NextFramePlan(copy);
            request += b.rate;
            plan.peaks.push_back(b.peak);
        }
    }
    const double den = w.source->tb_num ? double(w.source->tb_num) : 1.0;
    plan.peak_span = uint32_t(std::max(1.0, std::floor(double(w.source->tb_den) / den + 1e-9)));
    plan.overhead = double(FileHeadBytes(frames, 0)) / std::max<uint32_t>(frames, 1);
    std::vector<uint8_t> plan_keys;
    for (const PlanEntry& e : g_frames.plan.entries)
        plan_keys.push_back(e.key);

    MeasuredRun run;
    InitSymbolCosts(run.costs);
    run.kind = MeasuredKind::exact;
    run.plan = plan;
    run.abort_above = request * 1.03;
    SetStatusLine("Coding every frame exactly...");
    const bool whole = RunFrames(&run);
    if (w.failure) return;
    if (whole && PredictFileBytes(run, frames) <= request) return; // the exact file fits

    // Up to three lossy runs: each further one scales the rates when the file, as the coders'
    // final codes will make it, missed the request by more than 4% and another run can help.
    // The prediction is within a few tenths of a percent of the file written, so a run inside 4%
    // lands inside 5%; another whole run for the last percents would double the work.
    double scale = 1.0, last_scale = 0, last_video = 0;
    const double head = double(FileHeadBytes(frames, 0));
    for (int attempt = 0; attempt < 3; ++attempt) {
        RestartRun(plan_keys);
        MeasuredRun lossy;
        lossy.sound_chunks = std::move(run.sound_chunks);
        // A run after a lossy one starts from its allocation bits per measured bit.
        if (attempt > 0) std::copy(std::begin(run.calibration), std::end(run.calibration), lossy.calibration);
        run = std::move(lossy);
        InitSymbolCosts(run.costs);
        run.kind = MeasuredKind::measured;
        run.plan = plan;
        run.plan.scale = scale;
        SetStatusLine("Fitting the data rate...");
        if (!RunFrames(&run) || w.failure) return;
        const double video = PredictFileBytes(run, frames) - head, wanted = request - head;
        if (std::fabs(video - wanted) <= kLandingMargin * request || video <= 0 || wanted <= 0) return;
        if (video > wanted && run.starved * 2 >= frames) return; // the least the input can take
        // Along the line through the last two runs when they differ, else in proportion; after
        // the first run short of the request, in proportion to the frames that can still take
        // more (those coded exactly with budget to spare take no more at a larger scale).
        double next = scale * wanted / video;
        if (last_video <= 0 && video < wanted && video - run.saturated > 0.2 * video)
            next = scale * (wanted - run.saturated) / (video - run.saturated);
        if (last_video > 0 && std::fabs(video - last_video) > 0.01 * wanted)
            next = scale + (wanted - video) * (scale - last_scale) / (video - last_video);
        last_scale = scale;
        last_video = video;
        scale = std::clamp(next, scale * 0.5, scale * 2.0);
    }
}

} // namespace

void RunAnalysisPass() {
    WorkState& w = g_work;
    if (w.failure) return;
    if (!w.source || !w.work_file) {
        w.failure = 1;
        return;
    }
    if (w.sw.measured_plan)
        RunMeasuredAnalysis();
    else
        RunFrames(nullptr);
}

void AnalysisPass() {
    RunAnalysisPass();
}
