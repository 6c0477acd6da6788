/*
 * Tests the GFILE picture source: single BMP pictures, numbered series with '?' patterns and
 * ranges, list files, and FFmpeg-read media. Each source is opened through GFileCommandLine and
 * GFileOpen with an error callback. Frames are then pulled with GFileGet until it returns 0. The
 * tests check the padded dimensions, frame timing, palettes, and start/end ranges. They also cover
 * exactly one error message per bad input, the duplicate-output check, the removal of switches
 * from the command line, the shared corpus, file names that look like protocols or patterns, and
 * the stop hook that ends a reading silently.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compressor/velutil/bmp_reader.h"
#include "compressor/velutil/tests/av_clip_writer.h"
#include "compressor/velutil/tests/picture_fixture.h"
#include "compressor/velutil/velutil.h"
#include "tools/media/media_writer.h"

namespace {

namespace fs = std::filesystem;

// An 8-bit BMP whose pixel (x, y) is tag + x + 10 * y and whose palette entry i is
// (i, 255 - i, tag): rows and channels are told apart by value.
std::vector<uint8_t> make_bmp(int w, int h, int tag, bool top_down = false) {
    // Rows are padded to 4 bytes: a width of 5 gives a stride of 8.
    int stride = (w + 3) & ~3;
    // File header, info header, then 256 four-byte palette entries: pixels start at byte 1078.
    uint32_t offset = 14 + 40 + 256 * 4;
    uint32_t size = offset + uint32_t(stride * h);
    std::vector<uint8_t> b(size, 0);
    auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A negative height marks rows stored top row first.
    put32(22, uint32_t(top_down ? -h : h));
    put16(26, 1);
    put16(28, 8);
    // Palette entries are stored blue, green, red, then a zero byte.
    for (int i = 0; i < 256; ++i) {
        b[54 + i * 4 + 0] = uint8_t(tag);     // blue
        b[54 + i * 4 + 1] = uint8_t(255 - i); // green
        b[54 + i * 4 + 2] = uint8_t(i);       // red
    }
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store row y at h-1-y, so both layouts must decode to the same pixels;
        // values wrap mod 256.
        int row = top_down ? y : h - 1 - y;
        for (int x = 0; x < w; ++x)
            b[offset + size_t(row * stride + x)] = uint8_t(tag + x + 10 * y);
    }
    return b;
}

class GFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A per-process folder; remove_all first clears leftovers from an earlier run with the
        // same id.
        dir_ = fs::temp_directory_path() / ("velutil_gfile_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        messages_.clear();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::vector<uint8_t>& data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    void write_text(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
    }

    // A plain function with no context pointer, so the messages go to a static vector; only
    // GFILE_ERROR texts are kept.
    static int progress(const char* text, int kind) {
        if (kind == GFILE_ERROR) messages_.push_back(text);
        return 0;
    }
    // The switches are copied into a writable buffer because GFileCommandLine edits the line; a
    // parse failure fails the test.
    GFILE* open(const std::string& name, const char* switches = "") {
        char line[512];
        std::snprintf(line, sizeof line, "%s", switches);
        GFileOptions opts;
        EXPECT_TRUE(GFileCommandLine(line, &opts)) << switches;
        return GFileOpen(name.c_str(), &opts, "Analyzing", progress);
    }
    // The first pixel of each delivered frame: the tag of the picture it came from.
    static std::vector<int> tags(GFILE* g) {
        std::vector<int> out;
        GFileOptions opts;
        while (GFileGet(g, &opts, 0))
            out.push_back(g->pixels[0]);
        return out;
    }

    fs::path dir_;
    static std::vector<std::string> messages_;
};
std::vector<std::string> GFileTest::messages_;

TEST_F(GFileTest, SinglePictureKeepsRowsPaletteAndPadsToWholeBlocks) {
    write("up.bmp", make_bmp(5, 5, 100));
    write("down.bmp", make_bmp(5, 5, 100, true));
    for (const char* name : {"up.bmp", "down.bmp"}) {
        GFILE* g = open(path(name));
        ASSERT_NE(g, nullptr) << name;
        // Columns 5-7 repeat column 4, but rows 5-7 are zeros while height stays 5.
        EXPECT_EQ(g->width, 8); // columns 5-7 repeat column 4
        EXPECT_EQ(g->picture_width, 5);
        EXPECT_EQ(g->height, 5);
        EXPECT_EQ(g->frame_count, 1);
        EXPECT_EQ(g->first_frame, 0);
        // 100000 / 15 = 6666.7, which rounds to 6667.
        EXPECT_EQ(g->frame_rate, -6667); // 15 per second, in 1/100000 s
        EXPECT_EQ(g->tb_num, 1u);
        EXPECT_EQ(g->tb_den, 15u);
        // 5 x 5 real pixels, not the padded 8 x 5.
        EXPECT_EQ(g->total_size, 25u);
        EXPECT_EQ(g->has_sound, 0);
        EXPECT_EQ(g->new_palettes, 0);
        EXPECT_EQ(g->usable_count, 256);
        GFileOptions opts;
        ASSERT_EQ(GFileGet(g, &opts, 0), 1);
        EXPECT_EQ(g->pixels[0], 100);         // top-left
        // 100 + 2 + 10 x 1.
        EXPECT_EQ(g->pixels[1 * 8 + 2], 112); // row 1, column 2
        EXPECT_EQ(g->pixels[4 * 8 + 0], 140); // last real row
        for (int y = 0; y < 5; ++y)
            for (int x = 5; x < 8; ++x)
                EXPECT_EQ(g->pixels[y * 8 + x], 100 + 4 + 10 * y) << "padding column " << x << ", row " << y;
        for (int i = 5 * 8; i < 8 * 8; ++i)
            EXPECT_EQ(g->pixels[i], 0) << "padding row byte " << i;
        // The palette is kept in red, green, blue order: entry 7 is (7, 255 - 7, tag).
        EXPECT_EQ(g->palette[7 * 3 + 0], 7);   // red
        EXPECT_EQ(g->palette[7 * 3 + 1], 248); // green
        EXPECT_EQ(g->palette[7 * 3 + 2], 100); // blue
        EXPECT_EQ(GFileGet(g, &opts, 0), 0);
        // Reset rewinds the source, so the single frame is delivered again.
        GFileReset(g);
        EXPECT_EQ(GFileGet(g, &opts, 0), 1);
        GFileClose(g);
    }
}

TEST_F(GFileTest, SeriesRangesAndStartEnd) {
    for (int n = 1; n <= 12; ++n) {
        char name[32];
        // Names are Exam001.BMP..Exam012.BMP; each '?' in the spec stands for one digit of the
        // number.
        std::snprintf(name, sizeof name, "Exam%03d.BMP", n);
        write(name, make_bmp(4, 4, n));
    }
    struct Case {
        const char* spec;
        const char* switches;
        std::vector<int> frames;
        int first;
    } cases[] = {
        {"Exam???.BMP*1-12", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
        {"Exam???.BMP*3-5", "", {3, 4, 5}, 0},
        {"Exam???.BMP*7", "", {7}, 0},
        {"Exam???.BMP*1-12", "/S10", {10, 11, 12}, 9},
        {"Exam???.BMP*1-12", "/S2 /E3", {2, 3}, 1},
        {"Exam???.BMP*1-12", "-e2 /F25", {1, 2}, 0},
    };
    for (const auto& c : cases) {
        char sw[64];
        std::snprintf(sw, sizeof sw, "%s", c.switches);
        RemoveMinusSwitches(sw);
        GFILE* g = open(path(c.spec), sw);
        ASSERT_NE(g, nullptr) << c.spec << " " << c.switches;
        EXPECT_EQ(g->frame_count, int(c.frames.size()));
        EXPECT_EQ(g->first_frame, c.first);
        EXPECT_EQ(g->total_size, 16u * c.frames.size());
        EXPECT_EQ(tags(g), c.frames) << c.spec << " " << c.switches;
        GFileClose(g);
    }
    GFILE* g = open(path("Exam???.BMP*1-2"), "/F25");
    ASSERT_NE(g, nullptr);
    // 100000 / 25 = 4000.
    EXPECT_EQ(g->frame_rate, -4000);
    EXPECT_EQ(g->tb_den, 25u);
    GFileClose(g);
    g = open(path("Exam???.BMP*1-2"), "/F2.5");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame_rate, -40000);
    // 2.5 frames per second gives a time base of 10/25 second.
    EXPECT_EQ(g->tb_num, 10u);
    EXPECT_EQ(g->tb_den, 25u);
    GFileClose(g);
}

TEST_F(GFileTest, ListFilesWithPerLineStartEnd) {
    for (int n = 1; n <= 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "s%d.bmp", n);
        write(name, make_bmp(4, 2, n * 10));
    }
    fs::create_directories(dir_ / "sub dir");
    write("sub dir/x.bmp", make_bmp(4, 2, 99));
    // Relative names resolve against the list's folder; quotes allow blanks.
    write_text("movie.lst",
               "s?.bmp*1-5 /S2 /E3\r\n\n\"sub dir/x.bmp\"\ns?.bmp*1-5 -s5\n" + path("s1.bmp") + "\n");
    // The lines give frames 2-3 of s1..s5 (20, 30), a skipped blank line, the quoted picture (99),
    // frame 5 (50), and then s1 by absolute path (10).
    GFILE* g = open(path("movie.lst"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(tags(g), (std::vector<int>{20, 30, 99, 50, 10}));
    EXPECT_EQ(g->height, 2);
    int inputs = 0;
    while (GFileInputName(g, inputs))
        ++inputs;
    EXPECT_EQ(inputs, 6); // the list and the five different pictures (s1 once more)
    EXPECT_STREQ(GFileInputName(g, 0), path("movie.lst").c_str());
    GFileClose(g);

    g = open(path("movie.lst"), "/S2 /E3"); // whole-source range over the list's frames
    ASSERT_NE(g, nullptr);
    // The list's own frames are 20, 30, 99, 50 and 10; /S2 /E3 keeps the second and third.
    EXPECT_EQ(tags(g), (std::vector<int>{30, 99}));
    GFileClose(g);
}

TEST_F(GFileTest, BadInputsFailWithAClearMessage) {
    write("a.bmp", make_bmp(4, 4, 1));
    write("b.bmp", make_bmp(8, 4, 2));
    std::vector<uint8_t> truncated = make_bmp(4, 4, 3);
    // A 4-wide row has no padding, so dropping 3 bytes cuts into the last row's pixels.
    truncated.resize(truncated.size() - 3);
    write("trunc.bmp", truncated);
    std::vector<uint8_t> deep = make_bmp(4, 4, 3);
    // Byte 28 is the bit-count field.
    deep[28] = 24;
    write("deep.bmp", deep);
    write("text.bmp", {'h', 'e', 'l', 'l', 'o'});
    write_text("mixed.lst", "a.bmp\nb.bmp\n");
    write_text("empty.lst", "\n\n");
    write_text("nested.lst", "mixed.lst\n");
    write_text("gap.lst", "a.bmp\nnone???.bmp*1-3 /S2\n");
    write_text("movie.avi", "not a movie");
    // Media files cut to two thirds of their length.
    auto write_cut = [&](const std::string& name, auto make) {
        std::string error;
        ASSERT_TRUE(make(path(name), &error)) << error;
        std::vector<uint8_t> bytes = picture_test::ReadBytes(path(name));
        bytes.resize(bytes.size() * 2 / 3);
        write(name, bytes);
    };
    std::vector<test_media::MediaFrame> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(test_media::ColourFrame(32, 24, i));
    write_cut("cut.avi", [&](const std::string& n, std::string* e) {
        return test_media::WriteMedia(n, test_media::Spec("avi", "mpeg4"), frames, e);
    });
    write_cut("cut.gif", [&](const std::string& n, std::string* e) {
        std::vector<test_media::MediaFrame> indexed;
        for (int i = 0; i < 6; ++i)
            indexed.push_back(test_media::IndexedFrame(32, 24, i));
        return test_media::WriteMedia(n, test_media::Spec("gif", "gif", "pal8"), indexed, e);
    });
    write_cut("cut.png", [&](const std::string& n, std::string* e) {
        return test_media::WritePicture(n, "png", "rgb24", frames[0], e);
    });
    write_cut("cut.jpg", [&](const std::string& n, std::string* e) {
        return test_media::WritePicture(n, "mjpeg", "yuvj420p", frames[0], e);
    });
    struct Case {
        const char* name;
        const char* switches;
        const char* says;
    } cases[] = {
        {"mixed.lst", "", "all pictures must have the same size"},
        {"trunc.bmp", "", "truncated"},
        {"deep.bmp", "", "cannot be decoded"}, // a 24-bit header over 8-bit data
        {"text.bmp", "", "damaged"},
        {"missing.bmp", "", "missing.bmp"},
        {"empty.lst", "", "names no pictures"},
        {"nested.lst", "", "list files"},
        {"a???.bmp*5-2", "", "range"},
        {"a.bmp*1-2", "", "'?'"},
        {"a.bmp", "/S3", "past the last frame"},
        {"gap.lst", "", "none001.bmp: cannot open the file"},
        {"movie.avi", "", "not a picture or video file"},
        {"cut.avi", "", "cut.avi: the avi file is damaged or truncated"},
        {"cut.gif", "", "cut.gif: the file ends after frame"},
        {"cut.png", "", "cut.png: the file is damaged or truncated"},
        {"cut.jpg", "", "cut.jpg: the picture is truncated"},
        {"a.bmp", "/&missing.png", "Error reading the palette picture missing.png"},
    };
    // Each bad input must give a null source and exactly one message containing the expected text;
    // GFileClose is also handed the null.
    for (const auto& c : cases) {
        messages_.clear();
        GFILE* g = open(path(c.name), c.switches);
        EXPECT_EQ(g, nullptr) << c.name;
        GFileClose(g);
        ASSERT_EQ(messages_.size(), 1u) << c.name;
        EXPECT_NE(messages_[0].find(c.says), std::string::npos) << c.name << ": " << messages_[0];
    }
}

TEST(BmpReader, EveryTruncatedPrefixFailsCleanly) {
    std::vector<uint8_t> full = make_bmp(5, 3, 9);
    // The last row may lack its padding (5 pixels in a 8-byte row); anything shorter fails.
    for (size_t n = 0; n < full.size() - 3; ++n) {
        BmpPicture pic;
        std::string why;
        EXPECT_FALSE(bmp_decode(full.data(), n, &pic, &why)) << n;
        EXPECT_FALSE(why.empty());
    }
    BmpPicture pic;
    std::string why;
    EXPECT_TRUE(bmp_decode(full.data(), full.size(), &pic, &why)) << why;
    // Bytes 18-21 set the width to 0x7FFFFFFF.
    full[18] = 0xFF, full[19] = 0xFF, full[20] = 0xFF, full[21] = 0x7F; // absurd width
    EXPECT_FALSE(bmp_decode(full.data(), full.size(), &pic, &why));
}

TEST_F(GFileTest, DuplicateCheckCoversEveryInput) {
    write("a.bmp", make_bmp(4, 4, 1));
    write_text("one.lst", "a.bmp\n");
    GFILE* g = open(path("one.lst"));
    ASSERT_NE(g, nullptr);
    // 1 when the output names none of the inputs; 0 when it does, and the list file counts too,
    // even through a "/./" spelling of its path.
    EXPECT_EQ(CheckForDup(g, path("out.qvr").c_str()), 1);
    EXPECT_EQ(CheckForDup(g, path("a.bmp").c_str()), 0);
    EXPECT_EQ(CheckForDup(g, (dir_.string() + "/./one.lst").c_str()), 0);
    GFileClose(g);
}

TEST_F(GFileTest, PictureSwitchesAreTakenOffTheLine) {
    char line[512] = "in out /S1 /E9 /F2.5 /A10 /Q200 /I16 /U5 /$4 /T1 /D2 /Z2 /~1 /:50 /;9 /{8 /}3 /[90 "
                     "/]1.2 /(320 /)240 /X1 /Y2 /W3 /H4 /&pal.bmp";
    GFileOptions opts;
    ASSERT_TRUE(GFileCommandLine(line, &opts));
    // Every picture switch is removed, leaving only the names.
    EXPECT_STREQ(Trim(line), "in out");
    EXPECT_EQ(opts.mode, 2u);
    EXPECT_EQ(opts.get_word, 1u);
    EXPECT_EQ(opts.end, 9);
    EXPECT_EQ(opts.gamma_num, 12);
    EXPECT_EQ(opts.sub_h, 4);
    EXPECT_STREQ(opts.palette_file, "pal.bmp");
    // A frame rate of 0 is rejected.
    char bad[64] = "in out /F0";
    EXPECT_FALSE(GFileCommandLine(bad, &opts));
    char sound[64] = "in out /L-1 /R22050 /B8 /C1";
    CSFileOptions so;
    ASSERT_TRUE(CSFileCommandline(sound, &so));
    EXPECT_EQ(so.level, -1);
    EXPECT_EQ(so.rate, 22050);
    EXPECT_STREQ(Trim(sound), "in out");
}

} // namespace

namespace {

// The palettised clips of the shared corpus: series of 8-bit BMP pictures whose palettes are
// copied as they are.
TEST(GFileCorpus, PalettisedClipsOpenWholeWithTheirPalettes) {
    const std::string video = std::string(TOOLSET_SHARED_DIR) + "/corpus/video/";
    if (!fs::exists(video)) GTEST_SKIP() << "no shared corpus";
    const struct {
        const char* series;
        int frames;
    } clips[] = {{"game_jump_320x240/f???.bmp*1-135", 135}, {"photo_pan_320x240/f???.bmp*1-150", 150}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.series);
        // /S100 starts at the 100th picture, so 135 pictures leave 36 frames and first_frame is
        // 99.
        GFILE* g = picture_test::Open(video + c.series, "/S100");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->frame_count, c.frames - 99);
        EXPECT_EQ(g->first_frame, 99);
        EXPECT_EQ(g->width, 320);
        EXPECT_EQ(g->height, 240);
        EXPECT_EQ(g->new_palettes, 0);
        GFileOptions opts;
        ASSERT_EQ(GFileGet(g, &opts, 0), 1);
        EXPECT_EQ(g->first_usable, 0);
        EXPECT_EQ(g->usable_count, 256);
        BmpPicture pic;
        std::string why;
        // Folder part of the series plus f100.bmp: the picture that should arrive first.
        const std::string first = video + std::string(c.series).substr(0, std::string(c.series).find('/')) + "/f100.bmp";
        ASSERT_TRUE(bmp_load(first.c_str(), &pic, &why)) << why;
        // 768 bytes = 256 entries x 3, compared with the picture loaded directly.
        EXPECT_EQ(0, std::memcmp(g->palette, pic.palette, 768));
        EXPECT_EQ(0, std::memcmp(g->pixels, pic.pixels.data(), pic.pixels.size()));
        GFileClose(g);
    }
}

} // namespace

namespace {

// A name is a file's name: FFmpeg reads no protocol or numbered pattern into it (list files
// name inputs too).
TEST(GFileNames, NamesAreFilesNotProtocolsOrPatterns) {
    picture_test::Scratch dir;
    std::string error;
    const test_media::MediaFrame frame = test_media::ColourFrame(16, 8, 0);
    // TGA pictures go through FFmpeg's numbered-picture reader, which would take "%03d" as
    // a pattern.
    for (const char* name : {"frame%03d.tga", "concat:x.png", "file:y.png"}) {
        SCOPED_TRACE(name);
        const bool tga = std::string(name).find(".tga") != std::string::npos;
        ASSERT_TRUE(test_media::WritePicture(dir / name, tga ? "targa" : "png", tga ? "bgr24" : "rgb24", frame, &error))
            << error;
        GFILE* g = picture_test::Open(dir / name);
        ASSERT_NE(g, nullptr) << (picture_test::Messages().empty() ? "" : picture_test::Messages()[0]);
        EXPECT_EQ(g->frame_count, 1);
        GFileClose(g);
    }
}

// A stop asked for through the stop check (a cancel) ends the reading of a source at once,
// also in the middle of reading a file, and is no fault of the input: nothing is reported.
std::atomic<int> g_checks{0};
// The number of stop checks answered 0 before the hook starts answering 1.
int g_stop_after = 0;

TEST_F(GFileTest, StopCheckEndsTheReadingWithoutAMessage) {
    av_test::ClipSpec clip;
    clip.width = 160;
    clip.height = 120;
    clip.frames = 30;
    ASSERT_TRUE(av_test::WriteClip(path("clip.avi"), clip));
    // Counts every call; once the count passes g_stop_after, each call asks for a stop. With after
    // = 0 the first check stops; with after = 3, the fourth.
    GFileSetStopCheck([]() -> int { return ++g_checks > g_stop_after ? 1 : 0; });
    for (int after : {0, 3}) {
        SCOPED_TRACE(after);
        g_checks = 0;
        g_stop_after = after;
        messages_.clear();
        EXPECT_EQ(open(path("clip.avi")), nullptr);
        // A stop must report nothing, unlike a damaged input.
        EXPECT_TRUE(messages_.empty()) << messages_[0];
        EXPECT_GT(g_checks.load(), after) << "the reading asks while it reads";
    }
    // Large enough that the hook never asks for a stop during this reading.
    g_stop_after = 1 << 30;
    GFILE* g = open(path("clip.avi"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->frame_count, 30);
    GFileClose(g);
    // Clears the hook so later tests in the process read without it.
    GFileSetStopCheck(nullptr);
}

} // namespace
