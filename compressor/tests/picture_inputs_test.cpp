// Whole compressions of every kind of input the usage names, read back with our decoder: the
// file holds the source's frames at its size and rate, and the decoder shows exactly what the
// analysis pass kept, also where the source makes its own palettes (the second pass replays
// them from the palette record).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "compressor/analysis_pass.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/tests/quaver_fixture.h"
#include "tools/media/media_writer.h"

namespace {

using quaver_test::ScratchDir;
using test_media::ColourFrame;
using test_media::MediaFrame;
using test_media::MediaSpec;

struct Compressed {
    int result = -1;
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> kept;     // the analysis pass's reconstruction per frame
    std::vector<std::vector<uint8_t>> palettes; // and its palette
};

Compressed Compress(const ScratchDir& dir, const std::string& input, const std::string& switches) {
    Compressed out;
    g_analysis_observer = [&out](const AnalysedFrame& a) {
        out.kept.push_back(ReconstructionPicture(a));
        out.palettes.emplace_back(a.palette, a.palette + 768);
    };
    ResetWorkState();
    // A low rate unless the case sets one: the decoder must show what the analysis chose.
    const std::string rate = switches.find("/N") == std::string::npos ? " /N100 " : " ";
    const std::string line = "\"" + input + "\" \"" + (dir / "out.qvr") + "\" /O" + rate + switches;
    out.result = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed);
    g_analysis_observer = nullptr;
    ResetWorkState();
    std::ifstream in(dir / "out.qvr", std::ios::binary);
    out.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

// The decoder reads every frame and shows what the analysis kept, with its palette.
void ExpectDecodedAsKept(const Compressed& run, uint32_t width, uint32_t height, size_t frames) {
    ASSERT_EQ(run.result, 0);
    quaver::QuaverDecoder d;
    std::string error;
    ASSERT_TRUE(quaver::QuaverOpen(d, run.file, error)) << error;
    EXPECT_EQ(d.header.width, width);
    EXPECT_EQ(d.header.height, height);
    ASSERT_EQ(d.frames.size(), frames);
    ASSERT_EQ(run.kept.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(d, error)) << "frame " << i << ": " << error;
        ASSERT_EQ(d.picture, run.kept[i]) << "frame " << i;
        for (int k = 0; k < 768; ++k)
            ASSERT_EQ(d.palette[size_t(k)], run.palettes[i][size_t(k)] >> 2) << "frame " << i << " byte " << k;
    }
}

std::vector<MediaFrame> Scenes(int frames) {
    std::vector<MediaFrame> v;
    for (int i = 0; i < frames; ++i) {
        MediaFrame f = ColourFrame(46, 28, 3 * i);
        if (i >= frames / 2)
            for (size_t k = 0; k < f.rgb.size(); k += 3)
                f.rgb[k + 1] = uint8_t(f.rgb[k + 1] / 5);
        v.push_back(f);
    }
    return v;
}

TEST(PictureInputs, EveryKindCompressesAndDecodesAsKept) {
    struct Case {
        const char* name;
        std::function<std::string(const ScratchDir&)> make; // writes the input, gives its name
        const char* switches;
        uint32_t width, height;
        size_t frames; // in the file, ring frame included
        int32_t rate;
    };
    auto video = [](const char* container, const char* codec) {
        return [=](const ScratchDir& dir) {
            MediaSpec spec;
            spec.container = container;
            spec.codec = codec;
            spec.sample_rate = 11025;
            std::string error;
            const std::string name = dir / (std::string("clip.") + container);
            EXPECT_TRUE(test_media::WriteMedia(name, spec, Scenes(8), &error)) << error;
            return name;
        };
    };
    auto gif = [](const ScratchDir& dir) {
        MediaSpec spec = test_media::Spec("gif", "gif", "pal8");
        spec.fps_num = 10;
        std::vector<MediaFrame> frames;
        for (int i = 0; i < 5; ++i)
            frames.push_back(test_media::IndexedFrame(46, 28, 7 * i));
        std::string error;
        EXPECT_TRUE(test_media::WriteMedia(dir / "anim.gif", spec, frames, &error)) << error;
        return dir / "anim.gif";
    };
    auto flc = [](const ScratchDir& dir) {
        VELOFLIC* f = VELOFlicCreate((dir / "anim.flc").c_str(), 46, 28, 40);
        for (int i = 0; i < 5; ++i) {
            MediaFrame m = test_media::IndexedFrame(46, 28, 5 * i);
            VELOFlicPutNext(f, m.indices.data(), m.palette.data());
        }
        VELOFlicClose(f);
        return dir / "anim.flc";
    };
    auto list = [](const ScratchDir& dir) {
        std::string error;
        EXPECT_TRUE(test_media::WritePicture(dir / "still.jpg", "mjpeg", "yuvj444p", ColourFrame(46, 28, 9), &error));
        EXPECT_TRUE(test_media::WriteMedia(dir / "clip.avi", test_media::Spec("avi", "mpeg4"), Scenes(8), &error)) << error;
        quaver_test::WriteText(dir / "movie.lst", "clip.avi /S3 /E5\nstill.jpg\nclip.avi /S7\n");
        return dir / "movie.lst";
    };
    const Case cases[] = {
        {"AVI with a sound track, one palette", video("avi", "mpeg4"), "", 48, 28, 8, -6667},
        {"MKV, palettes per scene", video("matroska", "mpeg4"), "/Z3", 48, 28, 8, -6667},
        {"AVI, ring frame, halved height", video("avi", "mpeg4"), "/G /P2 /Z3", 48, 12, 9, -6667},
        {"animated GIF", gif, "", 48, 28, 5, -10000},
        {"FLC, palettes copied", flc, "", 48, 28, 5, -4000},
        {"list of a video's parts and a JPEG", list, "/A30", 48, 28, 12, -3333},
        {"sub-frame, scaled, smoothed", video("avi", "mpeg4"), "/X2 /Y2 /W40 /H20 /(61 /:40", 64, 32, 8, -6667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string input = c.make(dir);
        const Compressed run = Compress(dir, input, c.switches);
        ExpectDecodedAsKept(run, c.width, c.height, c.frames);
        quaver::QuaverDecoder d;
        std::string error;
        ASSERT_TRUE(quaver::QuaverOpen(d, run.file, error));
        EXPECT_EQ(d.header.frame_rate, c.rate);
    }
}

// A Quaver file is an input too: our decoder reads it, its frames and palettes go in as they are.
TEST(PictureInputs, QuaverFileAsInput) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(test_media::WriteMedia(dir / "clip.avi", test_media::Spec("avi", "mpeg4"), Scenes(6), &error)) << error;
    Compressed first = Compress(dir, dir / "clip.avi", "/N200");
    ASSERT_EQ(first.result, 0);
    quaver_test::WriteText(dir / "first.qvr", std::string(first.file.begin(), first.file.end()));
    const Compressed again = Compress(dir, dir / "first.qvr", "/N200");
    ExpectDecodedAsKept(again, 48, 28, 6);
    // At twice the input's own rate every frame comes through whole: the decoded frames of the
    // two files are the same.
    quaver::QuaverDecoder a, b;
    ASSERT_TRUE(quaver::QuaverOpen(a, first.file, error));
    ASSERT_TRUE(quaver::QuaverOpen(b, again.file, error));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(quaver::QuaverDecodeNext(a, error));
        ASSERT_TRUE(quaver::QuaverDecodeNext(b, error));
        EXPECT_EQ(a.picture, b.picture) << i;
        EXPECT_EQ(a.palette, b.palette) << i;
    }
}

} // namespace
