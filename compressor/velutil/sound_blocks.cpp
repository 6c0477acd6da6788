// The block coding's writer (see sound_blocks.h). The decoder, compressor/format/
// sound_block_decoder.cpp, mirrors every step marked "mirror"; both take their constants
// from compressor/format/sound_tables.h.
//
// The search, per block: every stereo mode (mid/side only without loss: its rounding would
// double a lossy error), and for each coded channel the wasted low bits, a constant, verbatim
// values, the best fixed predictor and linear predictors found through several analysis
// windows, each with the partition order and Rice parameters (or escapes) that code its
// residuals in the fewest bits. Sizes are estimated from partition sums; the cheapest wins.
//
// With a quantiser step above 1 every predictor is tried in a closed loop: it predicts from
// the values the decoder will have, and each residual is rounded to the nearest multiple of
// the step, so every decoded value stays within step / 2 of its target.
#include "compressor/velutil/sound_blocks.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "compressor/format/sound_tables.h"
#include "compressor/velutil/sound_bits.h"
#include "compressor/velutil/sound_lpc.h"

namespace {

using namespace quaver;

constexpr int kHistory = kLpcMaxOrder;

// Integer loops built twice by GCC on x86-64, for processors with AVX2 and for the base set;
// the results are the same. (Clang takes no clones of templates.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SOUND_CODER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SOUND_CODER_CLONES
#endif
constexpr int kMaxPartitionOrder = 8;
constexpr uint32_t kMinPartition = 16;      // frames in the smallest partition tried
constexpr int64_t kResidualLimit = 1 << 30; // residuals an escape can still hold
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Partition order and per-partition Rice parameter (kRiceEscape: escaped, `width` bits).
struct RicePlan {
    int order = 0;
    uint8_t param[1 << kMaxPartitionOrder] = {};
    uint8_t width[1 << kMaxPartitionOrder] = {};
    uint64_t bits = 0;
};

// One coded channel's part of a block, as it will be written.
struct Part {
    int kind = kPartVerbatim;
    int wasted = 0;
    int width = 0; // bits of each value: the coded channel's less the wasted ones
    int order = 0, precision = 0, shift = 0;
    int32_t coef[kLpcMaxOrder] = {};
    RicePlan rice;
    uint64_t bits = kNever;
    double lpc[kLpcMaxOrder] = {}; // the best linear predictor tried, before quantising
    int lpc_order = 0;
    std::vector<int32_t> residual; // [warm-up .. n)
    std::vector<int32_t> decoded;  // kHistory + n: the history and values the decoder will have (shifted)
};

// An analysis window for blocks of n frames, and the sum of its squared weights.
struct Window {
    uint32_t n = 0; // 0: not made yet
    std::vector<float> w;
    uint32_t from = 0, to = 0;
    double weight = 0;
};

struct Scratch {
    std::vector<int32_t> shifted;        // kHistory + n
    std::vector<int32_t> trial_residual; // n
    std::vector<int32_t> trial_decoded;  // kHistory + n
    // Each kind of window for the last two block lengths, the latest first: chunks paced
    // in whole 4-byte groups of PCM take turns between two lengths, and a window is made
    // only when its kind is searched.
    Window windows[kSoundWindows][2];
};

const Window& WindowFor(Scratch& s, int kind, uint32_t n) {
    Window* w = s.windows[kind];
    if (w[0].n == n) return w[0];
    std::swap(w[0], w[1]);
    if (w[0].n == n) return w[0];
    SoundMakeWindow(SoundWindow(kind), n, w[0].w, w[0].from, w[0].to);
    w[0].weight = 0;
    for (uint32_t t = w[0].from; t < w[0].to; ++t)
        w[0].weight += double(w[0].w[t]) * double(w[0].w[t]);
    w[0].n = n;
    return w[0];
}

// What a part is planned from: target values x[0..n) and, after the chunk's first block,
// their history x[-kHistory..-1] (the coded form of the decoded samples before the block).
struct PartInput {
    const int32_t* x = nullptr;
    uint32_t n = 0;
    bool first = true;
    int coded_bits = 16;
    int32_t step = 1;
};

uint32_t Zigzag(int32_t v) {
    return (uint32_t(v) << 1) ^ uint32_t(v >> 31);
}

// Bits of one partition of `count` residuals whose zigzagged sum is `sum` and whose bits
// OR to `any`: its parameter field and the cheaper of Rice codes and an escape.
uint64_t PartitionBits(uint64_t sum, uint32_t count, uint32_t any, uint8_t& param, uint8_t& width) {
    param = 0;
    width = 0;
    if (count == 0) return kRiceParamBits;
    const uint64_t mean = sum / count;
    const int k0 = mean ? int(std::bit_width(mean)) - 1 : 0;
    uint64_t best = kNever;
    for (int k = std::max(0, k0 - 1); k <= std::min(int(kRiceEscape) - 1, k0 + 1); ++k) {
        const uint64_t bits = uint64_t(count) * uint64_t(k + 1) + (sum >> k);
        if (bits < best) {
            best = bits;
            param = uint8_t(k);
        }
    }
    const int w = int(std::bit_width(any));
    const uint64_t escape = kEscapeWidthBits + uint64_t(count) * uint64_t(w);
    if (escape < best) {
        best = escape;
        param = uint8_t(kRiceEscape);
        width = uint8_t(w);
    }
    return kRiceParamBits + best;
}

// The partition order and parameters that code e[warm..n) in the fewest bits.
void PlanRice(const int32_t* e, uint32_t n, uint32_t warm, RicePlan& plan) {
    int top = 0;
    while (top < kMaxPartitionOrder && (n >> (top + 1)) >= kMinPartition)
        ++top;
    uint64_t sum[1 << kMaxPartitionOrder];
    uint32_t any[1 << kMaxPartitionOrder], count[1 << kMaxPartitionOrder];
    for (uint32_t i = 0; i < (1u << top); ++i) {
        const uint32_t from = std::max(warm, SoundPartitionStart(n, top, i)),
                       to = SoundPartitionStart(n, top, i + 1);
        uint64_t s = 0;
        uint32_t a = 0;
        for (uint32_t t = from; t < to; ++t) {
            const uint32_t u = Zigzag(e[t]);
            s += u;
            a |= u;
        }
        sum[i] = s;
        any[i] = a;
        count[i] = from < to ? to - from : 0;
    }
    plan.bits = kNever;
    for (int p = top;; --p) {
        uint64_t bits = kPartitionOrderBits;
        uint8_t param[1 << kMaxPartitionOrder], width[1 << kMaxPartitionOrder];
        for (uint32_t i = 0; i < (1u << p); ++i)
            bits += PartitionBits(sum[i], count[i], any[i], param[i], width[i]);
        if (bits < plan.bits) {
            plan.bits = bits;
            plan.order = p;
            std::copy(param, param + (1 << p), plan.param);
            std::copy(width, width + (1 << p), plan.width);
        }
        if (p == 0) break;
        for (uint32_t i = 0; i < (1u << (p - 1)); ++i) {
            sum[i] = sum[2 * i] + sum[2 * i + 1];
            any[i] = any[2 * i] | any[2 * i + 1];
            count[i] = count[2 * i] + count[2 * i + 1];
        }
    }
}

// mirror: Predict. Residuals of a predictor without loss: e[t] = x[t] - (sum >> shift) for
// t in [warm, n). False when one is too large for an escape.
template <int kOrder>
SOUND_CODER_CLONES bool ResidualsOf(const int32_t* x, uint32_t warm, uint32_t n, const int32_t* coef,
                                    int order, int shift, int32_t* e) {
    const int o = kOrder ? kOrder : order;
    int64_t worst = 0;
    for (uint32_t t = warm; t < n; ++t) {
        int64_t sum = 0;
        for (int j = 0; j < o; ++j)
            sum += int64_t(coef[j]) * x[int64_t(t) - 1 - j];
        const int64_t v = int64_t(x[t]) - (sum >> shift);
        worst = std::max(worst, v < 0 ? -v : v);
        e[t] = int32_t(v);
    }
    return worst < kResidualLimit;
}

// The same in 32-bit sums, for predictors whose sums cannot pass 2^29 (`rc` holds the
// coefficients oldest sample first). Runs eight samples at a time where the processor can.
SOUND_CODER_CLONES void Residuals32(const int32_t* x, uint32_t warm, uint32_t n, const int32_t* rc, int order,
                                    int shift, int32_t* e) {
    for (uint32_t t = warm; t < n; ++t) {
        const int32_t* h = x + int64_t(t) - order;
        int32_t sum = 0;
        for (int j = 0; j < order; ++j)
            sum += rc[j] * h[j];
        e[t] = x[t] - (sum >> shift);
    }
}

// `largest`: the largest magnitude among the values and their history.
bool Residuals(const int32_t* x, uint32_t warm, uint32_t n, const int32_t* coef, int order, int shift,
               int64_t largest, int32_t* e) {
    int64_t weight = 0;
    int32_t rc[kLpcMaxOrder];
    for (int j = 0; j < order; ++j) {
        weight += coef[j] < 0 ? -int64_t(coef[j]) : coef[j];
        rc[j] = coef[order - 1 - j];
    }
    if (largest < (int64_t{1} << 29) && weight * largest < (int64_t{1} << 29)) {
        Residuals32(x, warm, n, rc, order, shift, e);
        return true;
    }
    switch (order) {
    case 1:
        return ResidualsOf<1>(x, warm, n, coef, order, shift, e);
    case 2:
        return ResidualsOf<2>(x, warm, n, coef, order, shift, e);
    case 4:
        return ResidualsOf<4>(x, warm, n, coef, order, shift, e);
    case 8:
        return ResidualsOf<8>(x, warm, n, coef, order, shift, e);
    case 12:
        return ResidualsOf<12>(x, warm, n, coef, order, shift, e);
    case 16:
        return ResidualsOf<16>(x, warm, n, coef, order, shift, e);
    case 32:
        return ResidualsOf<32>(x, warm, n, coef, order, shift, e);
    default:
        return ResidualsOf<0>(x, warm, n, coef, order, shift, e);
    }
}

// Rounds a residual to the nearest multiple of the step (halves away from zero).
int64_t Quantise(int64_t e, int32_t step) {
    return e >= 0 ? (e + step / 2) / step : -((-e + step / 2) / step);
}

// mirror: Predict, with loss. Predicts from the decoded values y (history in y[-kHistory..-1]),
// rounds each residual to the step and keeps what the decoder will make of it.
bool ClosedLoop(const int32_t* x, int32_t* y, uint32_t warm, uint32_t n, const int32_t* coef, int order,
                int shift, int32_t step, int32_t* e) {
    for (uint32_t t = 0; t < warm; ++t)
        y[t] = x[t];
    for (uint32_t t = warm; t < n; ++t) {
        int64_t sum = 0;
        for (int j = 0; j < order; ++j)
            sum += int64_t(coef[j]) * y[int64_t(t) - 1 - j];
        const int64_t pred = sum >> shift;
        const int64_t q = Quantise(int64_t(x[t]) - pred, step);
        if (q >= kResidualLimit || q <= -kResidualLimit) return false;
        e[t] = int32_t(q);
        y[t] = int32_t(pred + q * step);
    }
    return true;
}

// A quick guess of a channel's coded size: the bits of its best fixed predictor's residuals,
// from their mean size.
double FixedGuess(const int32_t* x, uint32_t n, bool first) {
    uint64_t sums[3] = {};
    const int64_t from = first ? std::min<int64_t>(2, n) : 0;
    for (int64_t t = from; t < int64_t(n); ++t) {
        const int64_t e0 = x[t], e1 = e0 - x[t - 1], e2 = e1 - (x[t - 1] - int64_t(x[t - 2]));
        sums[0] += uint64_t(e0 < 0 ? -e0 : e0);
        sums[1] += uint64_t(e1 < 0 ? -e1 : e1);
        sums[2] += uint64_t(e2 < 0 ? -e2 : e2);
    }
    const uint64_t least = *std::min_element(sums, sums + 3);
    return double(n) * std::log2(1.0 + double(least) / std::max<double>(1, double(n - from)));
}

// How a compact chunk's first block codes a part's warm-up values: the first as it is, the
// others as residuals of the fixed predictor of order min(t, cap) in one Rice code (param) or
// an escape (param kRiceEscape, `width` bits each).
struct WarmPlan {
    int cap = 0, param = 0, width = 0;
    uint64_t bits = 0;
};

// mirror: ReadWarmUp. The residual of warm-up value t (1 <= t) under `cap`.
int64_t WarmResidual(const int32_t* x, uint32_t t, int cap) {
    const int order = std::min(int(t), cap);
    int64_t v = x[t];
    for (int j = 0; j < order; ++j)
        v -= int64_t(kFixedCoefficients[order][j]) * x[t - 1 - j];
    return v;
}

// The cheapest warm-up coding of x[0..warm) (values of `width` bits).
WarmPlan PlanWarmUp(const int32_t* x, uint32_t warm, int width) {
    WarmPlan best;
    if (warm == 0) return best;
    best.bits = uint64_t(width);
    if (warm == 1) return best;
    const uint32_t count = warm - 1;
    uint64_t least = kNever;
    for (int cap = 0; cap <= kFixedMaxOrder; ++cap) {
        uint32_t u[kLpcMaxOrder];
        uint32_t any = 0;
        uint64_t sum = 0;
        for (uint32_t t = 1; t < warm; ++t) {
            u[t - 1] = Zigzag(int32_t(WarmResidual(x, t, cap)));
            any |= u[t - 1];
            sum += u[t - 1];
        }
        const int top = int(std::bit_width(any));
        uint64_t bits = kEscapeWidthBits + uint64_t(count) * uint64_t(top);
        int param = int(kRiceEscape);
        // The parameters next to the one the mean suggests.
        const int guess = sum / count ? int(std::bit_width(sum / count)) - 1 : 0;
        for (int k = std::max(0, guess - 1); k <= std::min(guess + 1, int(kRiceEscape) - 1); ++k) {
            uint64_t b = uint64_t(count) * uint64_t(k + 1);
            for (uint32_t i = 0; i < count; ++i)
                b += u[i] >> k;
            if (b < bits) {
                bits = b;
                param = k;
            }
        }
        if (bits < least) {
            least = bits;
            best.cap = cap;
            best.param = param;
            best.width = top;
        }
    }
    best.bits = uint64_t(width) + kWarmCapBits + kRiceParamBits + least;
    return best;
}

// Bits of a part's fields before its warm-up values and residuals.
int HeadBits(int kind) {
    const int common = kPartKindBits + kWastedBits;
    if (kind == kPartFixed) return common + kFixedOrderBits;
    if (kind == kPartLpc) return common + kLpcOrderBits + kLpcPrecisionBits + kLpcShiftBits;
    return common;
}

// Coefficient precision by block length, as FLAC's encoder chooses it for 16-bit sound.
int PrecisionFor(uint32_t n) {
    if (n <= 192) return 7;
    if (n <= 384) return 8;
    if (n <= 576) return 9;
    if (n <= 1152) return 10;
    if (n <= 2304) return 11;
    if (n <= 4608) return 12;
    return 13;
}

// The coefficient precision (below `precision`) whose estimated cost is least. Coarser
// coefficients cost `order` bits less per bit of precision and add rounding noise to the
// prediction: each coefficient is off by up to half a step of 2^-shift, which adds about
// order x power x 2^(-2 shift) / 12 to the prediction error (`power` the signal's mean
// square, `error` the predictor's). On noise-like sound, where prediction gains little,
// far coarser coefficients than the usual ones code smaller.
int CoarsePrecision(const double* coef, int order, double power, double error, uint32_t count,
                    int precision) {
    double cmax = 0;
    for (int j = 0; j < order; ++j)
        cmax = std::max(cmax, std::fabs(coef[j]));
    if (!(cmax > 0) || !(power > 0)) return precision;
    int exponent;
    std::frexp(cmax, &exponent);
    error = std::max(error, 1e-9);
    auto cost = [&](int p) {
        const int shift = std::min(p - 1 - exponent, (1 << kLpcShiftBits) - 1);
        if (shift < 0) return 1e300;
        const double added = order * power * std::ldexp(1.0, -2 * shift) / 12;
        return 0.5 * double(count) * std::log2(1 + added / error) + double(order) * p;
    };
    int best = precision;
    double least = cost(precision);
    for (int p = precision - 1; p >= 2; --p) {
        const double c = cost(p);
        if (c < least) {
            least = c;
            best = p;
        }
    }
    return best;
}

class PartPlanner {
  public:
    PartPlanner(const PartInput& in, const SoundSearch& search, Scratch& s, Part& best)
        : in_(in), search_(search), s_(s), best_(best) {}

