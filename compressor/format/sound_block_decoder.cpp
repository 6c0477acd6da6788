// Block coding decoder (docs/quaver-sound.md, "The block coding"). It mirrors the writer in
// compressor/velutil/sound_blocks.cpp; both take their constants from sound_tables.h.
//
// Every value is checked against the range its coded channel allows before it is used as
// history, so a damaged chunk can never overflow the 64-bit prediction sums.
#include "compressor/format/sound_block_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <utility>

#include "compressor/format/sound_tables.h"
#include "compressor/format/stream_bits.h"

namespace quaver {

namespace {

constexpr int kHistory = kLpcMaxOrder;

bool Fail(std::string& error, const char* text) {
    error = std::string("sound chunk: ") + text;
    return false;
}

// mirror: PutRice. A Rice code: q zero bits, a 1 bit, then k bits; u = q << k | those bits.
// False when the stream ends before the 1 bit or the number passes 32 bits.
// Integer routines built twice by GCC on x86-64, for processors with AVX2 and BMI2 and for
// the base set; the results are the same. (Clang takes no clones of templates.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SOUND_DECODER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SOUND_DECODER_CLONES
#endif

SOUND_DECODER_CLONES __attribute__((noinline)) bool ReadRiceCodes(StreamBits& stream, int k,
                                                                  std::uint32_t count, std::int32_t* out) {
    // A local copy of the reader, so that its word stays in registers while residuals are stored.
    StreamBits s = stream;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Most codes are short: the word is filled again only when it runs below 32 bits.
        if (s.avail < 32) Refill(s);
        std::uint64_t q;
        if (s.word != 0 && std::countr_zero(s.word) + 1 + k <= s.avail) {
            q = std::uint64_t(std::countr_zero(s.word));
            const std::uint64_t w = s.word >> (q + 1);
            const std::uint32_t u = std::uint32_t(q << k) | std::uint32_t(w & ((std::uint64_t{1} << k) - 1));
            if (q >> (32 - k)) {
                stream = s;
                return false;
            }
            s.word = w >> k;
            s.avail -= int(q) + 1 + k;
            out[i] = std::int32_t(u >> 1) ^ -std::int32_t(u & 1);
            continue;
        }
        // A long run of zeros, or a code that straddles the word. The word may hold bits
        // past `avail` (a refill reads whole words); only the first `avail` count here.
        q = 0;
        for (;;) {
            if (s.avail < 57) Refill(s);
            // A refill may leave all 64 bits valid; a shift by 64 is undefined.
            const std::uint64_t mask = s.avail >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << s.avail) - 1;
            const std::uint64_t valid = s.word & mask;
            if (valid != 0) {
                const int z = std::countr_zero(valid);
                q += std::uint64_t(z);
                s.word = (s.word >> z) >> 1;
                s.avail -= z + 1;
                break;
            }
            if (s.p == s.end) { // only zeros to the end: no 1 bit comes
                stream = s;
                return false;
            }
            q += std::uint64_t(s.avail);
            s.word = s.avail >= 64 ? 0 : s.word >> s.avail;
            s.avail = 0;
        }
        if (q >> (32 - k)) {
            stream = s;
            return false;
        }
        const std::uint32_t u = std::uint32_t(q << k) | GetBits(s, k);
        out[i] = std::int32_t(u >> 1) ^ -std::int32_t(u & 1);
    }
    stream = s;
    return true;
}

// mirror: PutResiduals. Residuals of block frames [warm, n) into res[warm..n).
bool ReadResiduals(StreamBits& s, std::uint32_t n, std::uint32_t warm, std::int32_t* res) {
    const int p = int(GetBits(s, kPartitionOrderBits));
    const std::uint32_t parts = 1u << p;
    for (std::uint32_t i = 0; i < parts; ++i) {
        const std::uint32_t from = std::max(warm, SoundPartitionStart(n, p, i));
        const std::uint32_t to = SoundPartitionStart(n, p, i + 1);
        const std::uint32_t param = GetBits(s, kRiceParamBits);
        if (param == kRiceEscape) {
            const int width = int(GetBits(s, kEscapeWidthBits));
            for (std::uint32_t j = from; j < to; ++j)
                res[j] = GetSigned(s, width);
        } else if (from < to && !ReadRiceCodes(s, int(param), to - from, res + from)) {
            return false;
        }
        if (Overrun(s)) return false;
    }
    return true;
}

