// Whole runs of the compressor on small generated clips, read back with the decoder: for every
// frame the decoder shows exactly the reconstruction the analysis pass kept, with the source's
// palette; the file's layout holds together; key frames come from /K, hint files and
// promotion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compressor/analysis_pass.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/tests/quaver_fixture.h"

namespace {

using quaver_test::ScratchDir;

// One 8-bit indexed frame; the palette holds red, green, blue triples, and its all-zero default is
// what a clip with black_first keeps on frame 0.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows top-down
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
};

// Writes the same uncompressed 8-bit BMP layout as WriteBmp8, but with the picture's own pixels
// and palette instead of a grey ramp.
void WriteBmp(const std::string& name, const Picture& p) {
    using quaver_test::put16;
    using quaver_test::put32;
    // Rows pad to 4 bytes: a width of 30 gives (30 + 3) & ~3 = 32, so each row gets two zero
    // bytes.
    const uint32_t stride = (uint32_t(p.width) + 3) & ~3u;
    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes each.
    const uint32_t offset = 14 + 40 + 1024;
    std::vector<uint8_t> b = {'B', 'M'};
    put32(b, offset + stride * p.height);
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(p.width));
    put32(b, uint32_t(p.height));
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    put32(b, stride * p.height);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 256);
    put32(b, 0);
    // BMP palette entries are blue, green, red, reserved, so each triple is written in reverse
    // order.
    for (int i = 0; i < 256; ++i) {
        b.push_back(p.palette[3 * i + 2]);
        b.push_back(p.palette[3 * i + 1]);
        b.push_back(p.palette[3 * i]);
        b.push_back(0);
    }
    // BMP rows are stored bottom-up, so the last top-down row goes first.
    for (int row = p.height - 1; row >= 0; --row)
        for (uint32_t x = 0; x < stride; ++x)
            b.push_back(x < uint32_t(p.width) ? p.pixels[size_t(row) * p.width + x] : 0);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// What a clip does over its frames.
struct ClipSpec {
    // Cases build this by aggregate order: {48, 32, 8, 4} sets palette_change_at to 4, and {48,
    // 32, 8, -1, 5} sets scene_cut_at to 5.
    int width = 48, height = 32, frames = 8;
    int palette_change_at = -1; // from this frame on, the palette's lower half is different
    int scene_cut_at = -1;      // from this frame on, a different background
    bool black_first = false;   // the first frame's palette is all black
};