    // The first search: constant, verbatim, the fixed predictors and the first window's
    // linear predictor. Enough to rank the stereo modes.
    void Plan() {
        const uint32_t n = in_.n;
        best_.bits = kNever;
        best_.lpc_order = 0;
        best_.residual.resize(n);
        best_.decoded.resize(kHistory + size_t{n});
        uint32_t any = 0;
        bool same = true;
        for (uint32_t t = 0; t < n; ++t) {
            any |= uint32_t(in_.x[t]);
            same = same && in_.x[t] == in_.x[0];
        }
        if (same) { // also every lossy target that is one value: it is coded exactly
            SetPlain(kPartConstant, 0);
            return;
        }
        // Wasted bits only without loss: a step would apply to the shifted values.
        int wasted = 0;
        if (in_.step == 1) wasted = std::min(int(std::countr_zero(any)), in_.coded_bits - 1);
        wasted = std::min(wasted, (1 << kWastedBits) - 1);
        Prepare(wasted);
        SetPlain(kPartVerbatim, wasted);
        TryFixed();
        TryLpc(0, 1);
        Finish();
    }

    // The rest of the search for a part Plan has made: the other windows, then the best
    // linear predictor again with finer coefficients.
    void Refine() {
        if (best_.kind == kPartConstant) return;
        Prepare(best_.wasted);
        s_.trial_residual.resize(in_.n);
        s_.trial_decoded.resize(kHistory + size_t{in_.n});
        TryLpc(1, search_.windows);
        if (best_.lpc_order > 0) {
            const int order = best_.lpc_order;
            double coef[kLpcMaxOrder];
            std::copy(best_.lpc, best_.lpc + order, coef);
            // The finest coefficients whose sums a decoder can still keep in 32 bits (its
            // fast path): 15 bits where that holds, fewer where it does not.
            for (int precision = 15; precision > PrecisionFor(in_.n); --precision) {
                int32_t q[kLpcMaxOrder];
                int shift = 0;
                if (!SoundQuantiseCoefficients(coef, order, precision, q, shift)) break;
                int64_t total = 0;
                for (int j = 0; j < order; ++j)
                    total += q[j] < 0 ? -int64_t(q[j]) : q[j];
                if (total * ((int64_t{1} << (width_ - 1)) + in_.step) >= (int64_t{1} << 31)) continue;
                Try(kPartLpc, order, precision, shift, q, coef);
                break;
            }
        }
        Finish();
    }

