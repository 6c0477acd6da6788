// Each picture switch on a small input: what it does to the frames, the palettes and the
// usable range (the table in compressor/README.md), against the same input without it.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

#include "compressor/velutil/tests/picture_fixture.h"

namespace {

using namespace picture_test;
using test_media::ColourFrame;
using test_media::MediaSpec;

// Holds copies of the source's header fields and all its frames, so checks can still use them
// after the GFILE is closed.
struct Result {
    int width = 0, picture_width = 0, height = 0, frame_count = 0, first_frame = 0, new_palettes = 0;
    int32_t frame_rate = 0;
    std::vector<Got> frames;
};

// Opens the file with the switches, copies the header fields, takes every frame and closes the
// source. If the open fails, it records a test failure and returns a Result with zero fields and
// no frames; the main loop's check for no frames then stops that case.
Result RunSource(const std::string& file, const std::string& switches, int halftone = 0) {
    Result r;
    GFILE* g = Open(file, switches);
    EXPECT_NE(g, nullptr) << file << " " << switches << ": " << (Messages().empty() ? "" : Messages()[0]);
    if (!g) return r;
    r.width = g->width;
    r.picture_width = g->picture_width;
    r.height = g->height;
    r.frame_count = g->frame_count;
    r.first_frame = g->first_frame;
    r.new_palettes = g->new_palettes;
    r.frame_rate = g->frame_rate;
    // halftone is passed through to TakeAll unchanged; the main test gives 2 only for the "/T2"
    // case.
    r.frames = TakeAll(g, halftone);
    // Every frame counted in frame_count must come out of TakeAll, no more and no fewer.
    EXPECT_EQ(int(r.frames.size()), r.frame_count);
    // The fields and frames are copied above because the GFILE cannot be used after it is closed.
    GFileClose(g);
    return r;
}

// Picture inputs, written once.
struct Inputs {
    // All inputs are written into this folder. They stay as long as Inputs lives, including while
    // the cases run.
    Scratch dir;
    // colour and indexed are kept so the checks can compare results with exactly what was written.
    MediaFrame colour = ColourFrame(40, 32, 0);
    MediaFrame indexed = FewColours(40, 32, 40, 1);
    MediaFrame stripes; // even rows red, odd rows blue
    Inputs() {
        std::string error;
        EXPECT_TRUE(test_media::WritePicture(dir / "rgb.png", "png", "rgb24", colour, &error)) << error;
        WriteBytes(dir / "pal.bmp", MakeBmp(indexed, 8));
        // The palette of this 8 x 8, 200-colour picture is what the "/&" case expects. That case
        // builds the same FewColours(8, 8, 200, 7) again and so relies on FewColours giving the
        // same frame for the same arguments.
        MediaFrame palette_source = FewColours(8, 8, 200, 7);
        EXPECT_TRUE(test_media::WritePicture(dir / "pal.png", "png", "pal8", palette_source, &error)) << error;
        // ColourFrame supplies the size and buffers; every pixel is then overwritten.
        stripes = ColourFrame(40, 32, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 40; ++x) {
                uint8_t* p = &stripes.rgb[3 * size_t(y * 40 + x)];
                // Even rows are (220, 20, 0) and odd rows (0, 20, 220). One field alone is
                // therefore plainly red or plainly blue, and a blend of the two comes to about 110
                // in both red and blue.
                p[0] = y % 2 ? 0 : 220;
                p[1] = 20;
                p[2] = y % 2 ? 220 : 0;
            }
        EXPECT_TRUE(test_media::WritePicture(dir / "stripes.png", "png", "rgb24", stripes, &error)) << error;
        // More colours than a palette holds, changing smoothly: halftoning shows.
        MediaFrame gradient = ColourFrame(40, 32, 0);
        // Red runs from 0 to 234 across the 40 columns, green from 0 to 248 down the 32 rows, and
        // blue from 97 to 167 along the diagonals. Nearly every one of the 1280 pixels differs,
        // far more than 256 palette entries.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 40; ++x) {
                uint8_t* p = &gradient.rgb[3 * size_t(y * 40 + x)];
                p[0] = uint8_t(x * 6);
                p[1] = uint8_t(y * 8);
                p[2] = uint8_t(128 + x - y);
            }
        EXPECT_TRUE(test_media::WritePicture(dir / "gradient.png", "png", "rgb24", gradient, &error)) << error;
        MediaSpec spec;
        spec.container = "avi";
        spec.codec = "mpeg4";
        spec.bit_rate = 4000000;
        std::vector<MediaFrame> clip, cuts;
        // Of these 12 frames, clip takes the first 6 before any change, so its frames 4 and 5 keep
        // their first colours. cuts takes all 12, with frames 4 to 7 recoloured in place. The new
        // red is written first and then used for the new blue. This gives scene cuts at frames 4
        // and 8, which is where the per-scene palette case expects its changes.
        for (int i = 0; i < 12; ++i) {
            MediaFrame f = ColourFrame(40, 32, 2 * i);
            if (i < 6) clip.push_back(f);
            // A second scene in other colours for frames 4 to 7.
            if (i >= 4 && i < 8)
                for (size_t k = 0; k < f.rgb.size(); k += 3)
                    f.rgb[k] = uint8_t(f.rgb[k + 2] / 3), f.rgb[k + 1] /= 4, f.rgb[k + 2] = uint8_t(255 - f.rgb[k] / 2);
            cuts.push_back(f);
        }
        EXPECT_TRUE(test_media::WriteMedia(dir / "clip.avi", spec, clip, &error)) << error;
        EXPECT_TRUE(test_media::WriteMedia(dir / "cuts.avi", spec, cuts, &error)) << error;
    }
};

