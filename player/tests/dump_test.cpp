// --dump on files made by the compressor from known frames: every picture is the encoder's
// reconstruction as the player shows it, with the frame's palette; and on damaged files.
#include <gtest/gtest.h>

#include <map>

#include "compressor/analysis_pass.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "player/dump.h"
#include "player/open_file.h"
#include "player/picture_view.h"
#include "player/tests/player_fixture.h"
#include "player/wav_format.h"

namespace {

using namespace player_test;

// An 8-bit BMP: rows top-down in `pixels`, 256 palette entries (r, g, b).
void WriteBmp8(const std::string& name, int w, int h, const std::vector<std::uint8_t>& pixels,
               const std::vector<std::uint8_t>& palette) {
    using quaver_test::put16;
    using quaver_test::put32;
    // Rows are padded to a multiple of 4 bytes (a width of 50 gives 52); pixel data starts after
    // the 14-byte file header, the 40-byte info header and 256 four-byte palette entries, at byte
    // 1078.
    const std::uint32_t stride = (std::uint32_t(w) + 3) & ~3u, offset = 14 + 40 + 1024;
    std::vector<std::uint8_t> b = {'B', 'M'};
    // File size, the reserved word, the pixel offset, the info header size, then width and a
    // positive height, which makes the rows bottom-up.
    for (std::uint32_t v : {offset + stride * h, 0u, offset, 40u, std::uint32_t(w), std::uint32_t(h)})
        put32(b, v);
    // One plane of 8 bits per pixel.
    put16(b, 1);
    put16(b, 8);
    // No compression, the pixel data size, two resolution fields, 256 palette colours used, and 0
    // important colours.
    for (std::uint32_t v : {0u, stride * h, 2835u, 2835u, 256u, 0u})
        put32(b, v);
    // BMP palette entries are stored blue, green, red and a zero byte, reversed from `palette`.
    for (int i = 0; i < 256; ++i)
        b.insert(b.end(), {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0});
    // The bottom row is written first, each row padded with zeros up to `stride`.
    for (int y = h - 1; y >= 0; --y)
        for (std::uint32_t x = 0; x < stride; ++x)
            b.push_back(x < std::uint32_t(w) ? pixels[std::size_t(y) * w + x] : 0);
    WriteBytes(name, b);
}

struct Clip {
    int width = 48, height = 32, frames = 6;
    const char* switches = "/N30000";
    int palette_change_at = -1; // from this frame on the lower half of the palette differs
};

// What the compressor wrote and, for every frame it coded, the picture its analysis kept and
// the source palette.
struct Compressed {
    // Stays -1 when the compressor was never run.
    int result = -1;
    std::vector<std::uint8_t> file;
    std::vector<std::vector<std::uint8_t>> pictures, palettes;
};

// Writes `frames` numbered BMPs, runs the compressor on them as a terminal command line, and
// collects through the analysis observer one picture and palette for each frame it coded.
Compressed Compress(const ScratchDir& dir, const Clip& c) {
    for (int f = 0; f < c.frames; ++f) {
        std::vector<std::uint8_t> pixels(std::size_t(c.width) * c.height), palette(768);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                pixels[std::size_t(y) * c.width + x] = std::uint8_t((x / 2 + (y / 4) * 5 + (x * y) % 3) % 96);
        // With a 48 x 32 clip, frame 2 puts the 8 x 8 sprite at row 4 and column 6, so each frame
        // differs from the one before.
        for (int y = 0; y < 8; ++y) // a sprite moving across
            for (int x = 0; x < 8; ++x)
                pixels[std::size_t((2 * f) % (c.height - 8) + y) * c.width + (3 * f) % (c.width - 8) + x] =
                    std::uint8_t(200 + (x + y) % 5);
        const bool changed = c.palette_change_at >= 0 && f >= c.palette_change_at;
        // Red rises and green falls with the index; blue changes for entries below 128 once the
        // change frame is reached.
        for (int i = 0; i < 256; ++i)
            palette[3 * i] = std::uint8_t(i), palette[3 * i + 1] = std::uint8_t(255 - i),
                        palette[3 * i + 2] = std::uint8_t(changed && i < 128 ? i * 37 + 11 : i * 7);
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bmp", f + 1);
        WriteBmp8(dir / name, c.width, c.height, pixels, palette);
    }
    Compressed out;
    // The observer holds `out` by reference, so it is cleared before `out` is returned; the state
    // resets before and after keep one run's state out of the next.
    g_analysis_observer = [&out](const AnalysedFrame& a) {
        out.pictures.push_back(ReconstructionPicture(a));
        out.palettes.emplace_back(a.palette, a.palette + 768);
    };
    ResetWorkState();
    // The source pattern covers frames 1 to `frames`, followed by the output path, /O and the
    // clip's switches.
    const std::string line = "\"" + (dir / "f???.bmp*1-") + std::to_string(c.frames) + "\" \"" +
                             (dir / "out.qvr") + "\" /O " + c.switches;
    out.result = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed);
    g_analysis_observer = nullptr;
    ResetWorkState();
    out.file = ReadBytes(dir / "out.qvr");
    return out;
}