  private:
    // The part's values without their wasted bits, history included.
    void Prepare(int wasted) {
        const uint32_t n = in_.n;
        wasted_ = wasted;
        width_ = in_.coded_bits - wasted;
        s_.shifted.resize(kHistory + size_t{n});
        x_ = s_.shifted.data() + kHistory;
        largest_ = 0;
        for (int64_t t = in_.first ? 0 : -kHistory; t < int64_t(n); ++t) {
            x_[t] = in_.x[t] >> wasted;
            largest_ = std::max<int64_t>(largest_, x_[t] < 0 ? -int64_t(x_[t]) : x_[t]);
        }
        if (in_.first) std::fill(x_ - kHistory, x_, 0);
    }

    // Without loss the decoder's values are the part's own.
    void Finish() {
        if (in_.step == 1) std::copy(x_ - kHistory, x_ + in_.n, best_.decoded.begin());
    }

    uint32_t Warm(int order) const { return in_.first ? std::min<uint32_t>(uint32_t(order), in_.n) : 0; }

    void SetPlain(int kind, int wasted) {
        best_.kind = kind;
        best_.wasted = wasted;
        best_.width = in_.coded_bits - wasted;
        best_.order = 0;
        const uint64_t values = kind == kPartConstant ? 1 : in_.n;
        best_.bits = HeadBits(kind) + values * uint64_t(best_.width);
        // Without loss Finish copies the values (a constant part needs only the first).
        int32_t* d = best_.decoded.data() + kHistory;
        if (kind == kPartConstant)
            d[0] = in_.x[0];
        else if (in_.step > 1)
            std::copy(x_, x_ + in_.n, d);
    }