// mirror: PutWarmUp. The warm-up values x[0..warm) of a compact chunk's first block: the
// first as it is, each later one as the residual of the fixed predictor of order min(t, cap),
// all in one Rice code (or an escape). They are exact, whatever the step, and must lie in
// the W-bit range.
bool ReadWarmUp(StreamBits& s, std::int32_t* x, std::uint32_t warm, int width) {
    x[0] = GetSigned(s, width);
    if (warm == 1) return !Overrun(s);
    const int cap = int(GetBits(s, kWarmCapBits));
    const std::uint32_t param = GetBits(s, kRiceParamBits);
    if (cap > kFixedMaxOrder) return false;
    std::int32_t e[kLpcMaxOrder];
    const std::uint32_t count = warm - 1;
    if (param == kRiceEscape) {
        const int escape_width = int(GetBits(s, kEscapeWidthBits));
        for (std::uint32_t i = 0; i < count; ++i)
            e[i] = GetSigned(s, escape_width);
    } else if (!ReadRiceCodes(s, int(param), count, e)) {
        return false;
    }
    if (Overrun(s)) return false;
    const std::int64_t lo = -(std::int64_t{1} << (width - 1)), hi = (std::int64_t{1} << (width - 1)) - 1;
    for (std::uint32_t t = 1; t < warm; ++t) {
        const int order = std::min(int(t), cap);
        std::int64_t v = e[t - 1];
        for (int j = 0; j < order; ++j)
            v += std::int64_t(kFixedCoefficients[order][j]) * x[t - 1 - j];
        if (v < lo || v > hi) return false;
        x[t] = std::int32_t(v);
    }
    return true;
}

// x[warm..n) = prediction + residual x step, each checked against [lo, hi]. x[-order..-1]
// hold the history (or the warm-up values). `Sum` is 32-bit where the caller has shown
// that no sum can pass 2^31, else 64-bit; each order has its own loop, fully unrolled.
template <int kOrder, class Sum>
SOUND_DECODER_CLONES bool Predict(std::int32_t* x, const std::int32_t* res, std::uint32_t warm,
                                  std::uint32_t n, const std::int32_t* coef, int shift, std::int32_t step,
                                  std::int64_t lo, std::int64_t hi) {
    const std::uint64_t span = std::uint64_t(hi - lo);
    Sum c[kOrder];
    for (int j = 0; j < kOrder; ++j)
        c[j] = Sum(coef[j]);
    for (std::uint32_t t = warm; t < n; ++t) {
        const std::int32_t* h = x + std::int64_t(t) - 1;
        // Oldest term first: only the last addition waits for the value just decoded, so the
        // chain from one sample to the next is one multiplication and a few additions long.
        Sum sum = 0;
        for (int j = kOrder - 1; j >= 0; --j)
            sum += c[j] * Sum(h[-j]);
        const std::int64_t v = std::int64_t(sum >> shift) + std::int64_t(res[t]) * step;
        if (std::uint64_t(v - lo) > span) return false;
        x[t] = std::int32_t(v);
    }
    return true;
}

using PredictRoutine = bool (*)(std::int32_t*, const std::int32_t*, std::uint32_t, std::uint32_t,
                                const std::int32_t*, int, std::int32_t, std::int64_t, std::int64_t);

template <class Sum, std::size_t... kOrders>
constexpr std::array<PredictRoutine, sizeof...(kOrders)> PredictTable(std::index_sequence<kOrders...>) {
    return {&Predict<int(kOrders) + 1, Sum>...};
}

// Routines by order 1..kLpcMaxOrder (index order - 1).
constexpr auto kPredict32 = PredictTable<std::int32_t>(std::make_index_sequence<kLpcMaxOrder>());
constexpr auto kPredict64 = PredictTable<std::int64_t>(std::make_index_sequence<kLpcMaxOrder>());

struct BlockBuffers {
    std::vector<std::int32_t> coded[2]; // kHistory values of history, then the block's values
    std::vector<std::int32_t> residual;
};

