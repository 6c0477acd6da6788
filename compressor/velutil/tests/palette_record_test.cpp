// The palette record: an FLC that FFmpeg reads back, and its replay, which gives the second
// pass exactly the frames, palettes and usable ranges of the first.
#include "compressor/velutil/flic_reader.h"
#include "compressor/velutil/kept_frames.h"
#include "compressor/velutil/tests/picture_fixture.h"

namespace {

using namespace picture_test;
using test_media::ColourFrame;

// The first pass as the compressor runs it: fetch every frame, record its palette in the
// flic and its usable range aside.
struct FirstPass {
    std::vector<Got> frames;
    std::string record;
};

FirstPass RecordPass(GFILE* g, const std::string& record) {
    FirstPass p;
    p.record = record;
    VELOFLIC* flic = VELOFlicCreate(record.c_str(), 4, 4, 100);
    EXPECT_NE(flic, nullptr);
    GFileOptions opts;
    const uint8_t black[16] = {};
    while (GFileGet(g, &opts, 0)) {
        EXPECT_EQ(VELOFlicPutNext(flic, black, g->palette), 1);
        p.frames.push_back(TakeCurrent(g));
    }
    EXPECT_EQ(VELOFlicClose(flic), 0);
    return p;
}

// Colour fields that change scene at frame `cut` (a channel darkened), so that /Z3 makes a
// second palette.
std::vector<MediaFrame> TwoScenes(int width, int height, int count, int cut, int speed, int channel, int divisor) {
    std::vector<MediaFrame> frames;
    for (int i = 0; i < count; ++i) {
        MediaFrame f = ColourFrame(width, height, speed * i);
        if (i >= cut)
            for (size_t k = 0; k < f.rgb.size(); k += 3)
                f.rgb[k + size_t(channel)] = uint8_t(f.rgb[k + size_t(channel)] / divisor);
        frames.push_back(f);
    }
    return frames;
}

// MPEG-4 in AVI with a key frame every `gop` frames.
bool WriteMpeg4(const std::string& name, const std::vector<MediaFrame>& frames, int gop, std::string* error) {
    test_media::MediaSpec spec;
    spec.container = "avi";
    spec.codec = "mpeg4";
    spec.gop = gop;
    return test_media::WriteMedia(name, spec, frames, error);
}

TEST(PaletteRecord, ReplayGivesTheFirstPassFramesAgain) {
    Scratch dir;
    const std::vector<MediaFrame> frames = TwoScenes(44, 20, 8, 4, 3, 1, 5);
    std::string error;
    ASSERT_TRUE(WriteMpeg4(dir / "clip.avi", frames, 12, &error)) << error;
    for (const char* switches : {"", "/Z3", "/Q50 /I5 /T1", "/Z3 /D2 /$10"}) {
        SCOPED_TRACE(switches);
        GFILE* g = Open(dir / "clip.avi", switches);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->new_palettes, 1);
        const FirstPass first = RecordPass(g, dir / "record.pal");
        ASSERT_EQ(first.frames.size(), 8u);

        // Replayed twice: a reset goes back to the record's first palette too (the ring
        // frame resets the source before the second pass does).
        g->replay = 1;
        std::snprintf(g->replay_name, sizeof g->replay_name, "%s", first.record.c_str());
        GFileOptions opts;
        for (int pass = 0; pass < 2; ++pass) {
            GFileReset(g);
            for (size_t i = 0; i < first.frames.size(); ++i) {
                // The compressor hands back the range it recorded for this frame.
                g->first_usable = first.frames[i].first_usable;
                g->usable_count = first.frames[i].usable_count;
                ASSERT_EQ(GFileGet(g, &opts, 0), 1);
                const Got again = TakeCurrent(g);
                EXPECT_EQ(again.pixels, first.frames[i].pixels) << "pass " << pass << " frame " << i;
                EXPECT_EQ(again.palette, first.frames[i].palette) << "pass " << pass << " frame " << i;
            }
            EXPECT_EQ(GFileGet(g, &opts, 0), 0);
        }
        GFileClose(g);
    }
}

