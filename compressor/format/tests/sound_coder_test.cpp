// The sound chunk coder against its decoder: lossless at level 0, every lossy level within
// half its quantiser step, on signals that stress prediction, clamping and escapes; and the
// decoder's refusal of damaged chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "compressor/format/quaver_tables.h"
#include "compressor/format/sound_decoder.h"
#include "compressor/format/sound_tables.h"
#include "compressor/velutil/sound_coder.h"

namespace {

// A deterministic generator: with the same seed, every run repeats the same test data. range()
// takes the top 24 bits of the state modulo the span, so range(-2, 2) returns -2 + x % 5.
struct Lcg {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(next() >> 8) % (hi - lo + 1); }
};

enum class Signal { music, extremes, noise, silence };

// Interleaved PCM in the stored form (8-bit unsigned, 16-bit signed little-endian).
std::vector<uint8_t> MakePcm(Signal kind, uint32_t frames, int bits, int channels) {
    // The sample limits for the bit depth bound every generated value through the clamp below.
    const int32_t lo = quaver::SoundSampleMin(bits), hi = quaver::SoundSampleMax(bits);
    const double amp = bits == 16 ? 20000 : 80;
    // The seed depends on the length, bit depth and channel count, so each combination gets its
    // own noise that is still the same on every run.
    Lcg rng{uint32_t(frames * 7 + bits + channels)};
    std::vector<uint8_t> pcm;
    for (uint32_t n = 0; n < frames; ++n) {
        int32_t left = 0;
        for (int c = 0; c < channels; ++c) {
            int32_t v = 0;
            switch (kind) {
            case Signal::music: {
                const double t = n / 22050.0;
                // Tones at 220 and 660 Hz sampled at 22050 Hz, plus noise within ±amp/1000. That
                // is ±20 at 16 bits and 0 at 8 bits, where int32_t(0.08) truncates to 0; the right
                // channel's ±amp/500 likewise gives ±40 or 0.
                v = int32_t(amp * (0.7 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 660 * t))) +
                    rng.range(-int32_t(amp / 1000), int32_t(amp / 1000));
                // The right channel follows the left, as real stereo does.
                if (c == 1) v = left * 9 / 10 + rng.range(-int32_t(amp / 500), int32_t(amp / 500));
                break;
            }
            case Signal::extremes:
                // Jumps between the two limits every three frames, with the channels in opposite
                // phase: frames 0 to 2 put lo on channel 0 and hi on channel 1.
                v = ((n / 3 + c) % 2) ? hi : lo;
                break;
            case Signal::noise:
                v = rng.range(lo, hi);
                break;
            case Signal::silence:
                v = 0;
                break;
            }
            v = std::clamp(v, lo, hi);
            // Channel 1 of the same frame reads the clamped left sample.
            if (c == 0) left = v;
            // 16-bit samples are stored little-endian in two's complement, and 8-bit samples
            // offset by 128, so -128 is stored as 0.
            if (bits == 16) {
                pcm.push_back(uint8_t(v));
                pcm.push_back(uint8_t(uint32_t(v) >> 8));
            } else {
                pcm.push_back(uint8_t(v + 128));
            }
        }
    }
    return pcm;
}

// Undoes MakePcm's storage for sample index i, counting samples rather than frames: bytes 0x18
// 0xFC give -1000.
int32_t SampleAt(const std::vector<uint8_t>& pcm, size_t i, int bits) {
    return bits == 16 ? int32_t(int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8))) : int32_t(pcm[i]) - 128;
}

// Every test format uses 22050 Hz; only bits, channels and alternative vary.
quaver::SoundFormat Format(int bits, int channels, bool alternative = false) {
    quaver::SoundFormat f;
    f.rate = 22050;
    f.bits = bits;
    f.channels = channels;
    f.alternative = alternative;
    return f;
}