// mirror: PutPart. One coded channel of a block into x[0..n), x[-kHistory..-1] holding its
// history (the chunk's first block has none and starts with warm-up values instead).
bool ReadPart(StreamBits& s, std::int32_t* x, std::int32_t* res, std::uint32_t n, const std::int32_t* history,
              int coded_bits, std::int32_t step, bool compact, int& wasted, int& kind) {
    kind = int(GetBits(s, kPartKindBits));
    wasted = int(GetBits(s, kWastedBits));
    const int width = coded_bits - wasted;
    if (width < 1) return false;
    const bool first_block = history == nullptr;
    if (history)
        for (int j = 0; j < kHistory; ++j)
            x[j - kHistory] = history[j] >> wasted;
    const std::int64_t lo = -(std::int64_t{1} << (width - 1)) - step;
    const std::int64_t hi = (std::int64_t{1} << (width - 1)) - 1 + step;
    if (kind == kPartConstant) {
        std::fill(x, x + n, GetSigned(s, width));
        return !Overrun(s);
    }
    if (kind == kPartVerbatim) {
        for (std::uint32_t t = 0; t < n; ++t)
            x[t] = GetSigned(s, width);
        return !Overrun(s);
    }
    std::int32_t coef[kLpcMaxOrder] = {};
    int order = 0, shift = 0;
    if (kind == kPartFixed) {
        order = int(GetBits(s, kFixedOrderBits));
        if (order > kFixedMaxOrder) return false;
        std::copy(kFixedCoefficients[order], kFixedCoefficients[order] + kFixedMaxOrder, coef);
    } else {
        order = int(GetBits(s, kLpcOrderBits)) + 1;
        const int precision = int(GetBits(s, kLpcPrecisionBits)) + 1;
        shift = int(GetBits(s, kLpcShiftBits));
        for (int j = 0; j < order; ++j)
            coef[j] = GetSigned(s, precision);
    }
    const std::uint32_t warm = first_block ? std::min<std::uint32_t>(std::uint32_t(order), n) : 0;
    if (compact && warm > 0) {
        if (!ReadWarmUp(s, x, warm, width)) return false;
    } else {
        for (std::uint32_t t = 0; t < warm; ++t)
            x[t] = GetSigned(s, width);
    }
    if (Overrun(s) || !ReadResiduals(s, n, warm, res)) return false;
    if (order == 0) { // fixed order 0: the residuals are the values
        for (std::uint32_t t = warm; t < n; ++t) {
            const std::int64_t v = std::int64_t(res[t]) * step;
            if (v < lo || v > hi) return false;
            x[t] = std::int32_t(v);
        }
        return true;
    }
    // 32-bit sums when every value's magnitude (at most `largest`) times the coefficients'
    // total stays below 2^31.
    std::int64_t total = 0;
    for (int j = 0; j < order; ++j)
        total += std::abs(std::int64_t(coef[j]));
    const std::int64_t largest = std::max(-lo, hi);
    const auto& table = total * largest < (std::int64_t{1} << 31) ? kPredict32 : kPredict64;
    return table[order - 1](x, res, warm, n, coef, shift, step, lo, hi);
}

std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
    return std::int32_t(std::clamp<std::int64_t>(v, lo, hi));
}

// mirror: MixBlock. Coded channels back to samples; the channel the other is coded against
// is clamped first, as the encoder predicted from it. One loop per mode.
void MixBlock(int mode, const std::int32_t* x0, const std::int32_t* x1, const int (&wasted)[2],
              std::uint32_t n, std::int32_t lo, std::int32_t hi, std::int32_t* left, std::int32_t* right) {
    const std::int64_t s0 = std::int64_t{1} << wasted[0], s1 = std::int64_t{1} << wasted[1];
    switch (mode) {
    case kStereoLeftSide:
        for (std::uint32_t t = 0; t < n; ++t) {
            left[t] = Clamp(x0[t] * s0, lo, hi);
            right[t] = Clamp(left[t] - x1[t] * s1, lo, hi);
        }
        break;
    case kStereoSideRight:
        for (std::uint32_t t = 0; t < n; ++t) {
            right[t] = Clamp(x1[t] * s1, lo, hi);
            left[t] = Clamp(right[t] + x0[t] * s0, lo, hi);
        }
        break;
    case kStereoMidSide:
        for (std::uint32_t t = 0; t < n; ++t) {
            const std::int64_t d = x1[t] * s1, sum = 2 * (x0[t] * s0) + (d & 1);
            left[t] = Clamp((sum + d) >> 1, lo, hi);
            right[t] = Clamp((sum - d) >> 1, lo, hi);
        }
        break;
    default:
        for (std::uint32_t t = 0; t < n; ++t) {
            left[t] = Clamp(x0[t] * s0, lo, hi);
            right[t] = Clamp(x1[t] * s1, lo, hi);
        }
    }
}

} // namespace

