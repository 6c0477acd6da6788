// Block coding decoder (docs/quaver-sound.md, "The block coding"). It mirrors the writer in
// compressor/velutil/sound_blocks.cpp; both take their constants from sound_tables.h.
//
// Every value is checked against the range its coded channel allows before it is used as
// history, so a damaged chunk can never overflow the 64-bit prediction sums.
#include "compressor/format/sound_block_decoder.h"

#include <algorithm>
#include <bit>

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
bool ReadRiceCodes(StreamBits& s, int k, std::uint32_t count, std::int32_t* out) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (s.avail < 57) Refill(s);
        std::uint64_t q;
        if (s.word != 0 && std::countr_zero(s.word) + 1 + k <= s.avail) {
            q = std::uint64_t(std::countr_zero(s.word));
            const std::uint64_t w = s.word >> (q + 1);
            const std::uint32_t u = std::uint32_t(q << k) | std::uint32_t(w & ((std::uint64_t{1} << k) - 1));
            if (q >> (32 - k)) return false;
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
            const std::uint64_t valid = s.word & ((std::uint64_t{1} << s.avail) - 1);
            if (valid != 0) {
                const int z = std::countr_zero(valid);
                q += std::uint64_t(z);
                s.word = (s.word >> z) >> 1;
                s.avail -= z + 1;
                break;
            }
            if (s.p == s.end) return false; // only zeros to the end: no 1 bit comes
            q += std::uint64_t(s.avail);
            s.word >>= s.avail;
            s.avail = 0;
        }
        if (q >> (32 - k)) return false;
        const std::uint32_t u = std::uint32_t(q << k) | GetBits(s, k);
        out[i] = std::int32_t(u >> 1) ^ -std::int32_t(u & 1);
    }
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

// x[warm..n) = prediction + residual x step, each checked against [lo, hi]. x[-order..-1]
// hold the history (or the warm-up values).
template <int kOrderCap>
bool Predict(std::int32_t* x, const std::int32_t* res, std::uint32_t warm, std::uint32_t n, const std::int32_t* coef,
             int order, int shift, std::int32_t step, std::int64_t lo, std::int64_t hi) {
    const std::uint64_t span = std::uint64_t(hi - lo);
    for (std::uint32_t t = warm; t < n; ++t) {
        std::int64_t sum = 0;
        for (int j = 0; j < (kOrderCap ? kOrderCap : order); ++j)
            sum += std::int64_t(coef[j]) * x[std::int64_t(t) - 1 - j];
        const std::int64_t v = (sum >> shift) + std::int64_t(res[t]) * step;
        if (std::uint64_t(v - lo) > span) return false;
        x[t] = std::int32_t(v);
    }
    return true;
}

struct BlockBuffers {
    std::vector<std::int32_t> coded[2]; // kHistory values of history, then the block's values
    std::vector<std::int32_t> residual;
};

// mirror: PutPart. One coded channel of a block into x[0..n), x[-kHistory..-1] holding its
// history (the chunk's first block has none and starts with warm-up values instead).
bool ReadPart(StreamBits& s, std::int32_t* x, std::int32_t* res, std::uint32_t n, const std::int32_t* history,
              int coded_bits, std::int32_t step, int& wasted) {
    const int kind = int(GetBits(s, kPartKindBits));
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
    for (std::uint32_t t = 0; t < warm; ++t)
        x[t] = GetSigned(s, width);
    if (Overrun(s) || !ReadResiduals(s, n, warm, res)) return false;
    // The common orders get loops of fixed length.
    switch (kind == kPartFixed ? kFixedMaxOrder : order) {
    case 4: return Predict<4>(x, res, warm, n, coef, order, shift, step, lo, hi);
    case 8: return Predict<8>(x, res, warm, n, coef, order, shift, step, lo, hi);
    case 12: return Predict<12>(x, res, warm, n, coef, order, shift, step, lo, hi);
    case 16: return Predict<16>(x, res, warm, n, coef, order, shift, step, lo, hi);
    case 32: return Predict<32>(x, res, warm, n, coef, order, shift, step, lo, hi);
    default: return Predict<0>(x, res, warm, n, coef, order, shift, step, lo, hi);
    }
}