// Keeps every picture by name along with the order they came in, counts SoundBegin and SoundEnd
// calls and gathers the PCM; every method returns true, so the dump never stops because of the
// sink.
struct MemorySink : DumpSink {
    std::map<std::string, std::vector<std::uint8_t>> pictures;
    std::vector<std::string> order;
    int sound_begun = 0, sound_ended = 0;
    std::vector<std::uint8_t> pcm;
    bool Picture(const std::string& name, const std::vector<std::uint8_t>& png, std::string&) override {
        pictures[name] = png;
        order.push_back(name);
        return true;
    }
    bool SoundBegin(const quaver::SoundFormat&, std::string&) override { return ++sound_begun, true; }
    bool Sound(const std::vector<std::uint8_t>& p, std::string&) override {
        pcm.insert(pcm.end(), p.begin(), p.end());
        return true;
    }
    bool SoundEnd(std::string&) override { return ++sound_ended, true; }
};

// The coded picture as shown: rows doubled, or on the even lines with the darkest colour between.
std::vector<std::uint8_t> AsShown(const std::vector<std::uint8_t>& coded, std::size_t w, std::uint32_t flags,
                                  std::uint8_t gap) {
    // With neither flag the shown picture is the coded one.
    if (!(flags & (quaver::kFlagDoubled | quaver::kFlagInterlaced))) return coded;
    std::vector<std::uint8_t> out;
    // Each coded row is followed by a copy of itself when doubled, or by a row of `gap` otherwise,
    // so 30 coded rows give 60 shown rows.
    for (std::size_t y = 0; y < coded.size() / w; ++y) {
        out.insert(out.end(), coded.begin() + std::ptrdiff_t(y * w),
                   coded.begin() + std::ptrdiff_t((y + 1) * w));
        if (flags & quaver::kFlagDoubled)
            out.insert(out.end(), coded.begin() + std::ptrdiff_t(y * w),
                       coded.begin() + std::ptrdiff_t((y + 1) * w));
        else
            out.insert(out.end(), w, gap);
    }
    return out;
}