// A textured background with an 8x8 sprite moving across it, in distinct colours.
Picture ClipFrame(const ClipSpec& c, int f) {
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.pixels.resize(size_t(c.width) * c.height);
    // The cut holds for every frame from scene_cut_at on, not just the one frame.
    const bool cut = c.scene_cut_at >= 0 && f >= c.scene_cut_at;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            p.pixels[size_t(y) * c.width + x] = cut ? uint8_t(100 + ((x / 3 + y / 5) % 7) * 11)
                                                    : uint8_t((x / 2 + (y / 4) * 5 + (x * y) % 3) % 96);
    // The position wraps so the 8x8 sprite stays inside the picture. For width 48, height 32 and
    // frame 5 it sits at (15, 10). Width and height must exceed 8.
    const int sx = (3 * f) % (c.width - 8), sy = (2 * f) % (c.height - 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            p.pixels[size_t(sy + y) * c.width + sx + x] = uint8_t(200 + (x + y) % 5);
    // With black_first, frame 0 keeps the all-zero default palette.
    if (!(c.black_first && f == 0)) {
        const bool changed = c.palette_change_at >= 0 && f >= c.palette_change_at;
        for (int i = 0; i < 256; ++i) {
            p.palette[3 * i] = uint8_t(i);
            p.palette[3 * i + 1] = uint8_t(255 - i);
            // Red rises and green falls with the index. Blue differs in indices below 128 once the
            // change applies, and uint8_t keeps the low byte of i * 37 + 11.
            p.palette[3 * i + 2] = uint8_t(changed && i < 128 ? (i * 37 + 11) : (i * 7));
        }
    }
    return p;
}

// Writes f001.bmp onward, one per frame, and returns the numbered-sequence input name with the
// range 1 to frames.
std::string WriteClip(const ScratchDir& dir, const ClipSpec& c) {
    for (int f = 0; f < c.frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bmp", f + 1);
        WriteBmp(dir / name, ClipFrame(c, f));
    }
    return dir / ("f???.bmp*1-" + std::to_string(c.frames));
}

// What the analysis pass reported for one frame, gathered by the observer in Compress.
struct Seen {
    std::vector<uint8_t> picture, palette;
    bool key = false, promoted = false;
    uint32_t non_void = 0, blocks = 0;
};

struct RunOutput {
    int result = -1;
    std::vector<uint8_t> file;
    std::vector<Seen> frames;
};

// Runs the compressor in process. The observer captures each analysed frame into out by reference,
// so it is cleared before out is returned. /O lets repeated runs in one folder overwrite out.qvr.
RunOutput Compress(const ScratchDir& dir, const std::string& input, const std::string& switches) {
    RunOutput out;
    g_analysis_observer = [&out](const AnalysedFrame& a) {
        Seen s;
        s.picture = ReconstructionPicture(a);
        s.palette.assign(a.palette, a.palette + 768);
        s.key = a.key;
        s.promoted = a.promoted;
        // Counts 4x4 blocks over the coded height: 48 x 32 gives 12 * 8 = 96.
        s.blocks = a.width / 4 * (a.coded_height / 4);
        for (uint32_t b = 0; b < s.blocks; ++b)
            s.non_void += (a.states[b] & 15) != kKindVoid;
        out.frames.push_back(std::move(s));
    };
    ResetWorkState();
    const std::string line = "\"" + input + "\" \"" + (dir / "out.qvr") + "\" /O " + switches;
    out.result = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed);
    g_analysis_observer = nullptr;
    ResetWorkState();
    std::ifstream in(dir / "out.qvr", std::ios::binary);
    // If no output was written the stream fails and file stays empty, so QuaverOpen in the checks
    // fails.
    out.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

// Reads a little-endian 32-bit value at byte offset at.
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// Decodes the whole file and holds it against what the analysis kept.
void CheckRoundTrip(const RunOutput& run, bool ring) {
    ASSERT_EQ(run.result, 0);
    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, run.file, error)) << error;
    const size_t n = run.frames.size();
    ASSERT_EQ(d.frames.size(), n);
    EXPECT_EQ(d.header.frame_count, n - (ring ? 1 : 0));
    EXPECT_EQ((d.header.flags & quaver::kFlagRingFrame) != 0, ring);
    EXPECT_EQ(d.header.sound_size, 0u);
    EXPECT_EQ(d.header.sound_word, 0u);

    // Layout: header, 5 bytes of tables per frame, trees padded to 512, then frames of
    // multiples of 4 that add up to the file's length.
    const uint64_t first = quaver::kHeaderSize + 5 * uint64_t(n) + Get32(run.file, quaver::kHdrTreeAreaSize);
    EXPECT_EQ(first % 512, 0u);
    uint64_t at = first;
    for (size_t i = 0; i < n; ++i) {
        // The first 4 * n table bytes hold each frame's size. Bit 0 is masked off before the size
        // is used.
        const uint32_t entry = Get32(run.file, quaver::kHeaderSize + 4 * i);
        EXPECT_EQ((entry & ~1u) % 4, 0u) << i;
        EXPECT_EQ(d.frames[i].offset, at) << i;
        at += entry & ~1u;
        EXPECT_EQ(d.frames[i].type & quaver::kFrameTypeSound, 0) << i;
    }
    EXPECT_EQ(at, run.file.size());
    // Frame 0 carries a palette chunk unless its palette is all black.
    const bool black_first = std::all_of(run.frames[0].palette.begin(), run.frames[0].palette.end(),
                                         [](uint8_t v) { return v == 0; });
    EXPECT_EQ((d.frames[0].type & quaver::kFrameTypePalette) != 0, !black_first);

    // A palette chunk exactly where the palette changed.
    for (size_t i = 1; i < n; ++i) {
        const bool changed = run.frames[i].palette != run.frames[i - 1].palette;
        const bool chunk = (d.frames[i].type & quaver::kFrameTypePalette) != 0;
        EXPECT_EQ(chunk, changed) << "frame " << i;
    }
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << "frame " << i << ": " << error;
        EXPECT_EQ(d.frames[i].key, run.frames[i].key) << "frame " << i;
        ASSERT_EQ(d.picture, run.frames[i].picture) << "frame " << i;
        for (int k = 0; k < 768; ++k)
            ASSERT_EQ(d.palette[k], run.frames[i].palette[k] >> 2) << "frame " << i << " byte " << k;
    }
    if (ring) {
        // The ring frame closes the loop, so it ends on the first frame's palette.
        EXPECT_EQ(run.frames.back().palette, run.frames.front().palette);
    }
}