TEST(SoundCoder, EveryLevelStaysWithinItsBound) {
    const Signal kinds[] = {Signal::music, Signal::extremes, Signal::noise, Signal::silence};
    // Empty, shorter than the predictors' history, exactly one block, one sample past it.
    const uint32_t lengths[] = {0, 1, 3, 1024, 1025, 2500};
    // Every combination of depth, channel count, signal, length and level is coded and decoded: 2
    // x 2 x 4 x 6 x kSoundLevels cases.
    for (int bits : {8, 16})
        for (int channels : {1, 2})
            for (Signal kind : kinds)
                for (uint32_t frames : lengths)
                    for (int level = 0; level < quaver::kSoundLevels; ++level) {
                        SCOPED_TRACE(testing::Message()
                                     << bits << "-bit, " << channels << " channels, signal " << int(kind)
                                     << ", " << frames << " frames, level " << level);
                        const std::vector<uint8_t> pcm = MakePcm(kind, frames, bits, channels);
                        const uint16_t step = SoundStepForLevel(level, bits);
                        std::vector<uint8_t> chunk;
                        SoundEncodeChunk(pcm.data(), frames, bits, channels, step, chunk);
                        // The first four bytes must hold the chunk's own length, little-endian.
                        ASSERT_NE(chunk.size() % 4, 0u); // the compact header
                        ASSERT_EQ(chunk[0] | chunk[1] << 8 | chunk[2] << 16 | chunk[3] << 24,
                                  int(chunk.size()));
                        std::vector<uint8_t> decoded;
                        std::string error;
                        ASSERT_TRUE(quaver::DecodeSoundChunk(Format(bits, channels), chunk.data(),
                                                             chunk.size(), decoded, error))
                            << error;
                        ASSERT_EQ(decoded.size(), pcm.size());
                        // Level 0 must give back the exact bytes. Higher levels bound each
                        // sample's error by step / 2 in integer division, so step 5 allows 2.
                        if (level == 0) {
                            ASSERT_EQ(decoded, pcm);
                            continue;
                        }
                        int32_t worst = 0;
                        // Counts samples (bytes divided by bytes per sample), so both channels of
                        // every frame are checked.
                        for (size_t i = 0; i < pcm.size() / (bits / 8); ++i)
                            worst = std::max(worst,
                                             std::abs(SampleAt(decoded, i, bits) - SampleAt(pcm, i, bits)));
                        ASSERT_LE(worst, step / 2);
                    }
}

TEST(SoundCoder, LosslessShrinksAndHigherLevelsShrinkMore) {
    const uint32_t frames = 22050;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // One second of 16-bit music, coded once per level, with the chunk sizes compared.
        const std::vector<uint8_t> pcm = MakePcm(Signal::music, frames, 16, channels);
        size_t sizes[quaver::kSoundLevels];
        for (int level = 0; level < quaver::kSoundLevels; ++level) {
            std::vector<uint8_t> chunk;
            SoundEncodeChunk(pcm.data(), frames, 16, channels, SoundStepForLevel(level, 16), chunk);
            sizes[level] = chunk.size();
        }
        // Smooth sound with a little noise: about half the raw size without loss, and
        // every step up the levels saves more.
        EXPECT_LT(sizes[0], pcm.size() * 55 / 100);
        for (int level = 1; level < quaver::kSoundLevels; ++level)
            EXPECT_LT(sizes[level], sizes[level - 1]) << "level " << level;
        // Indexing sizes[9] assumes at least ten levels; the highest of them must come below a
        // fifth of the raw size.
        EXPECT_LT(sizes[9], pcm.size() / 5);
    }
}

TEST(SoundCoder, ChunksDecodeOnTheirOwnAndAppend) {
    const std::vector<uint8_t> pcm = MakePcm(Signal::music, 3000, 16, 2);
    std::vector<uint8_t> first, second;
    // Byte offset 4000 is 1000 frames of 16-bit stereo (4 bytes each), so the two chunks cover
    // frames 0 to 999 and 1000 to 2999.
    SoundEncodeChunk(pcm.data(), 1000, 16, 2, 1, first);
    SoundEncodeChunk(pcm.data() + 4000, 2000, 16, 2, 1, second);
    std::vector<uint8_t> decoded;
    std::string error;
    // The second chunk first: it needs nothing from the one before it.
    ASSERT_TRUE(quaver::DecodeSoundChunk(Format(16, 2), second.data(), second.size(), decoded, error))
        << error;
    ASSERT_TRUE(quaver::DecodeSoundChunk(Format(16, 2), first.data(), first.size(), decoded, error)) << error;
    std::vector<uint8_t> expected(pcm.begin() + 4000, pcm.end());
    expected.insert(expected.end(), pcm.begin(), pcm.begin() + 4000);
    EXPECT_EQ(decoded, expected);
}

