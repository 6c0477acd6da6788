// Sound chunk decoder (layout in docs/quaver-sound.md): the header, then either coding. The
// running coding is decoded here as it was written by the first encoder (the old encoder's
// steps are quoted as "mirror" names); the block coding is sound_block_decoder.cpp's.
#include "compressor/format/sound_decoder.h"

#include <algorithm>

#include "compressor/format/bit_reader.h"
#include "compressor/format/quaver_tables.h"
#include "compressor/format/sound_block_decoder.h"
#include "compressor/format/sound_tables.h"

namespace quaver {

namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool Fail(std::string& error, const char* text) {
    error = std::string("sound chunk: ") + text;
    return false;
}

// mirror: PutResidual. Sixteen zero bits always mean the escape, so a code is at most
// 40 bits long; running out of bits shows in r.overrun.
std::uint32_t ReadResidual(BitReader& r, std::uint32_t& sum) {
    const int k = SoundRiceParameter(sum);
    int zeros = 0;
    while (zeros < kSoundEscapeZeros && !r.overrun && ReadBit(r) == 0)
        ++zeros;
    const std::uint32_t u = zeros == kSoundEscapeZeros ? ReadBits(r, kSoundEscapeBits)
                                                       : (std::uint32_t(zeros) << k) | ReadBits(r, k);
    sum = SoundRiceUpdate(sum, u);
    return u;
}

struct Decoded {
    std::vector<std::int32_t> recon[2]; // `history` zero values first, then the samples
    std::uint32_t history = 3;
};

// mirror: CodeChannel.
bool DecodeChannel(BitReader& r, Decoded& d, int c, bool side, int order, std::uint32_t from,
                   std::uint32_t to, std::int32_t step, int bits, std::uint32_t& sum) {
    const std::int64_t lo = SoundSampleMin(bits), hi = SoundSampleMax(bits);
    std::vector<std::int32_t>& out = d.recon[c];
    const std::vector<std::int32_t>& left = d.recon[0];
    auto coded = [&](std::uint32_t i) { return side ? out[i] - left[i] : out[i]; };
    for (std::uint32_t n = from; n < to; ++n) {
        const std::uint32_t i = n + 3;
        const std::int32_t pred = SoundPredict(order, coded(i - 1), coded(i - 2), coded(i - 3));
        const std::int32_t q = SoundUnzigzag(ReadResidual(r, sum));
        if (r.overrun) return false;
        // 64 bits: a damaged chunk may carry any residual up to 2^23 times any step.
        const std::int64_t v = std::int64_t(pred) + std::int64_t(q) * step;
        out[i] = std::int32_t(std::clamp(side ? left[i] + v : v, lo, hi));
    }
    return true;
}

// The running coding's bit stream: blocks of 1024 frames with a stereo mode and fixed
// predictor orders, adaptive Rice codes.
bool DecodeRunning(const std::uint8_t* chunk, std::uint32_t length, std::uint32_t frames, std::int32_t step,
                   const SoundFormat& format, Decoded& d, std::string& error) {
    // Every sample takes at least one bit, which bounds what a damaged count can allocate.
    const std::uint64_t bits_available = std::uint64_t(length - kSoundChunkHeader) * 8;
    if (std::uint64_t(frames) * std::uint64_t(format.channels) > bits_available)
        return Fail(error, "it claims more samples than it can hold");
    BitReader r = MakeBitReader(chunk + kSoundChunkHeader, length - kSoundChunkHeader);
    for (int c = 0; c < format.channels; ++c)
        d.recon[c].assign(std::size_t{frames} + 3, 0);
    std::uint32_t sums[2] = {kSoundRiceStart, kSoundRiceStart};
    for (std::uint32_t from = 0; from < frames; from += kSoundBlockFrames) {
        const std::uint32_t to = std::min(frames, from + kSoundBlockFrames);
        bool side = false;
        if (format.channels == 2) side = ReadBits(r, kSoundModeBits) == std::uint32_t(kSoundSide);
        const int order0 = int(ReadBits(r, kSoundOrderBits));
        const int order1 = format.channels == 2 ? int(ReadBits(r, kSoundOrderBits)) : 0;
        if (r.overrun || !DecodeChannel(r, d, 0, false, order0, from, to, step, format.bits, sums[0]) ||
            (format.channels == 2 &&
             !DecodeChannel(r, d, 1, side, order1, from, to, step, format.bits, sums[1])))
            return Fail(error, "its samples are cut off");
    }
    return true;
}

} // namespace