// Mean of each colour component over a picture.
std::array<double, 3> MeanColour(const MediaFrame& f) {
    // The per-pixel sums are divided by the pixel count, which is rgb.size() / 3.
    std::array<double, 3> m{};
    for (size_t i = 0; i < f.rgb.size(); ++i)
        m[i % 3] += f.rgb[i];
    for (double& v : m)
        v /= double(f.rgb.size() / 3);
    return m;
}

// Sum of the colour steps between horizontal neighbours: lower is smoother.
double Roughness(const MediaFrame& f) {
    // The uint8_t components are promoted to int before subtracting, so the differences can go
    // negative and std::abs gives each step's size.
    double sum = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 1; x < f.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(f.rgb[3 * size_t(y * f.width + x) + size_t(c)] -
                                f.rgb[3 * size_t(y * f.width + x - 1) + size_t(c)]);
    return sum;
}

// Index changes between horizontal neighbours: a halftoned picture has many.
int Transitions(const Got& g) {
    // Only the picture_width columns of each row are counted, using a row stride of width, so the
    // padding columns never add changes.
    int n = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 1; x < g.picture_width; ++x)
            n += g.pixels[size_t(y * g.width + x)] != g.pixels[size_t(y * g.width + x - 1)];
    return n;
}

// The frame of `plain` whose colours are closest to f's (palettes may differ between runs).
int Nearest(const Got& f, const Result& plain) {
    // Returns -1 when plain has no frames. On a tie the earlier frame is kept, because only a
    // strictly smaller error replaces the best.
    int best = -1;
    double best_error = 1e18;
    for (size_t i = 0; i < plain.frames.size(); ++i) {
        const double e = MeanError(f.Colours(), plain.frames[i].Colours());
        if (e < best_error) best = int(i), best_error = e;
    }
    return best;
}

// Lists the frames whose palette differs from the frame before it. Frame 0 is always listed, so
// {0} means one palette for the whole run.
std::vector<int> PaletteChanges(const Result& r) {
    std::vector<int> at;
    for (size_t i = 0; i < r.frames.size(); ++i)
        if (i == 0 || r.frames[i].palette != r.frames[i - 1].palette) at.push_back(int(i));
    return at;
}