TEST(SoundDecoder, DamagedChunksAreRefusedAndLeaveTheOutputAlone) {
    const std::vector<uint8_t> pcm = MakePcm(Signal::music, 1500, 16, 2);
    std::vector<uint8_t> good;
    SoundEncodeChunk(pcm.data(), 1500, 16, 2, 4, good);
    // A sentinel that a refused chunk must leave unchanged: the decoder must append nothing when
    // it fails.
    const std::vector<uint8_t> before = {1, 2, 3};

    // Every cut of the chunk fails.
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + size), out = before;
        std::string error;
        ASSERT_FALSE(quaver::DecodeSoundChunk(Format(16, 2), cut.data(), cut.size(), out, error)) << size;
        ASSERT_EQ(out, before);
    }

    // A compact chunk: length, head byte 0x71 (a step; frames 1500 = 0x1c + 64 x 0x17), 0x17,
    // step 4.
    ASSERT_EQ(good[4], 0x71);
    ASSERT_EQ(good[5], 0x17);
    ASSERT_EQ(good[6] | good[7] << 8, 4);
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> bytes; // offset, new value
        quaver::SoundFormat format;
    };
    const uint32_t length = uint32_t(good.size());
    auto le32 = [](uint32_t v) {
        return std::vector<std::pair<size_t, uint8_t>>{
            {0, uint8_t(v)}, {1, uint8_t(v >> 8)}, {2, uint8_t(v >> 16)}, {3, uint8_t(v >> 24)}};
    };
    // Each case patches single bytes of the good chunk, so everything but the named field stays
    // valid. A case may also change only the format passed to the decoder.
    const Case cases[] = {
        {"length below the compact header", le32(5), Format(16, 2)},
        {"length past the data", le32(length + 1), Format(16, 2)},
        {"unknown sample size", {}, Format(12, 2)},
        {"frame count of four bytes", {{5, 0x80}, {6, 0x80}, {7, 0x80}}, Format(16, 2)},
        {"more frames than the limit", {{5, 0x80}, {6, 0x80}, {7, 0x7f}}, Format(16, 2)},
        {"more samples than coded", {{5, 0x2f}}, Format(16, 2)},
        {"step 1", {{6, 1}, {7, 0}}, Format(16, 2)},
        {"step too large", {{6, 1}, {7, 0x10}}, Format(16, 2)},
        {"a constant frame cut off", {{0, 7}, {1, 0}, {2, 0}, {3, 0}, {4, 0x72}}, Format(16, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good, out = before;
        for (const auto& [at, value] : c.bytes)
            bad[at] = value;
        std::string error;
        EXPECT_FALSE(quaver::DecodeSoundChunk(c.format, bad.data(), bad.size(), out, error));
        EXPECT_EQ(out, before);
        // rfind with position 0 tests for a prefix: every error message must begin with "sound
        // chunk: ".
        EXPECT_EQ(error.rfind("sound chunk: ", 0), 0u) << error;
    }
}

// The fixture path is built from TOOLSET_SOURCE_DIR. A missing or unreadable file gives an empty
// vector.
std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream f(std::string(TOOLSET_SOURCE_DIR) + "/compressor/format/tests/data/" + name,
                    std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The wide header of the chunks written before: its fields are checked as they always were.
TEST(SoundDecoder, DamagedWideHeadersAreRefused) {
    const std::vector<uint8_t> good = ReadFixture("old_blocks_stereo16_level5.chunk");
    // A length that is a multiple of 4 marks the wide header, where compact chunks have any other
    // length.
    ASSERT_EQ(good.size() % 4, 0u);
    const uint32_t length = uint32_t(good.size());
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value; // little-endian over `width` bytes
        int width;
        quaver::SoundFormat format;
    };
    // Each case writes value little-endian over width bytes at offset. "mono file" and "8-bit
    // file" rewrite the length with its own value, so only the format passed in is wrong.
    const Case cases[] = {
        {"length below the header", 0, 8, 4, Format(16, 2)},
        {"length past the data", 0, length + 4, 4, Format(16, 2)},
        {"more samples than bits", 4, 0x10000000, 4, Format(16, 2)},
        {"more samples than coded", 4, 3100, 4, Format(16, 2)},
        {"step 0", 8, 0, 2, Format(16, 2)},
        {"step too large", 8, quaver::kSoundMaxStep + 1u, 2, Format(16, 2)},
        {"reserved byte set", 11, 1, 1, Format(16, 2)},
        {"unknown format bit", 10, 0x0f, 1, Format(16, 2)},
        {"block size 0", 12, 0, 2, Format(16, 2)},
        {"mono file", 0, length, 4, Format(16, 1)},
        {"8-bit file", 0, length, 4, Format(8, 2)},
    };
    const std::vector<uint8_t> before = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good, out = before;
        for (int i = 0; i < c.width; ++i)
            bad[c.offset + i] = uint8_t(c.value >> (8 * i));
        std::string error;
        EXPECT_FALSE(quaver::DecodeSoundChunk(c.format, bad.data(), bad.size(), out, error));
        EXPECT_EQ(out, before);
        EXPECT_EQ(error.rfind("sound chunk: ", 0), 0u) << error;
    }
}