    // Codes the part with a predictor; keeps it when it is the cheapest so far.
    void Try(int kind, int order, int precision, int shift, const int32_t* coef,
             const double* real = nullptr) {
        const uint32_t n = in_.n, warm = Warm(order);
        int32_t* e = s_.trial_residual.data();
        int32_t* y = nullptr;
        if (in_.step == 1) {
            if (!Residuals(x_, warm, n, coef, order, shift, largest_, e)) return;
        } else {
            y = s_.trial_decoded.data() + kHistory;
            std::copy(x_ - kHistory, x_, y - kHistory);
            if (!ClosedLoop(x_, y, warm, n, coef, order, shift, in_.step, e)) return;
        }
        RicePlan rice;
        PlanRice(e, n, warm, rice);
        const uint64_t bits = HeadBits(kind) + uint64_t(order) * uint64_t(kind == kPartLpc ? precision : 0) +
                              PlanWarmUp(x_, warm, width_).bits + rice.bits;
        if (bits >= best_.bits) return;
        best_.kind = kind;
        best_.wasted = wasted_;
        best_.width = width_;
        best_.order = order;
        best_.precision = precision;
        best_.shift = shift;
        std::copy(coef, coef + order, best_.coef);
        if (real) {
            std::copy(real, real + order, best_.lpc);
            best_.lpc_order = order;
        }
        best_.rice = rice;
        best_.bits = bits;
        std::swap(best_.residual, s_.trial_residual);
        if (y) std::swap(best_.decoded, s_.trial_decoded);
    }

