// The encoding pass end to end: a small analysis stand-in decides the blocks of a few BMP
// frames (every kind in turn), writes the work file and the coders' statistics as the first
// pass does; the encoding pass writes the Quaver file; the decoder must then show, frame by
// frame, exactly the reconstruction the analysis kept, with the source's palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "compressor/analysis_pass.h"
#include "compressor/block_candidates.h"
#include "compressor/block_map.h"
#include "compressor/encode_pass.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/frame_plan.h"
#include "compressor/tests/quaver_fixture.h"
#include "compressor/work_state.h"

namespace {

using quaver::BlockKind;
using quaver_test::ScratchDir;

struct Kept {
    std::vector<std::vector<uint8_t>> recon;   // per frame: width x coded height
    std::vector<std::vector<uint8_t>> palette; // per frame: the source's 768 bytes
};

// Opens everything the passes need, as the work routine does.
void OpenWork(const ScratchDir& dir, const std::string& input, bool ring, uint32_t height_mode) {
    // Cleared first so that nothing left in g_work by an earlier case leaks into this one.
    ResetWorkState();
    WorkState& w = g_work;
    w.sw.ring_frame = ring;
    w.sw.height_mode = height_mode;
    w.source = GFileOpen(input.c_str(), &w.sw.picture, "Analyzing", nullptr);
    ASSERT_NE(w.source, nullptr);
    w.width = static_cast<uint32_t>(w.source->width);
    w.height = static_cast<uint32_t>(w.source->height);
    // Rounds the height up to whole 4-row blocks: 14 gives 17 & ~3 = 16.
    w.padded_height = (w.height + 3) & ~3u;
    w.frame_rate = w.source->frame_rate;
    w.frame_count = static_cast<uint32_t>(w.source->frame_count);
    w.source_size = w.source->total_size;
    w.frames_to_write = w.frame_count + (ring ? 1 : 0);
    // A non-zero height mode codes half the padded rows, rounded down to 4: 32 gives 16, 24 gives
    // 12. The stride of two widths then skips every other source line.
    w.coded_height = height_mode ? (w.padded_height / 2) & ~3u : w.padded_height;
    w.pixels = w.width * w.coded_height;
    w.padded_pixels = w.width * w.padded_height;
    w.row_stride = height_mode ? w.width * 2 : w.width;
    w.block_map.assign(w.pixels / 4, 0);
    w.double_cells.assign(w.pixels / 4, 0);
    w.half_cells.assign(w.pixels / 2, 0);
    // pixels / 16 is the block count, so this is the percentage of blocks: 24 x 16 = 384 pixels at
    // 95 gives 36480 / 1600 = 22 of 24 blocks.
    w.auto_key_threshold = w.sw.auto_key_percent * w.pixels / 1600;
    w.first_frame_number = static_cast<uint32_t>(w.source->first_frame) + 1;
    // Sized by frames_to_write, so the extra ring frame gets its own replay slot.
    w.replay_first.assign(w.frames_to_write, 0);
    w.replay_count.assign(w.frames_to_write, 0);
    // Needs the sizes and frame counts set above, so it comes after them.
    SetupFramePlan();
    w.work_file = VELFileCreate(65536, (dir / "work.tmp").c_str());
    w.output = VELFileCreate(65536, (dir / "out.qvr").c_str());
    w.output_name = dir / "out.qvr";
    ASSERT_TRUE(w.work_file && w.output);
    // Every coder writes to the output file, where the encoding pass puts its tables and codes.
    for (HUFFCODER*& c : w.coders) {
        c = HuffOpen(0);
        HuffSetOutput(c, w.output);
    }
}

// Closes what OpenWork opened and nulls each handle, so a later reset or close finds no stale
// pointers; palette_record is only closed when one was made.
void CloseWork() {
    WorkState& w = g_work;
    for (HUFFCODER*& c : w.coders)
        HuffClose(c), c = nullptr;
    VELFileClose(w.work_file);
    VELFileClose(w.output);
    GFileClose(w.source);
    if (w.palette_record) VELOFlicClose(w.palette_record);
    w.work_file = w.output = nullptr;
    w.source = nullptr;
    w.palette_record = nullptr;
}

// First pass stand-in: block b of frame i takes kind (i + b) mod 6, or full where the lossy
// kind has no coding.
Kept AnalyseFrames() {
    WorkState& w = g_work;
    // Because the kind is (i + b) mod 6, neighbouring blocks differ, and over six frames each
    // block tries every kind.
    static constexpr BlockKind kKinds[] = {BlockKind::full,  BlockKind::half,  BlockKind::double_,
                                           BlockKind::solid, BlockKind::void_, BlockKind::mono};
    Kept kept;
    const BlockGeometry geometry{w.width, w.coded_height, w.row_stride};
    BlockMap map;
    InitBlockMap(map, geometry);
    const uint32_t blocks = geometry.block_count();
    // recon is carried from frame to frame and starts at zero, so void blocks keep what the
    // previous frame showed.
    std::vector<uint8_t> recon(w.pixels, 0), block_buffer(16 * size_t{blocks});
    const BlockCoders coders{w.coders[kCoderMonoMap], w.coders[kCoderMonoColour], w.coders[kCoderFull],
                             w.coders[kCoderType]};
    auto tables = std::make_unique<ColourTables>();
    for (HUFFCODER* c : w.coders)
        HuffInitStats(c);
    // Forcing the palette makes the first frame's palette be sent; the plan restarts so the frames
    // run from the first.
    g_frames.force_palette = true;
    RestartFramePlan();
    for (uint32_t i = 0; i < w.frames_to_write; ++i) {
        NextFramePlan(g_frames.plan);
        // For the ring frame the source is rewound, so the last written frame repeats the first
        // source frame.
        if (w.sw.ring_frame && i == w.frames_to_write - 1) ResetSource();
        FetchFrame();
        const GFILE& g = *w.source;
        BuildColourTables(*tables, g.palette);
        GatherBlocks(geometry, g.pixels, block_buffer.data());
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint8_t* own = &block_buffer[16 * size_t{b}];
            BlockCandidate cand;
            BlockCandidates(*tables, UsableRange{}, own, cand);
            BlockKind kind = kKinds[(i + b) % 6];
            // Falls back to full where the chosen kind cannot code this block; a mono coding whose
            // mask is empty also falls back.
            if ((kind == BlockKind::mono &&
                 (cand.mono_error == kUnusableError || MonoMask(cand.mono_description) == 0)) ||
                (kind == BlockKind::half && cand.half_error == kUnusableError) ||
                (kind == BlockKind::double_ && cand.double_error == kUnusableError) ||
                (kind == BlockKind::solid && cand.solid_error == kUnusableError))
                kind = BlockKind::full;
            uint8_t shown[16];
            // Top-left pixel of block b: at width 24 there are 6 blocks per row, so b = 7 gives 1
            // x 4 x 24 + 1 x 4 = 100.
            const size_t origin = size_t{b / (w.width / 4)} * 4 * w.width + b % (w.width / 4) * 4;
            // Copies what is shown now into the block, so a kind that keeps old pixels, such as
            // void, draws over the right picture.
            for (int r = 0; r < 4; ++r)
                std::memcpy(shown + 4 * r, &recon[origin + r * w.width], 4);
            StoreBlockCoding(map, b, kind, cand, own, shown);
            for (int r = 0; r < 4; ++r)
                std::memcpy(&recon[origin + r * w.width], shown + 4 * r, 4);
        }
        PaceSound(i);
        // In statistics mode the blocks go to the work file and the coders gather counts, as the
        // first pass does, for the encoding pass to build its codes from.
        EmitFrameBlocks(map, FullPixelSource{block_buffer.data(), true}, EmitMode::statistics, coders,
                        w.work_file);
        // Per-frame reset of the coders' last-value state, matching what the encoding pass expects
        // at each frame start.
        for (HUFFCODER* c : w.coders)
            HuffInitLasts(c);
        kept.recon.push_back(recon);
        kept.palette.emplace_back(g.palette, g.palette + 768);
    }
    return kept;
}

