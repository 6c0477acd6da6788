// Sound chunk decoder (layout in docs/quaver-sound.md): the compact or the wide header, then
// a repeated frame, silence or either coding. The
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

namespace {

std::uint8_t FormBits(const SoundFormat& format) {
    return std::uint8_t((format.channels == 2 ? kSoundChunkStereo : 0) |
                        (format.bits == 16 ? kSoundChunk16Bit : 0));
}

// The wide header (length a multiple of 4): 12 bytes, every earlier encoder's.
bool ReadWideHeader(const SoundFormat& format, const std::uint8_t* chunk, SoundChunkHeader& h,
                    std::string& error) {
    if (h.length < kSoundChunkHeader) return Fail(error, "its length is out of range");
    h.frames = Get32(chunk + 4);
    h.step = chunk[8] | chunk[9] << 8;
    const std::uint8_t form = chunk[10];
    if (h.step < 1 || h.step > kSoundMaxStep) return Fail(error, "its quantiser step is out of range");
    if ((form & ~kSoundChunkBlocks) != FormBits(format) || chunk[11] != 0)
        return Fail(error, "its format does not match the file's sound");
    h.body = kSoundChunkHeader;
    h.coding = (form & kSoundChunkBlocks) ? SoundChunkCoding::blocks : SoundChunkCoding::running;
    return true;
}

// The compact header (any other length): head byte, frames in 7-bit groups, maybe a step.
bool ReadCompactHeader(const SoundFormat& format, const std::uint8_t* chunk, SoundChunkHeader& h,
                       std::string& error) {
    if (h.length < kSoundCompactMinLength) return Fail(error, "its length is out of range");
    h.compact = true;
    const std::uint8_t head = chunk[4];
    const int content = head & ((1 << kSoundContentBits) - 1);
    std::uint32_t at = 5, frames = head >> kSoundContentBits;
    for (int i = 0;; ++i) {
        if (i == kSoundFramesBytes || at >= h.length) return Fail(error, "its frame count is damaged");
        const std::uint8_t b = chunk[at++];
        frames |= std::uint32_t(b & 0x7F) << (kSoundHeadFrameBits + 7 * i);
        if (!(b & 0x80)) break;
    }
    h.frames = frames;
    if (content == kContentLossy) {
        if (h.length - at < 2) return Fail(error, "its quantiser step is out of range");
        h.step = chunk[at] | chunk[at + 1] << 8;
        at += 2;
        if (h.step < 2 || h.step > kSoundMaxStep) return Fail(error, "its quantiser step is out of range");
    }
    h.body = at;
    h.coding = content == kContentConstant  ? SoundChunkCoding::constant
               : content == kContentSilence ? SoundChunkCoding::silence
                                            : SoundChunkCoding::blocks;
    if (h.coding == SoundChunkCoding::constant &&
        h.length - at < std::uint32_t(format.channels * format.bits / 8))
        return Fail(error, "its samples are cut off");
    return true;
}

} // namespace

bool ReadSoundChunkHeader(const SoundFormat& format, const std::uint8_t* chunk, std::size_t size,
                          SoundChunkHeader& header, std::string& error) {
    if ((format.bits != 8 && format.bits != 16) || (format.channels != 1 && format.channels != 2))
        return Fail(error, "the sound format is not one this decoder knows");
    if (size < 4) return Fail(error, "shorter than its header");
    SoundChunkHeader h;
    h.length = Get32(chunk);
    if (h.length > size) return Fail(error, "its length is out of range");
    const bool ok = h.length % kSoundChunkAlign == 0 ? ReadWideHeader(format, chunk, h, error)
                                                     : ReadCompactHeader(format, chunk, h, error);
    if (!ok) return false;
    // Bounds what a damaged count can allocate (sound_tables.h); the running coding has its own
    // bound, one bit a sample.
    const std::uint64_t bits_available = std::uint64_t(h.length - h.body) * 8;
    if (h.coding != SoundChunkCoding::running &&
        (h.frames > kBlockChunkMaxFrames ||
         (h.coding == SoundChunkCoding::blocks && h.frames > bits_available * kBlockFramesPerBit)))
        return Fail(error, "it claims more samples than it can hold");
    header = h;
    return true;
}

bool DecodeSoundChunk(const SoundFormat& format, const std::uint8_t* chunk, std::size_t size,
                      std::vector<std::uint8_t>& pcm, std::string& error) {
    SoundChunkHeader h;
    if (!ReadSoundChunkHeader(format, chunk, size, h, error)) return false;
    const std::uint32_t frames = h.frames;
    const int bytes = format.bits / 8;
    const std::size_t frame_bytes = std::size_t(format.channels) * bytes;
    if (h.coding == SoundChunkCoding::constant || h.coding == SoundChunkCoding::silence) {
        // One sample frame again and again: as stored, or silence.
        std::uint8_t frame[4] = {};
        for (std::size_t i = 0; i < frame_bytes; ++i)
            frame[i] = h.coding == SoundChunkCoding::constant ? chunk[h.body + i] : bytes == 1 ? 128 : 0;
        const std::size_t old = pcm.size();
        pcm.resize(old + frames * frame_bytes);
        std::uint8_t* p = pcm.data() + old;
        if (frame_bytes == 1 || std::equal(frame + 1, frame + frame_bytes, frame)) {
            std::fill(p, p + frames * frame_bytes, frame[0]);
        } else {
            for (std::uint32_t n = 0; n < frames; ++n, p += frame_bytes)
                std::copy(frame, frame + frame_bytes, p);
        }
        return true;
    }
    const std::int32_t step = h.step;
    const std::uint32_t length = h.length;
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
    if (h.coding == SoundChunkCoding::blocks) {
        if (!DecodeSoundBlocks(chunk + h.body, length - h.body, frames, step, format.bits, format.channels,
                               h.compact, d.recon, error))
            return false;
        d.history = kLpcMaxOrder;
    } else if (!DecodeRunning(chunk, length, frames, step, format, d, error)) {
        return false;
    }

    const std::size_t old = pcm.size();
    pcm.resize(old + std::size_t{frames} * frame_bytes);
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