    void TryFixed() {
        const uint32_t n = in_.n;
        s_.trial_residual.resize(n);
        s_.trial_decoded.resize(kHistory + size_t{n});
        if (in_.step > 1) {
            // The closed loop changes the residuals, so each order is tried for real.
            for (int order = 0; order <= kFixedMaxOrder; ++order)
                Try(kPartFixed, order, 0, 0, kFixedCoefficients[order]);
            return;
        }
        // Sums of the residual sizes of every order in one pass; the smallest is coded.
        uint64_t sums[kFixedMaxOrder + 1] = {};
        const int64_t from = in_.first ? std::min<int64_t>(kFixedMaxOrder, n) : 0;
        for (int64_t t = from; t < int64_t(n); ++t) {
            const int64_t e0 = x_[t], e1 = e0 - x_[t - 1], e2 = e1 - (x_[t - 1] - int64_t(x_[t - 2]));
            const int64_t e3 = e2 - (x_[t - 1] - 2 * int64_t(x_[t - 2]) + x_[t - 3]);
            const int64_t e4 = e3 - (x_[t - 1] - 3 * int64_t(x_[t - 2]) + 3 * int64_t(x_[t - 3]) - x_[t - 4]);
            sums[0] += uint64_t(e0 < 0 ? -e0 : e0);
            sums[1] += uint64_t(e1 < 0 ? -e1 : e1);
            sums[2] += uint64_t(e2 < 0 ? -e2 : e2);
            sums[3] += uint64_t(e3 < 0 ? -e3 : e3);
            sums[4] += uint64_t(e4 < 0 ? -e4 : e4);
        }
        const int order = int(std::min_element(sums, sums + kFixedMaxOrder + 1) - sums);
        Try(kPartFixed, order, 0, 0, kFixedCoefficients[order]);
    }

    // Linear predictors from the analysis windows [first, last).
    void TryLpc(int first, int last) {
        const uint32_t n = in_.n;
        const int max_order = std::min<int>(search_.max_lpc_order, int(n / 4));
        if (max_order < 1) return;
        const int precision = std::min(PrecisionFor(n), 15);
        for (int wi = first; wi < last && wi < kSoundWindows; ++wi) {
            const Window& window = WindowFor(s_, wi, n);
            double r[kLpcMaxOrder + 1];
            SoundAutocorrelation(x_, window.w.data(), window.from, window.to, max_order, r);
            if (!(r[0] > 0)) continue;
            double coef[kLpcMaxOrder][kLpcMaxOrder], error[kLpcMaxOrder];
            const int reached = SoundLevinson(r, max_order, coef, error);
            if (reached < 1) continue;
            // The order whose estimated size is least: residual bits from the prediction
            // error (Laplacian residuals cost about log2 of their spread plus a bit), plus the
            // coefficients and warm-up values the order brings.
            const double weight = window.weight;
            int best_order = 1;
            double best_bits = 1e300;
            for (int o = 1; o <= reached; ++o) {
                const double per =
                    std::max(0.0, 0.5 * std::log2(std::max(error[o - 1], 1e-9) / weight) + 0.5);
                const double bits = per * double(n - Warm(o)) + o * double(precision) +
                                    double(PlanWarmUp(x_, Warm(o), width_).bits);
                if (bits < best_bits) {
                    best_bits = bits;
                    best_order = o;
                }
            }
            int32_t q[kLpcMaxOrder];
            int shift = 0;
            if (!SoundQuantiseCoefficients(coef[best_order - 1], best_order, precision, q, shift)) continue;
            Try(kPartLpc, best_order, precision, shift, q, coef[best_order - 1]);
            const int coarse =
                CoarsePrecision(coef[best_order - 1], best_order, r[0] / weight,
                                error[best_order - 1] / weight, n - Warm(best_order), precision);
            if (coarse < precision &&
                SoundQuantiseCoefficients(coef[best_order - 1], best_order, coarse, q, shift))
                Try(kPartLpc, best_order, coarse, shift, q, coef[best_order - 1]);
        }
    }