TEST(EncodingPass, DecoderShowsTheKeptReconstruction) {
    struct Case {
        const char* name;
        bool ring;
        uint32_t height_mode;
        int height;
        bool black = false; // every palette entry 0, 0, 0
    };
    // Heights cover padding, ring frames, height mode 2 at 32 rows (16 coded) and height mode 1 at
    // 24 rows (12 coded).
    const Case cases[] = {
        {"plain", false, 0, 14}, // padded to 16 rows
        {"ring frame", true, 0, 12},
        {"doubled height", false, 2, 32}, // 16 coded rows at a stride of two lines
        {"interlaced, ring", true, 1, 24},
        {"black palette", false, 0, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (int f = 1; f <= 4; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.bmp", f);
            quaver_test::WriteBmp8(dir / name, 24, c.height, f * 37);
            // Zeroing 1024 bytes clears all 256 four-byte palette entries.
            if (c.black) { // the palette follows the 14-byte file and 40-byte info headers
                std::fstream bmp(dir / name, std::ios::binary | std::ios::in | std::ios::out);
                bmp.seekp(54);
                const std::vector<char> zeros(1024, 0);
                bmp.write(zeros.data(), zeros.size());
            }
        }
        // The name pattern picks the four frames f001 to f004 written above.
        OpenWork(dir, dir / "f???.bmp*1-4", c.ring, c.height_mode);
        const Kept kept = AnalyseFrames();
        ASSERT_EQ(g_work.failure, 0);
        RunEncodingPass();
        ASSERT_EQ(g_work.failure, 0);
        CloseWork();

        std::ifstream in(dir / "out.qvr", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        quaver::QuaverDecoder d;
        std::string error;
        ASSERT_TRUE(quaver::QuaverOpen(d, bytes, error)) << error;
        EXPECT_EQ(d.header.width, 24u);
        // Repeats OpenWork's height rule: a non-zero mode halves the padded height and rounds it
        // down to 4.
        EXPECT_EQ(d.header.height,
                  c.height_mode ? ((c.height + 3) / 4 * 4 / 2) & ~3u : (c.height + 3u) & ~3u);
        EXPECT_EQ(d.header.frame_count, 4u);
        // With a ring frame the file holds five frames while the header's frame_count stays 4.
        ASSERT_EQ(d.frames.size(), kept.recon.size());
        EXPECT_TRUE(d.frames[0].key);
        EXPECT_EQ(d.header.sound_size, 0u);
        EXPECT_EQ(d.header.sound_word, 0u);
        // The palette is the same in every frame: only the first frame carries a chunk, and not
        // even that one when the palette is all black like the player's before the first frame.
        EXPECT_EQ(d.frames[0].type, c.black ? 0 : quaver::kFrameTypePalette);
        for (size_t i = 1; i < d.frames.size(); ++i)
            EXPECT_EQ(d.frames[i].type, 0) << i;
        for (size_t i = 0; i < d.frames.size(); ++i) {
            ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << "frame " << i << ": " << error;
            ASSERT_EQ(d.picture, kept.recon[i]) << "frame " << i;
            // The decoder's palette holds each source byte shifted right by two, 0..63 in place of
            // 0..255.
            for (int k = 0; k < 768; ++k)
                ASSERT_EQ(d.palette[k], kept.palette[i][k] >> 2) << "frame " << i;
        }
    }
}

// Reads the written file back; QuaverOpen's message on failure.
quaver::QuaverDecoder OpenOutput(const ScratchDir& dir) {
    std::ifstream in(dir / "out.qvr", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    quaver::QuaverDecoder d;
    std::string error;
    EXPECT_TRUE(quaver::QuaverOpen(d, bytes, error)) << error;
    return d;
}

TEST(EncodingPass, RoundTripWithTheAnalysisPass) {
    struct Case {
        const char* name;
        bool ring;
        uint32_t height_mode;
        int32_t data_rate;
    };
    const Case cases[] = {
        {"tight rate", false, 0, 3000},
        {"generous rate, ring frame", true, 0, 200000},
        {"doubled height", false, 2, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (int f = 1; f <= 6; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.bmp", f);
            quaver_test::WriteBmp8(dir / name, 32, 24, f * f * 5);
        }
        Kept kept;
        // Captures kept by reference, so it is cleared again before kept leaves the loop body.
        g_analysis_observer = [&](const AnalysedFrame& f) {
            kept.recon.push_back(ReconstructionPicture(f));
            kept.palette.emplace_back(f.palette, f.palette + 768);
        };
        OpenWork(dir, dir / "f???.bmp*1-6", c.ring, c.height_mode);
        g_work.sw.data_rate = c.data_rate;
        // OpenWork already set up the plan; it runs again so that the rate set here is taken in.
        SetupFramePlan();
        RunAnalysisPass();
        ASSERT_EQ(g_work.failure, 0);
        RunEncodingPass();
        ASSERT_EQ(g_work.failure, 0);
        CloseWork();
        g_analysis_observer = nullptr;

        quaver::QuaverDecoder d = OpenOutput(dir);
        ASSERT_EQ(d.frames.size(), kept.recon.size());
        std::string error;
        for (size_t i = 0; i < d.frames.size(); ++i) {
            ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << "frame " << i << ": " << error;
            ASSERT_EQ(d.picture, kept.recon[i]) << "frame " << i;
            for (int k = 0; k < 768; ++k)
                ASSERT_EQ(d.palette[k], kept.palette[i][k] >> 2) << "frame " << i;
        }
    }
}

} // namespace