TEST(SoundDecoder, SoundWords) {
    using namespace quaver;
    struct Case {
        uint32_t word;
        bool ok;
        uint32_t rate;
        int bits, channels;
        bool alternative;
    };
    // The accepted words have the bit that kSoundPresent sets, exactly one coding flag, and a
    // nonzero rate in the low 24 bits; 0xFFFFFF itself is accepted. A rate of 0, a second coding
    // flag, or bit 24 set is refused.
    const Case cases[] = {
        {kSoundPresent | kSoundStandard | 22050, true, 22050, 8, 1, false},
        {kSoundPresent | kSoundStandard | kSound16Bit | kSoundStereo | 44100, true, 44100, 16, 2, false},
        {kSoundPresent | kSoundAltLow | kSound16Bit | 11025, true, 11025, 16, 1, true},
        {kSoundPresent | kSoundAltHigh | kSoundStereo | 0xFFFFFF, true, 0xFFFFFF, 8, 2, true},
        {0, false, 0, 0, 0, false},                      // no sound
        {kSoundStandard | 22050, false, 0, 0, 0, false}, // bit 31 clear
        {kSoundPresent | 22050, false, 0, 0, 0, false},  // no coding
        {kSoundPresent | kSoundStandard | kSoundAltLow | 22050, false, 0, 0, 0, false},
        {kSoundPresent | kSoundAltLow | kSoundAltHigh | 22050, false, 0, 0, 0, false},
        {kSoundPresent | kSoundStandard | (1u << 24) | 22050, false, 0, 0, 0, false},
        {kSoundPresent | kSoundStandard, false, 0, 0, 0, false}, // rate 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        SoundFormat f;
        ASSERT_EQ(SoundFormatFromWord(c.word, f), c.ok);
        // The fields are checked only for accepted words.
        if (!c.ok) continue;
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.bits, c.bits);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.alternative, c.alternative);
    }
}

} // namespace