    const PartInput& in_;
    const SoundSearch& search_;
    Scratch& s_;
    Part& best_;
    int wasted_ = 0, width_ = 0;
    int64_t largest_ = 0; // largest magnitude of x_ and its history
    int32_t* x_ = nullptr;
};

void PutRice(SoundBitSink& w, uint32_t u, int k) {
    uint32_t q = u >> k;
    const uint64_t low = uint64_t(u) & ((uint64_t{1} << k) - 1);
    if (q + 1 + k <= 57) {
        w.put((low << (q + 1)) | (uint64_t{1} << q), int(q) + 1 + k);
        return;
    }
    while (q >= 32) {
        w.put(0, 32);
        q -= 32;
    }
    w.put(uint64_t{1} << q, int(q) + 1);
    w.put(low, k);
}

// The sizes the search compares come from partition sums; before a part is written each
// partition's parameter is chosen again from the exact sizes of its codes (the nearby
// parameters and the escape), which the sums can only estimate.
void ExactRice(Part& p, uint32_t n, bool first) {
    if (p.kind != kPartFixed && p.kind != kPartLpc) return;
    const uint32_t warm = first ? std::min<uint32_t>(uint32_t(p.order), n) : 0;
    for (uint32_t i = 0; i < (1u << p.rice.order); ++i) {
        const uint32_t from = std::max(warm, SoundPartitionStart(n, p.rice.order, i));
        const uint32_t to = SoundPartitionStart(n, p.rice.order, i + 1);
        if (from >= to) continue;
        uint32_t any = 0;
        uint64_t sum = 0;
        for (uint32_t t = from; t < to; ++t) {
            const uint32_t u = Zigzag(p.residual[t]);
            any |= u;
            sum += u;
        }
        const uint64_t count = to - from;
        const int guess = sum / count ? int(std::bit_width(sum / count)) - 1 : 0;
        const int low = std::max(0, guess - 2), high = std::min(int(kRiceEscape) - 1, guess + 2);
        uint64_t bits[5] = {};
        for (uint32_t t = from; t < to; ++t) {
            const uint32_t u = Zigzag(p.residual[t]);
            for (int k = low; k <= high; ++k)
                bits[k - low] += u >> k;
        }
        uint64_t best = uint64_t(kEscapeWidthBits) + count * uint64_t(std::bit_width(any));
        p.rice.param[i] = uint8_t(kRiceEscape);
        p.rice.width[i] = uint8_t(std::bit_width(any));
        for (int k = low; k <= high; ++k) {
            const uint64_t b = bits[k - low] + count * uint64_t(k + 1);
            if (b < best) {
                best = b;
                p.rice.param[i] = uint8_t(k);
            }
        }
    }
}

void Count(SoundCodingCounts* counts, const Part& p, uint32_t n, bool first) {
    if (!counts) return;
    const uint32_t warm =
        first && (p.kind == kPartFixed || p.kind == kPartLpc) ? std::min<uint32_t>(uint32_t(p.order), n) : 0;
    if (warm >= 2) {
        ++counts->warm_ups;
        counts->warm_escapes +=
            PlanWarmUp(p.decoded.data() + kHistory, warm, p.width).param == int(kRiceEscape) ? 1 : 0;
    }
    ++counts->kinds[p.kind];
    counts->wasted += p.wasted > 0 ? 1 : 0;
    if (p.kind == kPartFixed || p.kind == kPartLpc)
        for (uint32_t i = 0; i < (1u << p.rice.order); ++i)
            counts->escapes += p.rice.param[i] == kRiceEscape ? 1 : 0;
}

// mirror: ReadWarmUp.
void PutWarmUp(SoundBitSink& w, const int32_t* x, uint32_t warm, int width) {
    if (warm == 0) return;
    w.put_signed(x[0], width);
    if (warm == 1) return;
    const WarmPlan plan = PlanWarmUp(x, warm, width);
    w.put(uint64_t(plan.cap), kWarmCapBits);
    w.put(uint64_t(plan.param), kRiceParamBits);
    if (plan.param == int(kRiceEscape)) w.put(uint64_t(plan.width), kEscapeWidthBits);
    for (uint32_t t = 1; t < warm; ++t) {
        const int32_t e = int32_t(WarmResidual(x, t, plan.cap));
        if (plan.param == int(kRiceEscape))
            w.put_signed(e, plan.width);
        else
            PutRice(w, Zigzag(e), plan.param);
    }
}

// mirror: ReadPart.
void PutPart(SoundBitSink& w, const Part& p, uint32_t n, bool first) {
    w.put(uint64_t(p.kind), kPartKindBits);
    w.put(uint64_t(p.wasted), kWastedBits);
    const int32_t* d = p.decoded.data() + kHistory;
    if (p.kind == kPartConstant) {
        w.put_signed(d[0], p.width);
        return;
    }
    if (p.kind == kPartVerbatim) {
        for (uint32_t t = 0; t < n; ++t)
            w.put_signed(d[t], p.width);
        return;
    }
    if (p.kind == kPartFixed) {
        w.put(uint64_t(p.order), kFixedOrderBits);
    } else {
        w.put(uint64_t(p.order - 1), kLpcOrderBits);
        w.put(uint64_t(p.precision - 1), kLpcPrecisionBits);
        w.put(uint64_t(p.shift), kLpcShiftBits);
        for (int j = 0; j < p.order; ++j)
            w.put_signed(p.coef[j], p.precision);
    }
    const uint32_t warm = first ? std::min<uint32_t>(uint32_t(p.order), n) : 0;
    PutWarmUp(w, d, warm, p.width);
    // mirror: ReadResiduals.
    w.put(uint64_t(p.rice.order), kPartitionOrderBits);
    for (uint32_t i = 0; i < (1u << p.rice.order); ++i) {
        const uint32_t from = std::max(warm, SoundPartitionStart(n, p.rice.order, i));
        const uint32_t to = SoundPartitionStart(n, p.rice.order, i + 1);
        const int k = p.rice.param[i];
        w.put(uint64_t(k), kRiceParamBits);
        if (k == int(kRiceEscape)) {
            w.put(p.rice.width[i], kEscapeWidthBits);
            for (uint32_t t = from; t < to; ++t)
                w.put_signed(p.residual[t], p.rice.width[i]);
        } else {
            for (uint32_t t = from; t < to; ++t)
                PutRice(w, Zigzag(p.residual[t]), k);
        }
    }
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return int32_t(std::clamp<int64_t>(v, lo, hi));
}

// The chunk's signals with kHistory zeros in front: what the parts are planned from.
struct Signals {
    std::vector<int32_t> left, right, side, mid; // side and mid only for stereo without loss
    std::vector<int32_t> out[2];                 // decoded samples (with loss)
    std::vector<int32_t> target[2];              // one block's targets with history (with loss)
};

void FillPadded(std::vector<int32_t>& v, const int32_t* from, uint32_t frames) {
    v.assign(kHistory + size_t{frames}, 0);
    std::copy(from, from + frames, v.begin() + kHistory);
}

// mirror: MixBlock. Decoded samples of a block from its two coded channels (no wasted bits,
// as with loss), the channel the other is coded against clamped first.
void MixBlock(int mode, const Part& a, const Part& b, uint32_t n, int bits, int32_t* left, int32_t* right) {
    const int32_t lo = SoundSampleMin(bits), hi = SoundSampleMax(bits);
    const int32_t* x0 = a.decoded.data() + kHistory;
    const int32_t* x1 = b.decoded.data() + kHistory;
    for (uint32_t t = 0; t < n; ++t) {
        const int64_t c0 = int64_t(x0[t]) * (int64_t{1} << a.wasted),
                      c1 = int64_t(x1[t]) * (int64_t{1} << b.wasted);
        switch (mode) {
        case kStereoLeftSide:
            left[t] = Clamp(c0, lo, hi);
            right[t] = Clamp(left[t] - c1, lo, hi);
            break;
        case kStereoSideRight:
            right[t] = Clamp(c1, lo, hi);
            left[t] = Clamp(right[t] + c0, lo, hi);
            break;
        default:
            left[t] = Clamp(c0, lo, hi);
            right[t] = Clamp(c1, lo, hi);
        }
    }
}

class BlockWriter {
  public:
    BlockWriter(const std::vector<int32_t> (&in)[2], uint32_t frames, int bits, int channels, int32_t step,
                const SoundSearch& search, std::vector<uint8_t>& out)
        : frames_(frames), bits_(bits), channels_(channels), step_(step), search_(search) {
        sink_.out = &out;
        FillPadded(sig_.left, in[0].data(), frames);
        if (channels == 2) {
            FillPadded(sig_.right, in[1].data(), frames);
            if (step == 1) {
                sig_.side.resize(sig_.left.size());
                sig_.mid.resize(sig_.left.size());
                for (size_t i = 0; i < sig_.left.size(); ++i) {
                    sig_.side[i] = SoundCodedValue(kStereoMidSide, 1, sig_.left[i], sig_.right[i]);
                    sig_.mid[i] = SoundCodedValue(kStereoMidSide, 0, sig_.left[i], sig_.right[i]);
                }
            }
        }
        if (step > 1)
            for (int c = 0; c < channels; ++c)
                sig_.out[c].assign(kHistory + size_t{frames}, 0);
    }