bool DecodeSoundBlocks(const std::uint8_t* stream, std::size_t bytes, std::uint32_t frames, std::int32_t step,
                       int bits, int channels, bool compact, std::vector<std::int32_t> (&out)[2],
                       std::string& error) {
    for (int c = 0; c < channels; ++c) {
        // Only the history before the chunk needs zeros; every sample is written below.
        out[c].resize(std::size_t{kHistory} + frames);
        std::fill(out[c].begin(), out[c].begin() + kHistory, 0);
    }
    if (frames == 0) return true;
    StreamBits s = MakeStreamBits(stream, bytes);
    const bool even = compact && GetBits(s, kEvenSplitBits) == 1;
    const std::uint32_t block_frames = even ? SoundEvenBlockFrames(frames) : GetBits(s, kBlockFramesBits);
    if (block_frames == 0) return Fail(error, "its block size is 0");
    const std::int32_t smin = SoundSampleMin(bits), smax = SoundSampleMax(bits);
    thread_local BlockBuffers b; // kept from chunk to chunk: no allocation per chunk
    const std::uint32_t longest = std::min(block_frames, frames);
    for (int c = 0; c < channels; ++c)
        b.coded[c].resize(std::size_t{kHistory} + longest);
    b.residual.resize(longest);
    for (std::uint32_t start = 0; start < frames; start += block_frames) {
        const std::uint32_t n = std::min(block_frames, frames - start);
        const int mode = channels == 2 ? int(GetBits(s, kStereoModeBits)) : kStereoIndependent;
        std::int32_t* x[2] = {b.coded[0].data() + kHistory,
                              channels == 2 ? b.coded[1].data() + kHistory : nullptr};
        int wasted[2] = {0, 0}, kind[2] = {kPartConstant, kPartConstant};
        for (int c = 0; c < channels; ++c) {
            // mirror: a later block's history is its coded form of the samples before it.
            std::int32_t history[kHistory];
            if (start > 0)
                for (int j = 0; j < kHistory; ++j) {
                    const std::size_t at = start + j; // out[] starts with kHistory zeros
                    history[j] = SoundCodedValue(mode, c, out[0][at], channels == 2 ? out[1][at] : 0);
                }
            if (!ReadPart(s, x[c], b.residual.data(), n, start > 0 ? history : nullptr,
                          SoundCodedBits(bits, channels, mode, c), step, compact, wasted[c], kind[c]))
                return Fail(error, "its samples are damaged or cut off");
        }
        std::int32_t* left = out[0].data() + kHistory + start;
        if (channels == 1) {
            const std::int64_t scale = std::int64_t{1} << wasted[0];
            for (std::uint32_t t = 0; t < n; ++t)
                left[t] = Clamp(x[0][t] * scale, smin, smax);
            continue;
        }
        std::int32_t* right = out[1].data() + kHistory + start;
        if (kind[0] == kPartConstant && kind[1] == kPartConstant && n > 1) {
            // Two constants (silence above all): mix the first frame, copy it.
            MixBlock(mode, x[0], x[1], wasted, 1, smin, smax, left, right);
            std::fill(left + 1, left + n, left[0]);
            std::fill(right + 1, right + n, right[0]);
            continue;
        }
        MixBlock(mode, x[0], x[1], wasted, n, smin, smax, left, right);
    }
    return true;
}

} // namespace quaver
