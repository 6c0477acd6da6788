/*
 * Prices frames in file bytes for the measured rate plan and shares the data rate among them. For
 * the video cost, a frame's block map is split into runs and walked through PieceSymbols into a
 * counting sink, and each event is priced against the counts committed so far. InitSymbolCosts
 * comes first; MeasureFrameBits may run several times per frame, and CommitSymbolCosts runs once
 * the frame is kept. MeasuredAllotment shares a window's rates, less the carry, by the estimates
 * and caps the result with PeakRoom. CommitMeasuredFrame records what the frame took, which feeds
 * the next allotment.
 */
#include "compressor/measured_plan.h"

#include <algorithm>
#include <cmath>

namespace {

// An event the file's codes do not hold yet also costs its entry in the code table: a gap code
// and a length field (velutil_huff.h), about this many bits.
constexpr double kNewEventBits = 14.0;

// Counts the events PieceSymbols reports. A value found among the coder's recent values is counted
// as repeat event kHuffRepeatBase plus its place; any other value counts as itself. Find runs
// before Touch, so the place is the one the value had before this use.
struct CostSink {
    SymbolCosts& costs;
    quaver::HuffLasts lasts[4];

    void symbol(SymbolCoder coder, uint16_t value) {
        const int c = int(coder);
        const int place = quaver::HuffLastsFind(lasts[c], value);
        quaver::HuffLastsTouch(lasts[c], value);
        const uint32_t event = place >= 0 ? quaver::kHuffRepeatBase + uint32_t(place) : value;
        // The first count of an event in this frame lists it in touched, so resetting and
        // committing walk only these events rather than all kHuffEvents.
        if (costs.frame_counts[c][event]++ == 0) costs.touched[c].push_back(event);
        ++costs.frame_totals[c];
    }
    void mode_bits(uint32_t, int bits) { costs.frame_mode_bits += uint64_t(bits); }
};

} // namespace

void InitSymbolCosts(SymbolCosts& costs) {
    for (int c = 0; c < 4; ++c) {
        costs.counts[c].assign(quaver::kHuffEvents, 0);
        costs.frame_counts[c].assign(quaver::kHuffEvents, 0);
        costs.touched[c].clear();
        costs.totals[c] = costs.frame_totals[c] = 0;
    }
    costs.frame_mode_bits = 0;
}

double MeasureFrameBits(SymbolCosts& costs, const BlockMap& map, const FullPixelSource& full) {
    for (int c = 0; c < 4; ++c) {
        // Only the touched entries are cleared, so measuring the same frame again after a new
        // allocation starts from zero.
        for (uint32_t e : costs.touched[c])
            costs.frame_counts[c][e] = 0;
        costs.touched[c].clear();
        costs.frame_totals[c] = 0;
    }
    costs.frame_mode_bits = 0;
    CostSink sink{costs, {}};
    for (auto& l : sink.lasts)
        quaver::HuffLastsReset(l);
    for (const RunPiece& piece : SplitFrameRuns(map))
        PieceSymbols(map, full, piece, sink);

    double bits = double(costs.frame_mode_bits);
    for (int c = 0; c < 4; ++c) {
        // Because the total includes the frame's own counts, every touched event has a share above
        // zero. For example, 3 committed plus 1 in the frame out of a total of 16 gives a share of
        // 0.25, which is 2 bits per use.
        const double total = double(costs.totals[c] + costs.frame_totals[c]);
        for (uint32_t e : costs.touched[c]) {
            const double f = costs.frame_counts[c][e];
            const double share = (costs.counts[c][e] + f) / total;
            bits += f * std::max(1.0, -std::log2(share));
            if (costs.counts[c][e] == 0) bits += kNewEventBits;
        }
    }
    return bits;
}

void CommitSymbolCosts(SymbolCosts& costs) {
    for (int c = 0; c < 4; ++c) {
        for (uint32_t e : costs.touched[c])
            costs.counts[c][e] += costs.frame_counts[c][e];
        costs.totals[c] += costs.frame_totals[c];
    }
}

uint32_t FrameFileBytes(uint32_t palette_bytes, uint32_t sound_bytes, double video_bits) {
    const uint64_t video = uint64_t(std::ceil(std::max(video_bits, 0.0) / 8.0));
    const uint64_t bytes = uint64_t(palette_bytes) + sound_bytes + video;
    return uint32_t(std::min<uint64_t>((bytes + quaver::kFrameAlign - 1) / quaver::kFrameAlign * quaver::kFrameAlign,
                                       UINT32_MAX));
}

double MeasuredAllotment(const MeasuredPlan& plan, const uint32_t* rates, const uint32_t* estimates,
                         uint32_t window_count) {
    const auto rate = [&](uint32_t s) { return double(rates[s]) * plan.scale - plan.overhead; };
    const size_t done = plan.sizes.size();
    // Once every frame is done, one frame is taken as left, so the division below stays finite.
    const double left = plan.frames > done ? double(plan.frames - done) : 1.0;
    // Debt is paid back evenly over the frames left; credit (frames that could not use their
    // share) goes to the window at once, while there are frames to use it.
    const double carry = plan.carry > 0 ? plan.carry * std::min(1.0, double(window_count) / left) : plan.carry;
    double budget = -carry, total = 0;
    for (uint32_t s = 0; s < window_count; ++s) {
        budget += rate(s);
        total += estimates[s];
    }
    // If every estimate is zero, the frame gets its own rate less the carry part.
    double allotment = total > 0 ? budget * estimates[0] / total : rate(0) - carry;
    // A margin for what the final codes make of the measured sizes.
    allotment = std::min(allotment, 0.95 * PeakRoom(plan, plan.sizes.size(), 8.0));
    return std::max(allotment, 0.0);
}

double PeakRoom(const MeasuredPlan& plan, size_t frame, double reserve) {
    const size_t frames = plan.peaks.size();
    if (frame >= frames) return 0;
    const size_t span = std::clamp<size_t>(plan.peak_span, 1, frames);
    // Every span [k, k + span) that holds the frame.
    const size_t first = frame + 1 >= span ? frame + 1 - span : 0;
    const size_t last = std::min(frame, frames - span);
    double room = INFINITY;
    for (size_t k = first; k <= last; ++k) {
        double left = 0;
        for (size_t j = k; j < k + span; ++j)
            left += plan.peaks[j];
        for (size_t j = k; j < frame; ++j)
            left -= plan.sizes[j];
        // The frames of the span that are already done count at their real sizes, and each later
        // frame keeps `reserve` bytes.
        left -= reserve * double(k + span - 1 - frame);
        room = std::min(room, left);
    }
    return room;
}

void CommitMeasuredFrame(MeasuredPlan& plan, uint32_t bytes, uint32_t rate) {
    plan.sizes.push_back(bytes);
    // The carry is positive when the frame took more than its scaled rate less the overhead.
    plan.carry += double(bytes) - (double(rate) * plan.scale - plan.overhead);
}

uint64_t FileHeadBytes(uint32_t frames, int64_t tree_bits) {
    // The tables take 5 bytes per frame. The tree bits are rounded up to bytes, and the total is
    // rounded up to kTreeAreaAlign.
    const uint64_t tables = quaver::kHeaderSize + 5 * uint64_t(frames);
    const uint64_t trees = tables + uint64_t(std::max<int64_t>(tree_bits, 0) + 7) / 8;
    return (trees + quaver::kTreeAreaAlign - 1) / quaver::kTreeAreaAlign * quaver::kTreeAreaAlign;
}