    void Write() {
        if (frames_ == 0) return;
        // Blocks of at most kBlockMaxFrames, as even as the chunk allows: the split a decoder
        // makes itself from one bit.
        const uint32_t block = SoundEvenBlockFrames(frames_);
        sink_.put(1, kEvenSplitBits);
        for (uint32_t start = 0; start < frames_; start += block) {
            const uint32_t n = std::min(block, frames_ - start);
            if (channels_ == 1)
                WriteMono(start, n);
            else if (step_ == 1)
                WriteStereoLossless(start, n);
            else
                WriteStereoLossy(start, n);
        }
        sink_.align();
    }

  private:
    // A part's input from v (kHistory values before sample 0) at `offset`.
    PartInput Input(const std::vector<int32_t>& v, uint32_t offset, uint32_t n, int coded_bits,
                    bool first) const {
        PartInput in;
        in.x = v.data() + kHistory + offset;
        in.n = n;
        in.first = first;
        in.coded_bits = coded_bits;
        in.step = step_;
        return in;
    }

    // The whole search for a part, or (`refine` false) its first stage only.
    void PlanPart(const PartInput& in, Part& part, bool refine = true) {
        PartPlanner planner(in, search_, SharedScratch(), part);
        planner.Plan();
        if (refine) planner.Refine();
    }
    void RefinePart(const PartInput& in, Part& part) {
        PartPlanner(in, search_, SharedScratch(), part).Refine();
    }
    // The scratch (and its windows) lasts from chunk to chunk.
    static Scratch& SharedScratch() {
        thread_local Scratch scratch;
        return scratch;
    }

    void WriteMono(uint32_t start, uint32_t n) {
        if (step_ == 1) {
            PlanPart(Input(sig_.left, start, n, bits_, start == 0), parts_[0]);
        } else {
            // With loss the history is the decoded samples.
            Target(0, kStereoIndependent, 0, start, n,
                   [&](uint32_t t) { return sig_.left[kHistory + start + t]; });
            PlanPart(Input(sig_.target[0], 0, n, bits_, start == 0), parts_[0]);
            const int32_t* d = parts_[0].decoded.data() + kHistory;
            const int32_t lo = SoundSampleMin(bits_), hi = SoundSampleMax(bits_);
            for (uint32_t t = 0; t < n; ++t)
                sig_.out[0][kHistory + start + t] = Clamp(d[t], lo, hi);
        }
        Put(parts_[0], n, start == 0);
    }