std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
    return std::int32_t(std::clamp<std::int64_t>(v, lo, hi));
}

} // namespace

bool DecodeSoundBlocks(const std::uint8_t* stream, std::size_t bytes, std::uint32_t frames, std::int32_t step,
                       int bits, int channels, std::vector<std::int32_t> (&out)[2], std::string& error) {
    for (int c = 0; c < channels; ++c)
        out[c].assign(std::size_t{kHistory} + frames, 0);
    if (frames == 0) return true;
    StreamBits s = MakeStreamBits(stream, bytes);
    const std::uint32_t block_frames = GetBits(s, kBlockFramesBits);
    if (block_frames == 0) return Fail(error, "its block size is 0");
    const std::int32_t smin = SoundSampleMin(bits), smax = SoundSampleMax(bits);
    BlockBuffers b;
    const std::uint32_t longest = std::min(block_frames, frames);
    for (int c = 0; c < channels; ++c)
        b.coded[c].resize(std::size_t{kHistory} + longest);
    b.residual.resize(longest);
    for (std::uint32_t start = 0; start < frames; start += block_frames) {
        const std::uint32_t n = std::min(block_frames, frames - start);
        const int mode = channels == 2 ? int(GetBits(s, kStereoModeBits)) : kStereoIndependent;
        std::int32_t* x[2] = {b.coded[0].data() + kHistory, channels == 2 ? b.coded[1].data() + kHistory : nullptr};
        int wasted[2] = {0, 0};
        for (int c = 0; c < channels; ++c) {
            // mirror: a later block's history is its coded form of the samples before it.
            std::int32_t history[kHistory];
            if (start > 0)
                for (int j = 0; j < kHistory; ++j) {
                    const std::size_t at = start + j; // out[] starts with kHistory zeros
                    history[j] = SoundCodedValue(mode, c, out[0][at], channels == 2 ? out[1][at] : 0);
                }
            if (!ReadPart(s, x[c], b.residual.data(), n, start > 0 ? history : nullptr,
                          SoundCodedBits(bits, channels, mode, c), step, wasted[c]))
                return Fail(error, "its samples are damaged or cut off");
        }
        // mirror: MixBlock. Coded channels back to samples; the channel the other is coded
        // against is clamped first, as the encoder predicted from it.
        std::int32_t* left = out[0].data() + kHistory + start;
        if (channels == 1) {
            for (std::uint32_t t = 0; t < n; ++t)
                left[t] = Clamp(std::int64_t(x[0][t]) << wasted[0], smin, smax);
            continue;
        }
        std::int32_t* right = out[1].data() + kHistory + start;
        for (std::uint32_t t = 0; t < n; ++t) {
            const std::int64_t a = std::int64_t(x[0][t]) * (std::int64_t{1} << wasted[0]);
            const std::int64_t d = std::int64_t(x[1][t]) * (std::int64_t{1} << wasted[1]);
            std::int32_t l, r;
            switch (mode) {
            case kStereoLeftSide:
                l = Clamp(a, smin, smax);
                r = Clamp(l - d, smin, smax);
                break;
            case kStereoSideRight:
                r = Clamp(d, smin, smax);
                l = Clamp(r + a, smin, smax);
                break;
            case kStereoMidSide: {
                const std::int64_t sum = 2 * a + (d & 1);
                l = Clamp((sum + d) >> 1, smin, smax);
                r = Clamp((sum - d) >> 1, smin, smax);
                break;
            }
            default:
                l = Clamp(a, smin, smax);
                r = Clamp(d, smin, smax);
            }
            left[t] = l;
            right[t] = r;
        }
    }
    return true;
}

} // namespace quaver
