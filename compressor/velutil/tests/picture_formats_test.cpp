// Every input format of the usage, written at run time, opened as a picture source: frame
// counts, sizes (padded to whole blocks), timing, sound, whether palettes are copied or made,
// and the colours of every frame against the pictures that went in.
#include <functional>

#include "compressor/velutil/tests/picture_fixture.h"

namespace {

using namespace picture_test;
using test_media::ColourFrame;
using test_media::MediaSpec;
using test_media::WriteMedia;
using test_media::WritePicture;

constexpr int kW = 38, kH = 30; // 38 columns: the source pads them to 40

struct Case {
    const char* name;
    std::string file;
    // Writes the input into the folder and gives the pictures that went in.
    std::function<std::vector<MediaFrame>(const Scratch&, const std::string&)> write;
    int32_t frame_rate; // the source's value: -(frame time in 1/100000 s)
    bool copied;        // palettes copied (else made), indices as they were
    // Mean colour error allowed (0: exact). Halving the colour resolution (yuv420p) on
    // these small hard-edged pictures costs about 18; a mirrored picture or swapped
    // channels cost over 60.
    double tolerance;
    bool sound = false;
};

std::vector<MediaFrame> ColourFrames(int n) {
    std::vector<MediaFrame> v;
    for (int i = 0; i < n; ++i)
        v.push_back(ColourFrame(kW, kH, 3 * i));
    return v;
}

// Palettised frames whose palette changes at frame 2 and whose picture stands still at 3.
std::vector<MediaFrame> IndexedFrames(int n, int colours) {
    std::vector<MediaFrame> v;
    for (int i = 0; i < n; ++i) {
        MediaFrame f = FewColours(kW, kH, colours, i == 3 ? 2 : i);
        if (i >= 2)
            for (int k = 0; k < 16; ++k)
                f.palette[3 * size_t(k) + 2] = uint8_t(200 - k);
        v.push_back(f);
    }
    return v;
}

auto Video(const char* container, const char* codec, const char* format, int fps, int rate = 0) {
    return [=](const Scratch& dir, const std::string& file) {
        MediaSpec spec;
        spec.container = container;
        spec.codec = codec;
        spec.pixel_format = format;
        spec.fps_num = fps;
        spec.bit_rate = 4000000;
        spec.sample_rate = rate;
        std::vector<MediaFrame> frames = ColourFrames(6);
        std::string error;
        EXPECT_TRUE(WriteMedia(dir / file, spec, frames, &error)) << error;
        return frames;
    };
}

auto Picture(const char* codec, const char* format, bool palettised) {
    return [=](const Scratch& dir, const std::string& file) {
        MediaFrame f = palettised ? FewColours(kW, kH, 60, 1) : ColourFrame(kW, kH, 0);
        std::string error;
        EXPECT_TRUE(WritePicture(dir / file, codec, format, f, &error)) << error;
        return std::vector<MediaFrame>{f};
    };
}

auto Bmp(int bits) {
    return [=](const Scratch& dir, const std::string& file) {
        MediaFrame f = bits <= 8 ? FewColours(kW, kH, 1 << std::min(bits, 6), 4) : ColourFrame(kW, kH, 0);
        WriteBytes(dir / file, MakeBmp(f, bits));
        return std::vector<MediaFrame>{f};
    };
}

TEST(PictureFormats, EveryFormatOpensWithItsFramesAndColours) {
    const Case cases[] = {
        {"AVI (MPEG-4) with sound", "clip.avi", Video("avi", "mpeg4", "", 15, 22050), -6667, false, 24, true},
        {"MKV", "clip.mkv", Video("matroska", "mpeg4", "", 25), -4000, false, 24},
        {"MP4 (H.264)", "clip.mp4", Video("mp4", "libx264", "yuv444p", 10), -10000, false, 14},
        {"MOV (motion JPEG)", "clip.mov", Video("mov", "mjpeg", "yuvj444p", 15), -6667, false, 14},
        {"WebM (VP8)", "clip.webm", Video("webm", "libvpx", "", 15), -6667, false, 24},
        {"animated GIF",
         "anim.gif",
         [](const Scratch& dir, const std::string& file) {
             MediaSpec spec;
             spec.container = "gif";
             spec.codec = "gif";
             spec.pixel_format = "pal8";
             spec.fps_num = 10;
             std::vector<MediaFrame> frames = IndexedFrames(5, 50);
             std::string error;
             EXPECT_TRUE(WriteMedia(dir / file, spec, frames, &error)) << error;
             return frames;
         },
         -10000, false, 0},
        {"FLC",
         "anim.flc",
         [](const Scratch& dir, const std::string& file) {
             std::vector<MediaFrame> frames = IndexedFrames(5, 256);
             EXPECT_TRUE(WriteFlc(dir / file, frames, 50));
             return frames;
         },
         -5000, true, 0},
        {"PNG, palettised", "pal.png", Picture("png", "pal8", true), -6667, true, 0},
        {"PNG, truecolour", "rgb.png", Picture("png", "rgb24", false), -6667, false, 8},
        {"JPEG", "photo.jpg", Picture("mjpeg", "yuvj444p", false), -6667, false, 10},
        {"TIFF, palettised", "pal.tif", Picture("tiff", "pal8", true), -6667, true, 0},
        {"TIFF, truecolour", "rgb.tif", Picture("tiff", "rgb24", false), -6667, false, 8},
        {"TGA, colour-mapped, run-length", "pal.tga", Picture("targa", "pal8", true), -6667, true, 0},
        {"TGA, truecolour, run-length", "rgb.tga", Picture("targa", "bgr24", false), -6667, false, 8},
        {"PCX", "pal.pcx", Picture("pcx", "pal8", true), -6667, true, 0},
        {"BMP, 1-bit", "one.bmp", Bmp(1), -6667, true, 0},
        {"BMP, 4-bit", "four.bmp", Bmp(4), -6667, true, 0},
        {"BMP, 8-bit", "eight.bmp", Bmp(8), -6667, true, 0},
        {"BMP, 24-bit", "deep.bmp", Bmp(24), -6667, false, 8},
        {"BMP, 32-bit", "deeper.bmp", Bmp(32), -6667, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        const std::vector<MediaFrame> in = c.write(dir, c.file);
        GFILE* g = Open(dir / c.file);
        ASSERT_NE(g, nullptr) << (Messages().empty() ? "" : Messages()[0]);
        EXPECT_EQ(g->frame_count, int(in.size()));
        EXPECT_EQ(g->width, 40);
        EXPECT_EQ(g->picture_width, kW);
        EXPECT_EQ(g->height, kH);
        EXPECT_EQ(g->frame_rate, c.frame_rate);
        EXPECT_EQ(g->has_sound, c.sound ? 1 : 0);
        EXPECT_EQ(g->new_palettes, c.copied ? 0 : 1);
        const std::vector<Got> got = TakeAll(g);
        ASSERT_EQ(got.size(), in.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const double error = MeanError(got[i].Colours(), AsColours(in[i]));
            if (c.tolerance == 0)
                EXPECT_EQ(error, 0) << "frame " << i;
            else
                EXPECT_LT(error, c.tolerance) << "frame " << i;
            if (c.copied) {
                EXPECT_EQ(got[i].first_usable, 0);
                EXPECT_EQ(got[i].usable_count, 256);
                for (int y = 0; y < kH; ++y)
                    EXPECT_EQ(0, std::memcmp(&got[i].pixels[size_t(y) * 40], &in[i].indices[size_t(y) * kW], kW))
                        << "frame " << i << " row " << y;
            } else {
                // A made palette: the system colours at both ends, the picture's in between.
                EXPECT_EQ(got[i].first_usable, 10);
                EXPECT_EQ(got[i].usable_count, 236);
                EXPECT_EQ(got[i].palette[3 * 255], 255);
                EXPECT_EQ(got[i].palette[3 * 1], 128);
            }
            for (int y = 0; y < kH; ++y)
                EXPECT_EQ(got[i].pixels[size_t(y) * 40 + 39], got[i].pixels[size_t(y) * 40 + 37]) << "padding " << y;
        }
        GFileClose(g);
    }
}

// A list file: every line a file of its own kind with its own /S and /E.
TEST(PictureFormats, ListLinesMixFormatsAndRanges) {
    Scratch dir;
    const std::vector<MediaFrame> clip = Video("avi", "mpeg4", "", 15)(dir, "clip.avi");
    const std::vector<MediaFrame> still = Picture("png", "rgb24", false)(dir, "still.png");
    for (int i = 1; i <= 3; ++i)
        WriteBytes(dir / ("s" + std::to_string(i) + ".bmp"), MakeBmp(FewColours(kW, kH, 40, i), 8));
    WriteBytes(dir / "movie.lst", {});
    std::ofstream(dir / "movie.lst") << "clip.avi /S5\nstill.png\ns?.bmp*1-3 -s2 /E2\n";
    GFILE* g = Open(dir / "movie.lst");
    ASSERT_NE(g, nullptr) << (Messages().empty() ? "" : Messages()[0]);
    EXPECT_EQ(g->frame_count, 4);
    EXPECT_EQ(g->new_palettes, 1); // truecolour lines: one palette is made for everything
    EXPECT_EQ(g->frame_rate, -6667);
    const std::vector<Got> got = TakeAll(g);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_LT(MeanError(got[0].Colours(), clip[4]), 24);
    EXPECT_LT(MeanError(got[1].Colours(), clip[5]), 24);
    EXPECT_LT(MeanError(got[2].Colours(), still[0]), 8);
    EXPECT_LT(MeanError(got[3].Colours(), AsColours(FewColours(kW, kH, 40, 2))), 8);
    GFileClose(g);
}

} // namespace