bool SoundFormatFromWord(std::uint32_t word, SoundFormat& format) {
    if (!(word & kSoundPresent)) return false;
    const std::uint32_t alternative = word & (kSoundAltLow | kSoundAltHigh);
    const bool standard = (word & kSoundStandard) != 0;
    // Exactly one coding: the standard bit alone, or one of the two alternative bits.
    if (standard == (alternative != 0) || alternative == (kSoundAltLow | kSoundAltHigh)) return false;
    if (word & (3u << 24)) return false;
    SoundFormat f;
    f.rate = word & kSoundRateMask;
    if (f.rate == 0) return false;
    f.bits = (word & kSound16Bit) ? 16 : 8;
    f.channels = (word & kSoundStereo) ? 2 : 1;
    f.alternative = !standard;
    format = f;
    return true;
}

bool DecodeSoundChunk(const SoundFormat& format, const std::uint8_t* chunk, std::size_t size,
                      std::vector<std::uint8_t>& pcm, std::string& error) {
    if ((format.bits != 8 && format.bits != 16) || (format.channels != 1 && format.channels != 2))
        return Fail(error, "the sound format is not one this decoder knows");
    if (size < kSoundChunkHeader) return Fail(error, "shorter than its header");
    const std::uint32_t length = Get32(chunk);
    if (length < kSoundChunkHeader || length > size || length % kSoundChunkAlign)
        return Fail(error, "its length is out of range");
    const std::uint32_t frames = Get32(chunk + 4);
    const std::int32_t step = chunk[8] | chunk[9] << 8;
    const std::uint8_t form = chunk[10];
    if (step < 1 || step > kSoundMaxStep) return Fail(error, "its quantiser step is out of range");
    const std::uint8_t expected =
        (format.channels == 2 ? kSoundChunkStereo : 0) | (format.bits == 16 ? kSoundChunk16Bit : 0);
    if ((form & ~kSoundChunkBlocks) != expected || chunk[11] != 0)
        return Fail(error, "its format does not match the file's sound");
    const std::uint64_t bits_available = std::uint64_t(length - kSoundChunkHeader) * 8;
    // Kept from chunk to chunk, so that a chunk costs no allocation (each would be large
    // enough to be a fresh mapping of memory).
    thread_local Decoded d;
    d.history = 3;
    struct Release { // a damaged or huge chunk's buffers are not kept
        Decoded& d;
        ~Release() {
            for (auto& r : d.recon)
                if (r.capacity() > (std::size_t{1} << 20)) std::vector<std::int32_t>().swap(r);
        }
    } release{d};
    if (form & kSoundChunkBlocks) {
        // Bounds what a damaged count can allocate (sound_tables.h).
        if (frames > kBlockChunkMaxFrames || frames > bits_available * kBlockFramesPerBit)
            return Fail(error, "it claims more samples than it can hold");
        if (!DecodeSoundBlocks(chunk + kSoundChunkHeader, length - kSoundChunkHeader, frames, step,
                               format.bits, format.channels, d.recon, error))
            return false;
        d.history = kLpcMaxOrder;
    } else if (!DecodeRunning(chunk, length, frames, step, format, d, error)) {
        return false;
    }

    const int bytes = format.bits / 8;
    const std::size_t old = pcm.size();
    pcm.resize(old + std::size_t{frames} * format.channels * bytes);
    std::uint8_t* p = pcm.data() + old;
    const std::int32_t* left = d.recon[0].data() + d.history;
    const std::int32_t* right = format.channels == 2 ? d.recon[1].data() + d.history : nullptr;
    if (bytes == 2 && right) {
        for (std::uint32_t n = 0; n < frames; ++n, p += 4) {
            const std::uint32_t both = (std::uint32_t(left[n]) & 0xFFFFu) | std::uint32_t(right[n]) << 16;
            p[0] = std::uint8_t(both);
            p[1] = std::uint8_t(both >> 8);
            p[2] = std::uint8_t(both >> 16);
            p[3] = std::uint8_t(both >> 24);
        }
    } else if (bytes == 2) {
        for (std::uint32_t n = 0; n < frames; ++n, p += 2) {
            p[0] = std::uint8_t(left[n]);
            p[1] = std::uint8_t(std::uint32_t(left[n]) >> 8);
        }
    } else {
        for (std::uint32_t n = 0; n < frames; ++n)
            for (int c = 0; c < format.channels; ++c)
                *p++ = std::uint8_t((c ? right : left)[n] + 128);
    }
    return true;
}

} // namespace quaver
