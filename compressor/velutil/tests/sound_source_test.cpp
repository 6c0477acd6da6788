// The sound source on files FFmpeg writes at run time: the converted formats, the time
// range and the ring, the chunks it writes (which our decoder must turn back into exactly
// the converted sound), the switches, and the reasons it gives for sound it cannot read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "compressor/format/sound_decoder.h"
#include "compressor/velutil/sound_coder.h"
#include "compressor/velutil/sound_reader.h"
#include "compressor/velutil/tests/av_clip_writer.h"
#include "compressor/velutil/velutil.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "sound_test_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Everything the reader gives for the spec, up to `limit` sample frames.
std::vector<uint8_t> ReadAll(const SoundReaderSpec& spec, SoundReaderFormat* format = nullptr,
                             uint32_t limit = 1u << 22) {
    std::string error;
    SoundReader* r = SoundReaderOpen(spec, error);
    EXPECT_NE(r, nullptr) << error;
    if (!r) return {};
    const SoundReaderFormat f = SoundReaderGetFormat(r);
    if (format) *format = f;
    std::vector<uint8_t> all;
    std::vector<uint8_t> piece(size_t{777} * f.frame_size);
    // Odd piece sizes: the reader's own buffering must not show.
    while (all.size() / f.frame_size < limit) {
        const uint32_t want = std::min<uint32_t>(777, limit - uint32_t(all.size() / f.frame_size));
        const uint32_t got = SoundReaderRead(r, piece.data(), want);
        all.insert(all.end(), piece.begin(), piece.begin() + size_t{got} * f.frame_size);
        if (got < want) break;
    }
    SoundReaderClose(r);
    return all;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& pcm, int frame_size, size_t from, size_t count) {
    return std::vector<uint8_t>(pcm.begin() + from * frame_size, pcm.begin() + (from + count) * frame_size);
}

TEST(SoundSource, FormatsAsTheInputOrAsAsked) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* file;
        int in_rate, in_bits, in_channels; // the clip
        int rate, bits, channels;          // /R /B /C
        int out_rate, out_bits, out_channels;
    };
    const Case cases[] = {
        {"AVI as it is", "a.avi", 22050, 16, 2, 0, 0, 0, 22050, 16, 2},
        {"8-bit mono WAV as it is", "b.wav", 11025, 8, 1, 0, 0, 0, 11025, 8, 1},
        {"to 8 bits", "c.avi", 22050, 16, 1, 0, 8, 0, 22050, 8, 1},
        {"to mono", "d.avi", 22050, 16, 2, 0, 0, 1, 22050, 16, 1},
        {"to stereo 16-bit 44100", "e.wav", 11025, 8, 1, 44100, 16, 2, 44100, 16, 2},
        {"down to 11025", "f.nut", 44100, 16, 2, 11025, 0, 0, 11025, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        av_test::ClipSpec clip;
        clip.frames = std::string(c.file).ends_with(".wav") ? 0 : 15;
        clip.rate = c.in_rate;
        clip.bits = c.in_bits;
        clip.channels = c.in_channels;
        clip.pcm = av_test::MakeTone(uint32_t(c.in_rate), c.in_bits, c.in_channels, c.in_rate);
        ASSERT_TRUE(av_test::WriteClip(dir / c.file, clip));
        SoundReaderSpec spec;
        const std::string name = dir / c.file;
        spec.name = name.c_str();
        spec.rate = c.rate;
        spec.bits = c.bits;
        spec.channels = c.channels;
        SoundReaderFormat f;
        const std::vector<uint8_t> got = ReadAll(spec, &f);
        EXPECT_EQ(f.rate, c.out_rate);
        EXPECT_EQ(f.bits, c.out_bits);
        EXPECT_EQ(f.channels, c.out_channels);
        EXPECT_EQ(f.frame_size, c.out_bits / 8 * c.out_channels);
        // One second of sound in, one second out (resampling may round at the ends).
        EXPECT_NEAR(double(got.size() / f.frame_size), double(c.out_rate), c.out_rate / 500.0);
        if (c.rate == 0 && c.bits == 0 && c.channels == 0) {
            EXPECT_EQ(got, clip.pcm);
        }
        if (c.bits == 8 && c.rate == 0 && c.channels == 0) {
            ASSERT_EQ(got.size() * 2, clip.pcm.size());
            for (size_t i = 0; i < got.size(); ++i) {
                const int16_t x = int16_t(clip.pcm[2 * i] | clip.pcm[2 * i + 1] << 8);
                ASSERT_NEAR(got[i], (x >> 8) + 128, 1) << i;
            }
        }
    }
}