// Each case writes its own clip into a fresh folder and checks the full round trip.
TEST(RoundTripClipTest, DecoderShowsWhatTheAnalysisKept) {
    struct Case {
        const char* name;
        ClipSpec clip;
        const char* switches;
        bool ring;
    };
    const Case cases[] = {
        {"moving sprite", {}, "/N30000", false},
        {"starved rate leaves blocks void", {}, "/N1000", false},
        {"generous rate", {}, "/N200", false},
        {"ring frame, interlaced", {48, 30, 6}, "/G /P1 /N40000", true},
        {"doubled height", {48, 32, 5}, "/P2 /N100", false},
        {"palette change", {48, 32, 8, 4}, "/N20000", false},
        {"palette change on a key frame", {48, 32, 8, 4}, "/N20000 /K4", false},
        {"black first palette", {48, 32, 4, -1, -1, true}, "/N20000", false},
        {"scene cut, one frame of lookahead", {48, 32, 8, -1, 5}, "/N20000 /V1", false},
        {"width and height not multiples of 4", {30, 21, 4}, "/N20000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const RunOutput run = Compress(dir, WriteClip(dir, c.clip), c.switches);
        // The ring case with 6 source frames yields 7 analysed frames.
        ASSERT_EQ(run.frames.size(), size_t(c.clip.frames + (c.ring ? 1 : 0)));
        CheckRoundTrip(run, c.ring);
    }
}

// The same clip at a low and a generous rate.
TEST(RoundTripClipTest, StarvedAndGenerousRatesDiffer) {
    ScratchDir dir;
    const std::string input = WriteClip(dir, {});
    const RunOutput low = Compress(dir, input, "/N1000");
    const RunOutput high = Compress(dir, input, "/N200");
    ASSERT_EQ(low.result, 0);
    ASSERT_EQ(high.result, 0);
    EXPECT_LT(low.file.size(), high.file.size());
    // Frame 0 is skipped. Some later frame of the starved run must leave blocks void.
    EXPECT_TRUE(std::any_of(low.frames.begin() + 1, low.frames.end(),
                            [](const Seen& s) { return s.non_void < s.blocks; }));
    // At twice the source's own rate every frame ends exactly as the source.
    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, high.file, error));
    for (int f = 0; f < 8; ++f) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error));
        // Exact reconstruction means the decoded indices equal the generated pixels directly.
        EXPECT_EQ(d.picture, ClipFrame({}, f).pixels) << f;
    }
}

// Two identical runs must give byte-identical files, palette change and scene cut included.
TEST(RoundTripClipTest, SameInputSameBytes) {
    ScratchDir dir;
    const std::string input = WriteClip(dir, {48, 32, 8, 3, 5});
    const RunOutput a = Compress(dir, input, "/N25000 /K3");
    const RunOutput b = Compress(dir, input, "/N25000 /K3");
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.file, b.file);
}

