// Sound chunk encoder. The decoder (compressor/format/sound_decoder.cpp) mirrors every step
// marked "mirror"; both take their per-sample steps from compressor/format/sound_tables.h.
#include "compressor/velutil/sound_coder.h"

#include <array>
#include <cassert>

#include "compressor/format/sound_tables.h"

namespace {

using quaver::kSoundMaxOrder;

// LSB-first bit writer into a byte vector, the same bit order as VELFilePutBits. Without
// a vector it only counts, for trying out the choices of a block.
struct BitWriter {
    std::vector<uint8_t>* out = nullptr;
    uint64_t bits = 0;
    int count = 0;
    uint64_t written = 0; // bits put so far

    void put(uint32_t value, int n) {
        written += uint64_t(n);
        if (!out) return;
        bits |= uint64_t(value & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1))) << count;
        count += n;
        while (count >= 8) {
            out->push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    void align() {
        if (out && count > 0) out->push_back(uint8_t(bits));
        bits = 0;
        count = 0;
    }
};

// mirror: Rice code of a zigzagged residual with the parameter the running sum gives.
void PutResidual(BitWriter& w, uint32_t& sum, uint32_t u) {
    assert(u < (1u << quaver::kSoundEscapeBits));
    const int k = quaver::SoundRiceParameter(sum);
    const uint32_t quotient = u >> k;
    if (quotient < uint32_t(quaver::kSoundEscapeZeros)) {
        w.put(0, int(quotient)); // quotient < 16 zero bits
        w.put(1, 1);
        w.put(u, k);
    } else {
        w.put(0, quaver::kSoundEscapeZeros);
        w.put(u, quaver::kSoundEscapeBits);
    }
    sum = quaver::SoundRiceUpdate(sum, u);
}

// Rounds a residual to the nearest multiple of the step (halves away from zero).
int32_t Quantise(int32_t e, int32_t step) {
    if (step == 1) return e;
    return e >= 0 ? (e + step / 2) / step : -((-e + step / 2) / step);
}

struct Channels {
    std::vector<int32_t> in[2];    // the input, signed
    std::vector<int32_t> recon[2]; // what the decoder will output, 3 zero values first
};

// mirror: codes samples [from, to) of coded channel c. `side` codes right minus the decoded
// left. Each decoded value is clamped to the sample range, as the decoder does. Returns the
// Rice sum after the block.
uint32_t CodeChannel(BitWriter& w, Channels& ch, int c, bool side, int order, uint32_t from, uint32_t to,
                     int32_t step, int bits, uint32_t sum) {
    const int32_t lo = quaver::SoundSampleMin(bits), hi = quaver::SoundSampleMax(bits);
    std::vector<int32_t>& r = ch.recon[c];
    const std::vector<int32_t>& left = ch.recon[0];
    // History values in the coded domain; recon arrays are offset by 3.
    auto coded = [&](uint32_t i) { return side ? r[i] - left[i] : r[i]; };
    for (uint32_t n = from; n < to; ++n) {
        const uint32_t i = n + 3;
        const int32_t pred = quaver::SoundPredict(order, coded(i - 1), coded(i - 2), coded(i - 3));
        const int32_t target = side ? ch.in[1][n] - left[i] : ch.in[c][n];
        const int32_t q = Quantise(target - pred, step);
        PutResidual(w, sum, quaver::SoundZigzag(q));
        const int32_t v = pred + q * step;
        r[i] = std::clamp(side ? left[i] + v : v, lo, hi);
    }
    return sum;
}

struct Choice {
    int order = 0;
    bool side = false;
    uint64_t bits = 0;
};

// The predictor order (for the given stereo mode) that codes the block in the fewest bits.
// Leaves channel c's decoded samples of the block in an undefined state.
Choice BestChoice(Channels& ch, int c, bool side, uint32_t from, uint32_t to, int32_t step, int bits,
                  uint32_t sum) {
    Choice best;
    for (int order = 0; order <= kSoundMaxOrder; ++order) {
        BitWriter trial;
        CodeChannel(trial, ch, c, side, order, from, to, step, bits, sum);
        if (order == 0 || trial.written < best.bits) best = Choice{order, side, trial.written};
    }
    return best;
}

} // namespace

uint16_t SoundStepForLevel(int level, int bits) {
    level = std::clamp(level, 0, quaver::kSoundLevels - 1);
    return bits == 16 ? quaver::kSoundStep16[level] : quaver::kSoundStep8[level];
}

void SoundEncodeChunk(const uint8_t* pcm, uint32_t frames, int bits, int channels, uint16_t step,
                      std::vector<uint8_t>& out) {
    assert((bits == 8 || bits == 16) && (channels == 1 || channels == 2));
    assert(step >= 1 && step <= quaver::kSoundMaxStep);
    const size_t start = out.size();
    // Header; the length is filled in at the end.
    for (int i = 0; i < 4; ++i)
        out.push_back(0);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(frames >> (8 * i)));
    out.push_back(uint8_t(step));
    out.push_back(uint8_t(step >> 8));
    out.push_back(uint8_t((channels == 2 ? quaver::kSoundChunkStereo : 0) | (bits == 16 ? quaver::kSoundChunk16Bit : 0)));
    out.push_back(0);

    Channels ch;
    for (int c = 0; c < channels; ++c) {
        ch.in[c].resize(frames);
        ch.recon[c].assign(size_t{frames} + 3, 0);
    }
    const int bytes = bits / 8;
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const uint8_t* p = pcm + (size_t{n} * channels + c) * bytes;
            ch.in[c][n] = bits == 16 ? int32_t(int16_t(uint16_t(p[0] | p[1] << 8))) : int32_t(p[0]) - 128;
        }
    BitWriter w{&out};
    uint32_t sums[2] = {quaver::kSoundRiceStart, quaver::kSoundRiceStart};
    for (uint32_t from = 0; from < frames; from += quaver::kSoundBlockFrames) {
        const uint32_t to = std::min(frames, from + quaver::kSoundBlockFrames);
        // Each choice is tried for real: with a lossy step the decoded samples' rounding
        // goes through the predictor, which favours lower orders than the input alone would.
        const Choice first = BestChoice(ch, 0, false, from, to, step, bits, sums[0]);
        // Channel 1 is coded against channel 0 as the decoder will have it.
        BitWriter dry;
        CodeChannel(dry, ch, 0, false, first.order, from, to, step, bits, sums[0]);
        Choice second;
        if (channels == 2) {
            second = BestChoice(ch, 1, false, from, to, step, bits, sums[1]);
            const Choice side = BestChoice(ch, 1, true, from, to, step, bits, sums[1]);
            if (side.bits < second.bits) second = side;
            w.put(second.side ? quaver::kSoundSide : quaver::kSoundIndependent, quaver::kSoundModeBits);
        }
        w.put(uint32_t(first.order), quaver::kSoundOrderBits);
        if (channels == 2) w.put(uint32_t(second.order), quaver::kSoundOrderBits);
        sums[0] = CodeChannel(w, ch, 0, false, first.order, from, to, step, bits, sums[0]);
        if (channels == 2)
            sums[1] = CodeChannel(w, ch, 1, second.side, second.order, from, to, step, bits, sums[1]);
    }
    w.align();
    while ((out.size() - start) % quaver::kSoundChunkAlign)
        out.push_back(0);
    const uint32_t length = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = uint8_t(length >> (8 * i));
}