TEST(SoundSource, RangeLateStartAndRing) {
    TempDir dir;
    const int rate = 8000;
    av_test::ClipSpec clip;
    clip.frames = 15;
    clip.rate = rate;
    clip.pcm = av_test::MakeTone(rate, 16, 1, rate); // one second
    ASSERT_TRUE(av_test::WriteClip(dir / "clip.avi", clip));
    const std::string name = dir / "clip.avi";
    SoundReaderSpec spec;
    spec.name = name.c_str();

    // A range inside the track: exactly its samples, then nothing more.
    spec.start_ms = 250;
    spec.end_ms = 500;
    EXPECT_EQ(ReadAll(spec), Slice(clip.pcm, 2, 2000, 2000));

    // The ring starts over at the range's start, again and again.
    spec.ring = true;
    std::vector<uint8_t> three = Slice(clip.pcm, 2, 2000, 2000);
    three.insert(three.end(), three.begin(), three.end());
    three.insert(three.end(), three.begin(), three.begin() + 4000);
    EXPECT_EQ(ReadAll(spec, nullptr, 6000), three);

    // A range longer than the track: with the ring, silence makes up the rest so the sound
    // starts over in step with the pictures; without it the track simply ends.
    spec.start_ms = 500;
    spec.end_ms = 1500;
    std::vector<uint8_t> ring = Slice(clip.pcm, 2, 4000, 4000);
    ring.resize(ring.size() + 8000 * 2 - ring.size(), 0);
    ring.insert(ring.end(), clip.pcm.begin() + 8000, clip.pcm.begin() + 8000 + 200);
    EXPECT_EQ(ReadAll(spec, nullptr, 8100), ring);
    spec.ring = false;
    EXPECT_EQ(ReadAll(spec), Slice(clip.pcm, 2, 4000, 4000));

    // Sound that starts after the pictures gets silence before it, keeping it in step.
    clip.sound_start_ms = 250;
    ASSERT_TRUE(av_test::WriteClip(dir / "late.nut", clip));
    const std::string late = dir / "late.nut";
    spec = SoundReaderSpec{};
    spec.name = late.c_str();
    std::vector<uint8_t> expected(2000 * 2, 0);
    expected.insert(expected.end(), clip.pcm.begin(), clip.pcm.end());
    EXPECT_EQ(ReadAll(spec), expected);
}