namespace {

// ---- The block coding on a set of signals like the benchmark's (made here, deterministic) ----

struct SetSignal {
    const char* name;
    int bits, channels;
    // When wide is set, the 8-bit value sits in the high byte of a 16-bit sample whose low byte is
    // zero.
    bool wide;                                      // 8-bit sound stored as 16-bit (what /B16 makes of it)
    // May return values outside -1..1; SetPcm clamps them.
    std::function<double(uint32_t n, int c)> value; // -1..1
};

// A stateless hash of (n, c) scaled to -1..1: h & 0xFFFF in 0..65535 gives -1 up to 65535 / 32768
// - 1 = 0.99997. The same n and c always give the same value.
double Noise(uint32_t n, int c) {
    uint32_t h = n * 2654435761u ^ uint32_t(c) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return double(h & 0xFFFF) / 32768.0 - 1.0;
}

// A function-local static, so the set and its lambdas are built once and shared by every test that
// uses it.
const std::vector<SetSignal>& SignalSet() {
    static const std::vector<SetSignal> set = {
        {"chord", 16, 2, false,
         [](uint32_t n, int c) {
             const double t = n / 44100.0;
             return 0.3 * std::sin(2 * M_PI * 261.63 * t + c) + 0.25 * std::sin(2 * M_PI * 329.63 * t) +
                    0.2 * std::sin(2 * M_PI * 392 * t);
         }},
        {"sweep", 16, 2, false,
         [](uint32_t n, int c) {
             const double t = n / 44100.0;
             return 0.7 * std::sin(2 * M_PI * (50 + 30 * c) * t + M_PI * 800 * t * t);
         }},
        {"speech-like", 16, 1, false,
         [](uint32_t n, int) {
             const double t = n / 22050.0, env = std::max(0.0, std::sin(2 * M_PI * 3 * t));
             return env *
                    (0.4 * std::sin(2 * M_PI * 120 * t) * std::sin(2 * M_PI * 700 * t) + 0.05 * Noise(n, 0));
         }},
        {"white", 16, 2, false, [](uint32_t n, int c) { return 0.9 * Noise(n, c); }},
        {"low-entropy", 16, 1, false, [](uint32_t n, int) { return 0.0005 * Noise(n, 3); }},
        {"silence", 16, 2, false, [](uint32_t, int) { return 0.0; }},
        {"clipped square", 8, 1, false,
         [](uint32_t n, int) { return std::clamp(3 * std::sin(2 * M_PI * 220 * n / 11025.0), -1.0, 1.0); }},
        {"8-bit sweep", 8, 2, false,
         [](uint32_t n, int c) {
             const double t = n / 11025.0;
             return 0.8 * std::sin(2 * M_PI * (100 + 50 * c) * t + M_PI * 400 * t * t);
         }},
        {"8-bit sweep as 16-bit", 8, 2, true,
         [](uint32_t n, int c) {
             const double t = n / 11025.0;
             return 0.8 * std::sin(2 * M_PI * (100 + 50 * c) * t + M_PI * 400 * t * t);
         }},
        {"opposite channels", 16, 2, false,
         [](uint32_t n, int c) { return (c ? -0.5 : 0.5) * std::sin(2 * M_PI * 440 * n / 22050.0); }},
        {"full-scale noise", 16, 2, false, [](uint32_t n, int c) { return Noise(n, c) >= 0 ? 1.0 : -1.0; }},
        // A tone after a click of full-scale noise: warm-up values that only an escape codes well.
        {"click, then a tone", 16, 1, false,
         [](uint32_t n, int) { return n < 12 ? Noise(n, 9) : 0.5 * std::sin(2 * M_PI * 440 * n / 22050.0); }},
        // Quiet with rare spikes: Rice codes with long runs of zeros, across the reader's words.
        {"spikes", 16, 1, false,
         [](uint32_t n, int) { return (n % 397 == 0 ? 0.6 : 0.0) + 0.0002 * Noise(n, 5); }},
    };
    return set;
}

// Values are clamped to -1..1, scaled by 127 or 32767 and rounded. Wide 8-bit samples are stored
// signed, without the 128 offset, with a zero low byte: b = -5 becomes 0x00 0xFB, which is -1280
// as 16-bit.
std::vector<uint8_t> SetPcm(const SetSignal& s, uint32_t frames) {
    std::vector<uint8_t> pcm;
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < s.channels; ++c) {
            const double v = std::clamp(s.value(n, c), -1.0, 1.0);
            if (s.bits == 8) {
                const int32_t b = std::clamp(int32_t(std::lround(v * 127)), -128, 127);
                if (s.wide) {
                    pcm.push_back(0);
                    pcm.push_back(uint8_t(b));
                } else {
                    pcm.push_back(uint8_t(b + 128));
                }
            } else {
                const int32_t w = std::clamp(int32_t(std::lround(v * 32767)), -32768, 32767);
                pcm.push_back(uint8_t(w));
                pcm.push_back(uint8_t(uint32_t(w) >> 8));
            }
        }
    return pcm;
}