// The source keeps decoded frames from its opening for the first pass and finished frames
// from the first pass for the second, each within a memory budget; a long input keeps only
// its last frames. Whatever the budgets hold, both passes deliver the same frames.
TEST(PaletteRecord, FramesKeptBetweenPassesChangeNoFrame) {
    Scratch dir;
    const std::vector<MediaFrame> frames = TwoScenes(64, 48, 30, 12, 5, 2, 3);
    std::string error;
    // Key frames part way, so that the palette's sampling may pass over frames.
    ASSERT_TRUE(WriteMpeg4(dir / "clip.avi", frames, 7, &error)) << error;
    // A list: part of the video, then pictures, so the kept frames cross files.
    std::string list = "clip.avi /S20\n";
    for (int i = 0; i < 10; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        WriteBytes(dir / name, MakeBmp(frames[size_t(i) * 3], 24));
        list += name + "\n";
    }
    WriteBytes(dir / "movie.lst", std::vector<uint8_t>(list.begin(), list.end()));

    const KeptBudgets saved = KeptFrameBudgets();
    struct Budget { size_t inputs, pictures; };
    const Budget budgets[] = {{0, 0}, {10000, 5000}, {40000, 20000}};
    for (const char* input : {"clip.avi", "movie.lst"})
        for (const char* switches : {"", "/Z3", "/Q50 /I5 /T1", "/Z3 /D2 /$10"}) {
            SCOPED_TRACE(std::string(input) + " " + switches);
            std::vector<std::vector<Got>> runs;
            for (const Budget* b : {&budgets[0], &budgets[1], &budgets[2], static_cast<const Budget*>(nullptr)}) {
                KeptFrameBudgets() = b ? KeptBudgets{b->inputs, b->pictures} : saved;
                GFILE* g = Open(dir / input, switches);
                ASSERT_NE(g, nullptr);
                FirstPass first = RecordPass(g, dir / "record.pal");
                g->replay = 1;
                std::snprintf(g->replay_name, sizeof g->replay_name, "%s", first.record.c_str());
                GFileReset(g);
                GFileOptions opts;
                std::vector<Got> both = first.frames;
                for (const Got& f : first.frames) {
                    g->first_usable = f.first_usable;
                    g->usable_count = f.usable_count;
                    ASSERT_EQ(GFileGet(g, &opts, 0), 1);
                    both.push_back(TakeCurrent(g));
                }
                EXPECT_EQ(GFileGet(g, &opts, 0), 0);
                GFileClose(g);
                runs.push_back(both);
            }
            KeptFrameBudgets() = saved;
            const std::vector<Got>& reference = runs.back();
            ASSERT_FALSE(reference.empty());
            for (size_t r = 0; r + 1 < runs.size(); ++r) {
                ASSERT_EQ(runs[r].size(), reference.size()) << "budget " << r;
                for (size_t i = 0; i < reference.size(); ++i) {
                    EXPECT_EQ(runs[r][i].pixels, reference[i].pixels) << "budget " << r << " frame " << i;
                    EXPECT_EQ(runs[r][i].palette, reference[i].palette) << "budget " << r << " frame " << i;
                    EXPECT_EQ(runs[r][i].first_usable, reference[i].first_usable) << "budget " << r << " frame " << i;
                }
            }
        }
}

TEST(PaletteRecord, IsAFlicOfFramesAndPalettes) {
    Scratch dir;
    // Frames of 6 x 3 with runs and single bytes, palettes changing at frame 2; frame 3
    // repeats frame 2 (a frame chunk with nothing in it).
    std::vector<MediaFrame> frames;
    for (int i = 0; i < 4; ++i) {
        MediaFrame f = FewColours(6, 3, 7, i == 3 ? 2 : i);
        f.indices[0] = f.indices[1] = f.indices[2] = f.indices[3] = uint8_t(i == 3 ? 2 : i);
        if (i >= 2) f.palette[5] = 77;
        frames.push_back(f);
    }
    ASSERT_TRUE(WriteFlc(dir / "small.flc", frames, 70));
    const std::vector<uint8_t> bytes = ReadBytes(dir / "small.flc");
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0xAF12);                    // FLC
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 4);                         // frames
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16, int(bytes.size()));
    EXPECT_EQ(bytes[16], 70);                                       // ms per frame
    EXPECT_EQ(bytes[80] | bytes[81] << 8, 128);                     // first frame

    // FFmpeg's flic decoder shows the same frames and palettes.
    GFILE* g = Open(dir / "small.flc");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame_rate, -7000);
    const std::vector<Got> got = TakeAll(g);
    GFileClose(g);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].palette, frames[i].palette) << i;
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(&got[i].pixels[size_t(y) * 8], &frames[i].indices[size_t(y) * 6], 6)) << i;
    }

    // Our reader follows the palettes frame by frame and stops at the end.
    FlicPaletteReader r;
    std::string error;
    ASSERT_TRUE(FlicPaletteOpen(r, (dir / "small.flc").c_str(), &error)) << error;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(FlicPaletteNext(r, &error)) << error;
        EXPECT_EQ(0, std::memcmp(r.palette, frames[i].palette.data(), 768)) << i;
    }
    EXPECT_FALSE(FlicPaletteNext(r, &error));
    // Cut short anywhere, it reads what is whole and never past its bytes.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        WriteBytes(dir / "cut.flc", part);
        FlicPaletteReader p;
        if (!FlicPaletteOpen(p, (dir / "cut.flc").c_str(), &error)) continue;
        int n = 0;
        while (FlicPaletteNext(p, &error))
            ++n;
        EXPECT_LE(n, 4);
    }
}

} // namespace