// The copied palette after a colour switch: every component through f.
std::function<void(const Result&, const Result&)> PaletteThrough(const MediaFrame& source,
                                                                  std::function<int(int)> f) {
    // Requires a copied palette (new_palettes 0) and all 768 components of frame 0 equal to f
    // applied to the source palette, clamped to 0..255. For example, contrast /{64 takes 200 to
    // (200 - 128) * 128 / 64 + 128 = 272, which is clamped to 255, and brightness /[50 takes 200
    // to 100.
    return [source, f](const Result& r, const Result&) {
        ASSERT_FALSE(r.frames.empty());
        EXPECT_EQ(r.new_palettes, 0);
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(r.frames[0].palette[size_t(i)], std::clamp(f(source.palette[size_t(i)]), 0, 255)) << i;
    };
}

TEST(PictureSwitches, EachSwitchDoesWhatTheTableSays) {
    Inputs in;
    const MediaFrame& colour = in.colour;
    struct Case {
        const char* name;
        const char* file;
        std::string switches;
        std::function<void(const Result& r, const Result& plain)> check;
        // The cases marked false change only the timing or which frames are kept, and their frames
        // may then equal the plain run's.
        bool differs = true; // the frames differ from those without the switches
    };
    const std::vector<Case> cases = {
        {"sub-frame", "rgb.png", "/X4 /Y2 /W20 /H10",
         [&](const Result& r, const Result&) {
             // /X4 /Y2 /W20 /H10 should give columns 4 to 23 of rows 2 to 11. The expected part is
             // copied from those rows of the written picture.
             EXPECT_EQ(r.picture_width, 20);
             EXPECT_EQ(r.height, 10);
             MediaFrame part;
             part.width = 20, part.height = 10;
             for (int y = 2; y < 12; ++y)
                 part.rgb.insert(part.rgb.end(), &colour.rgb[3 * size_t(y * 40 + 4)],
                                 &colour.rgb[3 * size_t(y * 40 + 24)]);
             EXPECT_LT(MeanError(r.frames[0].Colours(), part), 8);
         }},
        {"sub-frame from a corner to the edges", "rgb.png", "/X30 /Y20",
         [](const Result& r, const Result&) { EXPECT_EQ(r.picture_width, 10); EXPECT_EQ(r.height, 12); }},
        {"scale to a width keeps the aspect", "rgb.png", "/(20",
         [](const Result& r, const Result&) { EXPECT_EQ(r.picture_width, 20); EXPECT_EQ(r.height, 16); }},
        {"scale to a height keeps the aspect", "rgb.png", "/)8",
         [](const Result& r, const Result&) {
             // Scaling the 40 x 32 picture to a height of 8 keeps the aspect, so the picture is 40
             // * 8 / 32 = 10 wide. It is padded to a width of 12, in the same way that 38 columns
             // are padded to 40.
             EXPECT_EQ(r.picture_width, 10); EXPECT_EQ(r.width, 12); EXPECT_EQ(r.height, 8);
         }},
        {"scale to both", "rgb.png", "/(81 /)9",
         [&](const Result& r, const Result&) {
             // 81 x 9 does not keep the aspect, so only the mean colour is compared, to within 12
             // per component.
             EXPECT_EQ(r.picture_width, 81); EXPECT_EQ(r.height, 9);
             const auto a = MeanColour(r.frames[0].Colours()), b = MeanColour(colour);
             for (int c = 0; c < 3; ++c)
                 EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 12) << c;
         }},
        {"bi-linear scaling", "rgb.png", "/Z102 /(20",
         [&](const Result& r, const Result&) {
             // A second run with the default scaling is opened inside the check, and /Z102 must
             // give different pixels. The next case compares /Z202 with /Z102 in the same way.
             EXPECT_NE(r.frames[0].pixels, RunSource(in.dir / "rgb.png", "/(20").frames[0].pixels);
         }},
        {"box scaling", "rgb.png", "/Z202 /(20",
         [&](const Result& r, const Result&) {
             EXPECT_NE(r.frames[0].pixels, RunSource(in.dir / "rgb.png", "/Z102 /(20").frames[0].pixels);
         }},
        {"colour count", "rgb.png", "/Q8",
         [](const Result& r, const Result&) {
             const Got& f = r.frames[0];
             // With 8 colours, the range is centred in the 236 entries between the system colours:
             // 10 + (236 - 8) / 2 = 124. Every index must then lie in 124..131.
             EXPECT_EQ(f.first_usable, 10 + (236 - 8) / 2);
             EXPECT_EQ(f.usable_count, 8);
             for (int y = 0; y < f.height; ++y)
                 for (int x = 0; x < f.width; ++x) {
                     const int v = f.pixels[size_t(y * f.width + x)];
                     ASSERT_TRUE(v >= f.first_usable && v < f.first_usable + 8) << v;
                 }
             // Entry 100 lies below 124 and outside both runs of system colours.
             EXPECT_EQ(f.palette[3 * 100], 0); // outside the range and the system colours: black
         }},
        {"start index", "rgb.png", "/I30 /Q20",
         [](const Result& r, const Result&) {
             // Here the range starts at the asked index, 30. With /I240 /Q20, the range would end
             // at 260, so it is moved to end at 246, the first entry after the free ones: 246 - 20
             // = 226.
             EXPECT_EQ(r.frames[0].first_usable, 30); EXPECT_EQ(r.frames[0].usable_count, 20);
         }},
        {"start index moved inside the free entries", "rgb.png", "/I240 /Q20",
         [](const Result& r, const Result&) { EXPECT_EQ(r.frames[0].first_usable, 246 - 20); }},
        {"rotation entries", "rgb.png", "/$36",
         [](const Result& r, const Result&) {
             // /$36 takes 36 of the 236 free entries, half on each side: 10 + 18 = 28 first, and
             // 236 - 36 = 200 usable.
             EXPECT_EQ(r.frames[0].first_usable, 28); EXPECT_EQ(r.frames[0].usable_count, 200);
         }},
        {"no system colours", "rgb.png", "/D2",
         [](const Result& r, const Result&) {
             // /D2 leaves no system colours, so all 256 entries are usable.
             EXPECT_EQ(r.frames[0].first_usable, 0); EXPECT_EQ(r.frames[0].usable_count, 256);
         }},
        {"system colours in a copied palette", "pal.bmp", "/D1",
         [&](const Result& r, const Result&) {
             // Asking for system colours forces a made palette even for a palettised input. Its 40
             // colours fit in the 236 free entries, so the colours stay exact.
             EXPECT_EQ(r.new_palettes, 1);
             EXPECT_EQ(r.frames[0].first_usable, 10); EXPECT_EQ(r.frames[0].usable_count, 236);
             EXPECT_EQ(r.frames[0].palette[3 * 1], 128);   // dark red
             EXPECT_EQ(r.frames[0].palette[3 * 255], 255); // white
             EXPECT_EQ(MeanError(r.frames[0].Colours(), AsColours(in.indexed)), 0); // 40 colours fit
         }},
        {"a new palette for a palettised input", "pal.bmp", "/Z2",
         [&](const Result& r, const Result&) {
             EXPECT_EQ(r.new_palettes, 1);
             EXPECT_EQ(MeanError(r.frames[0].Colours(), AsColours(in.indexed)), 0);
         }},
        {"no halftone", "gradient.png", "/T2",
         [](const Result& r, const Result& plain) {
             // Because TakeAll gets halftone 2 for this case, the gradient must have fewer index
             // changes than the plain run. The denoising case that follows has an empty check, so
             // only the check that its frames differ from the plain run tests it.
             EXPECT_LT(Transitions(r.frames[0]), Transitions(plain.frames[0]));
         }},
        {"denoising", "clip.avi", "/~1", [](const Result&, const Result&) {}},
        {"smoothing", "rgb.png", "/:100",
         [](const Result& r, const Result& plain) {
             // Smoothing must cut the sum of neighbour steps to under 80% of the plain run's.
             EXPECT_LT(Roughness(r.frames[0].Colours()), 0.8 * Roughness(plain.frames[0].Colours()));
         }},
        {"even field", "stripes.png", "/;1",
         [](const Result& r, const Result&) {
             const auto m = MeanColour(r.frames[0].Colours());
             // The even field keeps the red rows: red stays near 220 and blue near 0.
             EXPECT_GT(m[0], 180); EXPECT_LT(m[2], 40); // red, from the even rows
         }},
        {"odd field", "stripes.png", "/;2",
         [](const Result& r, const Result&) {
             const auto m = MeanColour(r.frames[0].Colours());
             EXPECT_LT(m[0], 40); EXPECT_GT(m[2], 180);
         }},
        {"blended fields", "stripes.png", "/;9",
         [](const Result& r, const Result&) {
             const auto m = MeanColour(r.frames[0].Colours());
             // The blended fields average the two kinds of row: (220 + 0) / 2 = 110 for both red
             // and blue.
             EXPECT_NEAR(m[0], 110, 30); EXPECT_NEAR(m[2], 110, 30);
             EXPECT_LT(Roughness(r.frames[0].Colours()), 1e5);
         }},
        {"contrast on a copied palette", "pal.bmp", "/{64",
         PaletteThrough(in.indexed, [](int v) { return (v - 128) * 128 / 64 + 128; })},
        {"clamp to black on a copied palette", "pal.bmp", "/}100",
         PaletteThrough(in.indexed, [](int v) { return v <= 100 ? 0 : v; })},
        {"brightness on a copied palette", "pal.bmp", "/[50",
         PaletteThrough(in.indexed, [](int v) { return v * 50 / 100; })},
        {"gamma on a copied palette", "pal.bmp", "/]2.0",
         PaletteThrough(in.indexed, [](int v) { return int(255 * std::pow(v / 255.0, 2.0)); })},
        {"brightness on colours", "rgb.png", "/[50",
         [&](const Result& r, const Result&) {
             const auto a = MeanColour(r.frames[0].Colours()), b = MeanColour(colour);
             for (int c = 0; c < 3; ++c)
                 EXPECT_NEAR(a[size_t(c)], b[size_t(c)] / 2, 6) << c;
         }},
        {"frames added for a higher rate", "clip.avi", "/A30",
         [](const Result& r, const Result&) { EXPECT_EQ(r.frame_count, 12); EXPECT_EQ(r.frame_rate, -3333); }},
        {"frames dropped for a lower rate", "clip.avi", "/A5",
         [](const Result& r, const Result& plain) {
             // The clip has 6 frames at 15 per second. /A5 at 5 per second leaves 2 frames, each
             // lasting 20000 hundred-thousandths of a second. /A30 likewise doubles the count to
             // 12 at -3333.
             EXPECT_EQ(r.frame_count, 2); EXPECT_EQ(r.frame_rate, -20000);
             // The rate filter puts each input frame on its nearest output time and shows the
             // latest one there: frames 2, 3 and 4 (2/15 to 4/15 s) fall on 1/5 s.
             EXPECT_EQ(Nearest(r.frames[1], plain), 4);
         },
         false},
        {"forced rate", "clip.avi", "/F25",
         [](const Result& r, const Result& plain) {
             // /F25 only relabels the timing: the same 6 frames at -4000. Under /F30 the 6 frames
             // last 0.2 s, and /A15 then keeps 3 of them at -6667.
             EXPECT_EQ(r.frame_count, 6); EXPECT_EQ(r.frame_rate, -4000);
             EXPECT_EQ(r.frames[5].pixels, plain.frames[5].pixels);
         },
         false},
        {"forced, then adjusted", "clip.avi", "/F30 /A15",
         [](const Result& r, const Result&) { EXPECT_EQ(r.frame_count, 3); EXPECT_EQ(r.frame_rate, -6667); }, false},
        {"start and end", "clip.avi", "/S2 /E4",
         [](const Result& r, const Result& plain) {
             // /S2 /E4 keeps frames 2 to 4, counted from 1. So the output has 3 frames, and the
             // first matches plain frame index 1, which first_frame also reports.
             EXPECT_EQ(r.frame_count, 3); EXPECT_EQ(r.first_frame, 1);
             EXPECT_EQ(Nearest(r.frames[0], plain), 1);
             EXPECT_EQ(Nearest(r.frames[2], plain), 3);
         },
         false},
        {"palette from a palettised picture", "rgb.png", "/&" + (in.dir / "pal.png"),
         [&](const Result& r, const Result&) {
             // A palettised picture's palette is copied exactly, with all 256 entries usable.
             const MediaFrame p = FewColours(8, 8, 200, 7);
             EXPECT_EQ(r.frames[0].palette, p.palette);
             EXPECT_EQ(r.frames[0].first_usable, 0); EXPECT_EQ(r.frames[0].usable_count, 256);
         }},
        {"palette from a truecolour picture", "clip.avi", "/&" + (in.dir / "rgb.png"),
         [](const Result& r, const Result&) {
             // A truecolour picture gives a made palette, with system colours from index 10, and
             // the same palette for every frame. On cuts.avi, /Z3 changes the palette at the cuts
             // (frames 0, 4 and 8). /U6 allows a change only every 6 frames (0 and 6), and /Z2
             // keeps one palette.
             EXPECT_EQ(r.new_palettes, 1); EXPECT_EQ(r.frames[0].first_usable, 10);
             for (const Got& f : r.frames)
                 EXPECT_EQ(f.palette, r.frames[0].palette);
         }},
        {"palettes per scene", "cuts.avi", "/Z3",
         [](const Result& r, const Result&) { EXPECT_EQ(PaletteChanges(r), (std::vector<int>{0, 4, 8})); }},
        {"palettes per scene, at most every 6 frames", "cuts.avi", "/Z3 /U6",
         [](const Result& r, const Result&) { EXPECT_EQ(PaletteChanges(r), (std::vector<int>{0, 6})); }},
        {"one palette for all scenes", "cuts.avi", "/Z2",
         [](const Result& r, const Result&) { EXPECT_EQ(PaletteChanges(r), (std::vector<int>{0})); }, false},
    };
    // Each input is run once without switches as the baseline. The map is keyed by the same file
    // names as Case::file.
    std::map<std::string, Result> plain;
    for (const char* file : {"rgb.png", "pal.bmp", "clip.avi", "stripes.png", "cuts.avi", "gradient.png"})
        plain[file] = RunSource(in.dir / file, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.switches);
        // halftone 2 is passed only when the switch text is exactly "/T2".
        const Result r = RunSource(in.dir / c.file, c.switches, c.switches == "/T2" ? 2 : 0);
        ASSERT_FALSE(r.frames.empty());
        c.check(r, plain[c.file]);
        if (c.differs) {
            // The run counts as unchanged only if the frame counts match and every frame's pixels
            // and palette equal the plain run's.
            bool same = r.frames.size() == plain[c.file].frames.size();
            for (size_t i = 0; same && i < r.frames.size(); ++i)
                same = r.frames[i].pixels == plain[c.file].frames[i].pixels &&
                       r.frames[i].palette == plain[c.file].frames[i].palette;
            EXPECT_FALSE(same) << "the switch changed nothing";
        }
    }
}

TEST(PictureSwitches, OutOfRangeValuesAreRefused) {
    // Each value lies just outside its switch's accepted range, or is a value the switch does not
    // take.
    for (const char* bad : {"/Z4", "/Z301", "/T3", "/Q0", "/Q257", "/I256", "/$256", "/D3", "/~2", "/:101", "/;3",
                            "/{128", "/}256", "/[1001", "/]0", "/]11", "/(0", "/)16385", "/Y-5", "/W0"}) {
        char line[64];
        // The switches follow an input and an output name, as they would on a command line.
        std::snprintf(line, sizeof line, "in out %s", bad);
        GFileOptions opts;
        EXPECT_FALSE(GFileCommandLine(line, &opts)) << bad;
    }
}

TEST(PictureSwitches, SubFrameOutsideThePictureIsReported) {
    Inputs in;
    // 30 + 20 = 50 columns do not fit in the 40-wide picture, so the open fails with exactly one
    // message that names the picture's size.
    EXPECT_EQ(Open(in.dir / "rgb.png", "/X30 /W20"), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("does not lie inside the 40 x 32 picture"), std::string::npos) << Messages()[0];
}

} // namespace