    void WriteStereoLossless(uint32_t start, uint32_t n) {
        // Coded channels: 0 left, 1 right, 2 side, 3 mid; the pairs each mode codes.
        static constexpr int kPair[4][2] = {{0, 1}, {0, 2}, {2, 1}, {3, 2}};
        const std::vector<int32_t>* signal[4] = {&sig_.left, &sig_.right, &sig_.side, &sig_.mid};
        const int coded_bits[4] = {bits_, bits_, bits_ + 1, bits_};
        bool wanted[4] = {true, true, true, true};
        if (search_.stereo_modes < 4) {
            // The likeliest modes by a quick estimate; only their channels are searched.
            double guess[4], cost[4];
            for (int c = 0; c < 4; ++c)
                guess[c] = FixedGuess(signal[c]->data() + kHistory + start, n, start == 0);
            for (int m = 0; m < 4; ++m)
                cost[m] = guess[kPair[m][0]] + guess[kPair[m][1]];
            int order[4] = {0, 1, 2, 3};
            std::sort(order, order + 4, [&](int a, int b) { return cost[a] < cost[b]; });
            std::fill(wanted, wanted + 4, false);
            for (int k = 0; k < std::max(1, search_.stereo_modes); ++k)
                wanted[kPair[order[k]][0]] = wanted[kPair[order[k]][1]] = true;
        }
        for (int c = 0; c < 4; ++c) {
            parts_[c].bits = kNever;
            if (wanted[c]) PlanPart(Input(*signal[c], start, n, coded_bits[c], start == 0), parts_[c], false);
        }
        int mode = 0;
        uint64_t best = kNever;
        for (int m = 0; m < 4; ++m) {
            const Part& a = parts_[kPair[m][0]];
            const Part& b = parts_[kPair[m][1]];
            if (a.bits == kNever || b.bits == kNever) continue;
            if (a.bits + b.bits < best) {
                best = a.bits + b.bits;
                mode = m;
            }
        }
        for (int c : kPair[mode])
            RefinePart(Input(*signal[c], start, n, coded_bits[c], start == 0), parts_[c]);
        PutMode(mode);
        Put(parts_[kPair[mode][0]], n, start == 0);
        Put(parts_[kPair[mode][1]], n, start == 0);
    }

    // Block targets for coded channel c in `mode` into sig_.target[slot], with the history
    // the decoder will make from the decoded samples before the block.
    template <class Value> void Target(int slot, int mode, int c, uint32_t start, uint32_t n, Value value) {
        std::vector<int32_t>& v = sig_.target[slot];
        v.resize(kHistory + size_t{n});
        for (int j = 0; j < kHistory; ++j) {
            const size_t at = start + j; // the sample kHistory - j before the block
            v[j] = SoundCodedValue(mode, c, sig_.out[0][at], channels_ == 2 ? sig_.out[1][at] : 0);
        }
        for (uint32_t t = 0; t < n; ++t)
            v[kHistory + t] = value(t);
    }

    void WriteStereoLossy(uint32_t start, uint32_t n) {
        const int32_t lo = SoundSampleMin(bits_), hi = SoundSampleMax(bits_);
        const int32_t* in_l = sig_.left.data() + kHistory + start;
        const int32_t* in_r = sig_.right.data() + kHistory + start;
        Part& l = parts_[0];
        Part& r = parts_[1];
        Part& side_of_l = parts_[2]; // left/side: left minus the input right, against the decoded left
        Part& side_of_r = parts_[3]; // side/right: the input left minus the decoded right
        Target(0, kStereoIndependent, 0, start, n, [&](uint32_t t) { return in_l[t]; });
        PlanPart(Input(sig_.target[0], 0, n, bits_, start == 0), l);
        Target(1, kStereoIndependent, 1, start, n, [&](uint32_t t) { return in_r[t]; });
        PlanPart(Input(sig_.target[1], 0, n, bits_, start == 0), r);
        const int32_t* dl = l.decoded.data() + kHistory;
        const int32_t* dr = r.decoded.data() + kHistory;
        Target(0, kStereoLeftSide, 1, start, n, [&](uint32_t t) { return Clamp(dl[t], lo, hi) - in_r[t]; });
        PlanPart(Input(sig_.target[0], 0, n, bits_ + 1, start == 0), side_of_l);
        Target(1, kStereoSideRight, 0, start, n, [&](uint32_t t) { return in_l[t] - Clamp(dr[t], lo, hi); });
        PlanPart(Input(sig_.target[1], 0, n, bits_ + 1, start == 0), side_of_r);
        const uint64_t cost[3] = {l.bits + r.bits, l.bits + side_of_l.bits, side_of_r.bits + r.bits};
        const int mode = int(std::min_element(cost, cost + 3) - cost);
        Part& c0 = mode == kStereoSideRight ? side_of_r : l;
        Part& c1 = mode == kStereoLeftSide ? side_of_l : r;
        PutMode(mode);
        Put(c0, n, start == 0);
        Put(c1, n, start == 0);
        MixBlock(mode, c0, c1, n, bits_, sig_.out[0].data() + kHistory + start,
                 sig_.out[1].data() + kHistory + start);
    }

    void Put(Part& p, uint32_t n, bool first) {
        ExactRice(p, n, first);
        Count(search_.counts, p, n, first);
        PutPart(sink_, p, n, first);
    }
    void PutMode(int mode) {
        if (search_.counts) ++search_.counts->modes[mode];
        sink_.put(uint64_t(mode), kStereoModeBits);
    }

    uint32_t frames_;
    int bits_, channels_;
    int32_t step_;
    const SoundSearch& search_;
    SoundBitSink sink_;
    Signals sig_;
    Part parts_[4];
};

} // namespace

void SoundEncodeBlocks(const std::vector<int32_t> (&in)[2], uint32_t frames, int bits, int channels,
                       int32_t step, const SoundSearch& search, std::vector<uint8_t>& out) {
    assert((bits == 8 || bits == 16) && (channels == 1 || channels == 2) && step >= 1);
    BlockWriter(in, frames, bits, channels, step, search, out).Write();
}