TEST(Dump, PicturesAreTheEncodersReconstruction) {
    struct Case {
        const char* name;
        Clip clip;
        std::uint32_t flags;
    } const cases[] = {
        {"plain", {}, 0},
        {"starved rate leaves void blocks", {48, 32, 6, "/N1000"}, 0},
        {"ring frame, interlaced",
         {48, 30, 5, "/G /P1 /N40000"},
         quaver::kFlagRingFrame | quaver::kFlagInterlaced},
        {"doubled lines", {48, 32, 4, "/P2 /N100"}, quaver::kFlagDoubled},
        {"palette change on a key frame", {48, 32, 7, "/N20000 /K4", 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const Compressed run = Compress(dir, c.clip);
        ASSERT_EQ(run.result, 0);
        quaver::QuaverDecoder d;
        std::string damage, error;
        ASSERT_TRUE(OpenQuaverBytes(run.file, d, damage, error)) << error;
        ASSERT_EQ(d.header.flags, c.flags);
        MemorySink sink;
        DumpReport report;
        std::vector<std::size_t> progress;
        ASSERT_TRUE(DumpQuaver(
            d, sink, [&](std::size_t done, std::size_t) { progress.push_back(done); }, report, error))
            << error;
        // A ring frame adds one entry after the clip's frames, and its picture is named
        // "ring.png".
        const bool ring = c.flags & quaver::kFlagRingFrame;
        const std::size_t entries = std::size_t(c.clip.frames) + (ring ? 1 : 0);
        ASSERT_EQ(run.pictures.size(), entries);
        EXPECT_EQ(report.pictures, entries);
        EXPECT_TRUE(report.damage.empty());
        EXPECT_EQ(sink.sound_begun, 0);
        EXPECT_EQ(progress.size(), entries);
        EXPECT_EQ(progress.back(), entries);

        for (std::size_t i = 0; i < entries; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const std::string name =
                i < std::size_t(c.clip.frames) ? DumpFrameName(i, c.clip.frames) : "ring.png";
            EXPECT_EQ(sink.order[i], name);
            IndexedPng png;
            ASSERT_TRUE(ReadIndexedPng(sink.pictures[name], png));
            // The source palette is cut to 6 bits and widened again with Palette8, because the PNG
            // holds the palette as the player shows it rather than the source's exact values.
            std::array<std::uint8_t, 768> palette6{};
            for (int k = 0; k < 768; ++k)
                palette6[k] = run.palettes[i][k] >> 2;
            const auto palette8 = Palette8(palette6);
            EXPECT_EQ(png.palette, std::vector<std::uint8_t>(palette8.begin(), palette8.end()));
            EXPECT_EQ(png.width, c.clip.width);
            EXPECT_EQ(png.height, int(quaver::QuaverDisplayHeight(d.header)));
            EXPECT_EQ(png.indices,
                      AsShown(run.pictures[i], std::size_t(c.clip.width), c.flags, DarkestEntry(palette6)));
        }
    }
}

TEST(Dump, NamesSortInFrameOrder) {
    // The digit count fits the largest index, with at least five digits: 99999 frames at most stay
    // at five, while 100001 frames need six.
    EXPECT_EQ(DumpFrameName(7, 20), "frame00007.png");
    EXPECT_EQ(DumpFrameName(99999, 100000), "frame99999.png");
    EXPECT_EQ(DumpFrameName(12, 100001), "frame000012.png");
}

// A damaged frame ends the pictures before it; sound the player cannot decode is named
// and left out, which is no damage.
TEST(Dump, DamageAndDamagedSoundWord) {
    quaver_test::TestFile file = PaletteClip(6, false);
    file.sound_word = quaver::kSoundPresent; // no sample rate: damaged
    file.frames[1].sound = quaver_test::SoundChunk(10, 1);
    std::vector<std::uint8_t> bytes = quaver_test::WriteTestFile(file);
    // The reference comes from the undamaged bytes; `false` runs first because the damage written
    // into `bytes` stays for the loop's second pass.
    const std::vector<Shown> ref = DecodeAll(bytes);
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "frame 4 damaged" : "whole");
        if (damaged) bytes[Open(bytes).frames[4].offset] = 0; // the palette chunk's length L
        quaver::QuaverDecoder d = Open(bytes);
        MemorySink sink;
        DumpReport report;
        std::string error;
        ASSERT_TRUE(DumpQuaver(d, sink, nullptr, report, error)) << error;
        // With frame 4 damaged, only frames 0 to 3 are written.
        EXPECT_EQ(report.pictures, damaged ? 4u : 6u);
        EXPECT_EQ(report.damage, damaged ? "frame 4: palette chunk has length 0" : "");
        EXPECT_FALSE(report.sound_written);
        EXPECT_TRUE(report.sound_damaged);
        EXPECT_EQ(report.sound_problem, "the sound word 0x80000000 is damaged: its sample rate is 0");
        EXPECT_EQ(sink.sound_begun, 0);
        for (std::size_t i = 0; i < report.pictures; ++i) {
            IndexedPng png;
            ASSERT_TRUE(ReadIndexedPng(sink.pictures[DumpFrameName(i, 6)], png));
            EXPECT_EQ(png.indices, ref[i].picture) << i;
        }
    }
}

TEST(Dump, WavHeader) {
    const std::vector<std::uint8_t> expected = {'R',  'I',  'F',  'F', 0x0C, 0x04, 0,  0, 'W', 'A',
                                                'V',  'E',  'f',  'm', 't',  ' ',  16, 0, 0,   0,
                                                1,    0,    2,    0,   0x22, 0x56, 0,  0, // 22050 Hz
                                                0x88, 0x58, 0x01, 0, // 88200 bytes a second
                                                4,    0,    16,   0, // 4-byte sample frames of 16 bits
                                                'd',  'a',  't',  'a', 0xE8, 0x03, 0,  0};
    // All 44 expected bytes are compared, so any change to a field's order or width fails here.
    EXPECT_EQ(WavHeader(22050, 16, 2, 1000), expected);
}

} // namespace