TEST(SoundBlocks, LosslessOnTheSignalSetAndEveryChoiceIsMade) {
    // counts adds up over every signal and length, so the checks after the loops cover the whole
    // set rather than one chunk.
    SoundCodingCounts counts;
    SoundSearch search;
    search.counts = &counts;
    // A frame's chunk at 11, 22 and 44.1 kHz and 15 frames per second, and a first chunk of
    // one second and a frame (several blocks, so later blocks predict from earlier ones).
    for (const SetSignal& s : SignalSet())
        for (uint32_t frames : {735u, 2940u, 11760u}) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << frames << " frames");
            // Wide signals are coded and decoded as 16-bit, as SetPcm stores them.
            const int bits = s.wide ? 16 : s.bits;
            const std::vector<uint8_t> pcm = SetPcm(s, frames);
            std::vector<uint8_t> chunk, decoded;
            // Step 1 with the searching overload; the exact-match check below requires it to be
            // lossless.
            SoundEncodeChunk(pcm.data(), frames, bits, s.channels, 1, chunk, search);
            ASSERT_NE(chunk.size() % 4, 0u);
            std::string error;
            ASSERT_TRUE(quaver::DecodeSoundChunk(Format(bits, s.channels), chunk.data(), chunk.size(),
                                                 decoded, error))
                << error;
            ASSERT_EQ(decoded, pcm);
            // No signal costs more than its PCM and a few bytes.
            EXPECT_LE(chunk.size(), pcm.size() + 64);
        }
    // Every stereo mode, every kind of part, escapes and wasted bits were used somewhere.
    for (int m = 0; m < 4; ++m)
        EXPECT_GT(counts.modes[m], 0u) << "stereo mode " << m;
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(counts.kinds[k], 0u) << "part kind " << k;
    EXPECT_GT(counts.escapes, 0u);
    EXPECT_GT(counts.wasted, 0u);
    EXPECT_GT(counts.warm_ups, counts.warm_escapes);
    EXPECT_GT(counts.warm_escapes, 0u);
}

// Chunks written by earlier encoders, kept with the samples they decoded to then: they must
// decode to the same samples for ever. old_*: the first encoder (the running coding);
// old_blocks_*: the block coding with the 12-byte header (two blocks in stereo16_lossless,
// so a later block predicts from the one before it; a constant chunk; wasted bits in
// mono8_as16).
TEST(SoundDecoder, ChunksOfEarlierEncodersDecodeAsTheyDid) {
    struct Fixture {
        const char* name;
        int bits, channels;
    };
    // Each fixture names a .chunk and .pcm pair under old_, with the depth and channel count the
    // chunk was written for.
    const Fixture fixtures[] = {{"mono8_lossless", 8, 1},          {"stereo16_lossless", 16, 2},
                                {"stereo8_level4", 8, 2},          {"mono16_level7", 16, 1},
                                {"blocks_mono8_lossless", 8, 1},   {"blocks_stereo16_lossless", 16, 2},
                                {"blocks_stereo16_level5", 16, 2}, {"blocks_mono8_as16_lossless", 16, 1},
                                {"blocks_stereo8_level3", 8, 2},   {"blocks_stereo16_silence", 16, 2}};
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string base = std::string("old_") + f.name;
        const std::vector<uint8_t> chunk = ReadFixture(base + ".chunk"),
                                   expected = ReadFixture(base + ".pcm");
        ASSERT_FALSE(chunk.empty());
        // A name starting with "blocks_" must have the kSoundChunkBlocks flag set in byte 10, and
        // every other name must have it clear.
        const bool blocks = std::string(f.name).rfind("blocks_", 0) == 0;
        ASSERT_EQ(chunk[10] & quaver::kSoundChunkBlocks, blocks ? quaver::kSoundChunkBlocks : 0);
        std::vector<uint8_t> decoded;
        std::string error;
        ASSERT_TRUE(
            quaver::DecodeSoundChunk(Format(f.bits, f.channels), chunk.data(), chunk.size(), decoded, error))
            << error;
        EXPECT_EQ(decoded, expected);
    }
}

// A damaged block-coded chunk is refused or decodes to its own sample count; never more.
TEST(SoundDecoder, FlippedBitsInABlockChunkAreHandled) {
    const SetSignal& chord = SignalSet()[0];
    const std::vector<uint8_t> pcm = SetPcm(chord, 3000);
    std::vector<uint8_t> good;
    // Step 1 on 3000 frames of the chord signal. Each flipped bit is tried alone on a fresh copy.
    SoundEncodeChunk(pcm.data(), 3000, 16, 2, 1, good);
    int refused = 0;
    // Flips start at bit 56 (byte 7) and step by 29. Since 29 mod 8 is 5, which is coprime with 8,
    // the flipped position within the byte cycles through all eight bits.
    for (size_t bit = 7 * 8; bit < good.size() * 8; bit += 29) {
        std::vector<uint8_t> bad = good, out = {9};
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        std::string error;
        // An accepted chunk must append exactly the original byte count after the one-byte
        // sentinel. A refused one must leave the sentinel alone, and at least one flip must be
        // refused.
        if (quaver::DecodeSoundChunk(Format(16, 2), bad.data(), bad.size(), out, error)) {
            ASSERT_EQ(out.size(), 1 + pcm.size());
        } else {
            ++refused;
            ASSERT_EQ(out, std::vector<uint8_t>{9});
        }
    }
    EXPECT_GT(refused, 0);
}

} // namespace