// CSFilePut's chunks, decoded, are the converted sound; lossy levels stay within their bound.
TEST(SoundSource, ChunksDecodeToTheConvertedSound) {
    TempDir dir;
    av_test::ClipSpec clip;
    clip.frames = 15;
    clip.channels = 2;
    clip.pcm = av_test::MakeTone(22050, 16, 2, 22050);
    ASSERT_TRUE(av_test::WriteClip(dir / "clip.avi", clip));
    const std::string name = dir / "clip.avi";
    struct Case {
        int lossy; // /L
        int bits;  // /B
        bool alternative;
    };
    const Case cases[] = {{0, 0, false}, {0, 8, false}, {4, 0, true}, {9, 0, true}, {9, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "/L" << c.lossy << " /B" << c.bits);
        char line[32];
        std::snprintf(line, sizeof line, "/L%d /B%d", c.lossy, c.bits);
        CSFileOptions o;
        ASSERT_EQ(CSFileCommandline(line, &o), 1);
        CSFILE* s = CSFileOpen(name.c_str(), o.level, 0, 0, 0, 0, o.rate, o.bits, o.channels, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(s, nullptr) << CSFileOpenError();
        EXPECT_EQ(s->alternative, c.alternative ? 1 : 0);
        const std::string out_name = dir / "chunks";
        VELFILE* out = VELFileCreate(4096, out_name.c_str());
        CSFileSetOutput(s, out);
        // Pieces as the frame pacing asks for them (a partial sample frame is left for the
        // next piece), the last ones past the end of the sound.
        uint64_t taken = 0;
        size_t puts = 0;
        for (uint32_t bytes : {30000u, 0u, 5882u, 40000u, 40000u, 1000u}) {
            ASSERT_EQ(CSFilePut(s, bytes), 1);
            EXPECT_LE(s->last_put, bytes);
            EXPECT_EQ(s->last_put % s->frame_size, 0u);
            taken += s->last_put;
            puts += s->last_put ? 1 : 0;
        }
        EXPECT_EQ(s->last_put, 0u);
        EXPECT_EQ(taken, s->total_in);
        const quaver::SoundFormat format{uint32_t(s->rate), s->bits, s->channels, s->alternative != 0};
        const uint64_t total_out = s->total_out;
        CSFileClose(s);
        VELFileClose(out);

        SoundReaderSpec spec;
        spec.name = name.c_str();
        spec.bits = c.bits;
        const std::vector<uint8_t> converted = ReadAll(spec);
        EXPECT_EQ(taken, converted.size());

        std::ifstream in(out_name, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file.size(), total_out);
        std::vector<uint8_t> decoded;
        size_t at = 0, chunks = 0;
        while (at < file.size()) {
            std::string error;
            const size_t length = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | size_t(file[at + 3]) << 24;
            ASSERT_TRUE(quaver::DecodeSoundChunk(format, &file[at], file.size() - at, decoded, error)) << error;
            at += length;
            ++chunks;
        }
        EXPECT_EQ(chunks, puts); // a put that takes nothing writes nothing
        ASSERT_EQ(decoded.size(), converted.size());
        const int step = SoundStepForLevel(c.lossy, format.bits);
        for (size_t i = 0; i < decoded.size() / (format.bits / 8); ++i) {
            const int a = format.bits == 16 ? int16_t(decoded[2 * i] | decoded[2 * i + 1] << 8) : decoded[i];
            const int b = format.bits == 16 ? int16_t(converted[2 * i] | converted[2 * i + 1] << 8) : converted[i];
            ASSERT_LE(std::abs(a - b), step / 2) << "sample " << i;
        }
    }
}

TEST(SoundSource, UnreadableSoundIsRefusedWithAReason) {
    TempDir dir;
    av_test::ClipSpec pictures_only;
    pictures_only.frames = 5;
    ASSERT_TRUE(av_test::WriteClip(dir / "silent.avi", pictures_only));
    std::ofstream(dir / "junk.wav", std::ios::binary) << "RIFF this is not a sound file at all";
    // A WAV whose sound is in a form no decoder knows (format tag 0xABCD).
    av_test::ClipSpec wav;
    wav.pcm = av_test::MakeTone(1000, 16, 1, 22050);
    ASSERT_TRUE(av_test::WriteClip(dir / "unknown.wav", wav));
    {
        std::fstream f(dir / "unknown.wav", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(20); // RIFF header 12, "fmt " and its size 8: the format tag
        f.put(char(0xCD)).put(char(0xAB));
    }
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.avi", "cannot be opened"},
        {"junk.wav", "cannot be"},
        {"silent.avi", "has no sound track"},
        {"unknown.wav", "cannot be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir / c.file;
        CSFILE* s = CSFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(s, nullptr);
        CSFileClose(s);
        EXPECT_NE(std::string(CSFileOpenError()).find(c.reason), std::string::npos) << CSFileOpenError();
    }
}

TEST(SoundSource, NamesAreFileNamesOnly) {
    // A file whose name looks like one of FFmpeg's protocols is still that file.
    TempDir dir;
    av_test::ClipSpec clip;
    clip.pcm = av_test::MakeTone(2000, 16, 1, 22050);
    ASSERT_TRUE(av_test::WriteClip(dir / "concat:clip.avi", clip));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    CSFILE* s = CSFileOpen("concat:clip.avi", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(s, nullptr) << CSFileOpenError();
    CSFileClose(s);
    // And a protocol name is never opened as one.
    s = CSFileOpen("concat:clip.avi|clip.avi", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s, nullptr);
    CSFileClose(s);
    ASSERT_EQ(chdir("/"), 0);
}

TEST(SoundSource, Switches) {
    struct Case {
        const char* line;
        int ok;
        int level, rate, bits, channels;
    };
    const Case cases[] = {
        {"", 1, 0, 0, 0, 0},
        {"/L0", 1, 0, 0, 0, 0},
        {"/L1", 1, 33, 0, 0, 0},
        {"/L6", 1, 200, 0, 0, 0},
        {"/L9 /R22050 /B8 /C1", 1, 300, 22050, 8, 1},
        {"/L-1", 1, -1, 0, 0, 0},
        {"/L10", 0, 0, 0, 0, 0},
        {"/L-2", 0, 0, 0, 0, 0},
        {"/R48000", 0, 0, 0, 0, 0},
        {"/B12", 0, 0, 0, 0, 0},
        {"/C3", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.line);
        CSFileOptions o;
        ASSERT_EQ(CSFileCommandline(text, &o), c.ok);
        EXPECT_EQ(FindSwitch(text), nullptr); // every sound switch is taken
        if (!c.ok) continue;
        EXPECT_EQ(o.level, c.level);
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.bits, c.bits);
        EXPECT_EQ(o.channels, c.channels);
    }
}

} // namespace