// The hint line for frame 3 makes index 2 a key frame without counting it as promoted. Every case
// writes the hint file, but only the last names it.
TEST(RoundTripClipTest, KeyFramesFromIntervalHintsAndPromotion) {
    struct Case {
        const char* name;
        ClipSpec clip;
        std::string switches;
        std::vector<int> keys;      // key frames of the file
        std::vector<int> promoted;  // of them, made key by the analysis
        std::vector<int> all_coded; // frames with no void block (besides the keys)
    };
    const Case cases[] = {
        {"interval, promoted at the default /J", {}, "/N30000 /K3", {0, 3, 6}, {3, 6}, {}},
        {"interval, /J100 codes them whole but not as key frames", {}, "/N30000 /K3 /J100", {0}, {}, {3, 6}},
        {"scene cut promoted", {48, 32, 8, -1, 4}, "/N200", {0, 4}, {4}, {}},
        {"scene cut kept at /J100", {48, 32, 8, -1, 4}, "/N200 /J100", {0}, {}, {}},
        {"hint file", {}, "/N30000 /@%D/hints.txt", {0, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        quaver_test::WriteText(dir / "hints.txt", "3 3 * * 1\n");
        std::string switches = c.switches;
        const size_t at = switches.find("%D");
        // %D is replaced by the scratch folder's path before the switches are passed.
        if (at != std::string::npos) switches.replace(at, 2, dir.path.string());
        const RunOutput run = Compress(dir, WriteClip(dir, c.clip), switches);
        ASSERT_EQ(run.result, 0);
        quaver::QuaverDecoder d;
        std::string error;
        ASSERT_TRUE(quaver::QuaverOpen(d, run.file, error)) << error;
        std::vector<int> keys, promoted;
        for (size_t i = 0; i < d.frames.size(); ++i) {
            if (d.frames[i].key) keys.push_back(int(i));
            // Analysed frames and file frames share indices, because no case uses a ring frame.
            if (run.frames[i].promoted) promoted.push_back(int(i));
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(promoted, c.promoted);
        for (int f : c.all_coded)
            EXPECT_EQ(run.frames[f].non_void, run.frames[f].blocks) << f;
        CheckRoundTrip(run, false);
    }
}

// A frame reached by /K but not promoted (/J100) codes every block at least solid, also the
// blocks that already show the source exactly. Those must be coded from their own pixels: here
// frame 2 is a different scene left mostly void, and frame 3 is the first scene again.
TEST(RoundTripClipTest, IntervalFrameCodesUnchangedBlocksFromTheirOwnPixels) {
    ScratchDir dir;
    const ClipSpec first{}, other{48, 32, 8, -1, 0};
    const Picture pictures[4] = {ClipFrame(first, 0), ClipFrame(first, 0), ClipFrame(other, 0),
                                 ClipFrame(first, 0)};
    for (int f = 0; f < 4; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bmp", f + 1);
        WriteBmp(dir / name, pictures[f]);
    }
    quaver_test::WriteText(dir / "hints.txt", "1 2 200\n3 3 201\n");
    const RunOutput run =
        Compress(dir, dir / "f???.bmp*1-4", "/N1000 /V1 /K3 /J100 /@" + (dir / "hints.txt"));
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.frames.size(), 4u);
    // Frame 1 repeats frame 0, so even the starved rate shows it exactly.
    ASSERT_EQ(run.frames[1].picture, pictures[1].pixels); // the first scene is shown exactly
    // For 48 x 32 this leaves fewer than 48 of the 96 blocks coded, so frame 2 still largely shows
    // the first scene.
    ASSERT_LT(run.frames[2].non_void, run.frames[2].blocks / 2);
    // The other scene's colours (100 and up) must not reach frame 3.
    const std::vector<uint8_t>& shown = run.frames[3].picture;
    const size_t foreign =
        size_t(std::count_if(shown.begin(), shown.end(), [](uint8_t v) { return v >= 100 && v < 200; }));
    EXPECT_EQ(foreign, 0u);
    CheckRoundTrip(run, false);
}

} // namespace