namespace {

// The examples of docs/quaver-sound.md: the compact chunk the encoder writes, both ways, and
// the same samples as the wide chunk written before, which still decodes.
TEST(SoundBlocks, TheDocumentedExamples) {
    // Five 8-bit mono samples at step 1. The encoder must write exactly the compact bytes, and
    // both the compact and the wide chunk must decode to the same samples.
    const std::vector<uint8_t> pcm = {128, 130, 133, 137, 142};
    // The length word 0x0d matches the 13 bytes of the compact chunk.
    const std::vector<uint8_t> compact = {0x0d, 0x00, 0x00, 0x00, 0x14, 0x00, 0x85,
                                          0x01, 0x28, 0x90, 0x00, 0x0c, 0x00};
    // The length word 0x14 matches the 20 bytes of the wide chunk, a multiple of 4 as wide chunks
    // are.
    const std::vector<uint8_t> wide = {0x14, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00,
                                       0x04, 0x00, 0x05, 0x00, 0xc2, 0x00, 0x04, 0x0a, 0x00, 0x0c};
    std::vector<uint8_t> chunk;
    SoundEncodeChunk(pcm.data(), 5, 8, 1, 1, chunk);
    EXPECT_EQ(chunk, compact);
    for (const std::vector<uint8_t>* bytes : {&compact, &wide}) {
        std::vector<uint8_t> decoded;
        std::string error;
        ASSERT_TRUE(quaver::DecodeSoundChunk(Format(8, 1), bytes->data(), bytes->size(), decoded, error))
            << error;
        EXPECT_EQ(decoded, pcm);
    }
}

// Chunks of one repeated frame carry no samples after their header: silence in 6 bytes for
// a frame's worth at 44.1 kHz (2940 frames: head byte 0xf3, 0x2d), a constant frame in its
// stored bytes.
TEST(SoundBlocks, SilenceAndConstantChunks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame; // one stored sample frame
        int bits, channels;
        uint16_t step;
        std::vector<uint8_t> header; // after the length word
    };
    const Case cases[] = {
        {"16-bit stereo silence", {0, 0, 0, 0}, 16, 2, 1, {0xf3, 0x2d}},
        {"8-bit silence, lossy", {128}, 8, 1, 4, {0xf3, 0x2d}},
        {"16-bit stereo constant", {1, 2, 3, 4}, 16, 2, 1, {0xf2, 0x2d, 1, 2, 3, 4}},
        {"8-bit constant", {100, 101}, 8, 2, 1, {0xf2, 0x2d, 100, 101}},
    };
    const uint32_t frames = 2940;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pcm;
        for (uint32_t n = 0; n < frames; ++n)
            pcm.insert(pcm.end(), c.frame.begin(), c.frame.end());
        std::vector<uint8_t> chunk, decoded;
        SoundEncodeChunk(pcm.data(), frames, c.bits, c.channels, c.step, chunk);
        // The expected chunk is a length word, the case's header bytes, and one zero byte when the
        // total would be a multiple of 4, which keeps the chunk compact. Then the length is
        // stored. 16-bit silence gives 4 + 2 = 6 bytes, the 16-bit constant 10, and the 8-bit
        // constant 8, padded to 9.
        std::vector<uint8_t> expected = {0, 0, 0, 0};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        if (expected.size() % 4 == 0) expected.push_back(0);
        expected[0] = uint8_t(expected.size());
        EXPECT_EQ(chunk, expected);
        std::string error;
        ASSERT_TRUE(
            quaver::DecodeSoundChunk(Format(c.bits, c.channels), chunk.data(), chunk.size(), decoded, error))
            << error;
        // Each of these chunks must still decode to all 2940 repeated frames.
        EXPECT_EQ(decoded, pcm);
    }
}

} // namespace
