// The measured rate plan (/+): the exact file whenever it fits the request, files that land on
// the request below that, and the peak over any second of frames. The default plan's files are
// held byte for byte by output_hashes_test.
#include "compressor/measured_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <iterator>
#include <string>

#include "compressor/command_line.h"
#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/format/quaver_decoder.h"
#include "compressor/tests/quaver_fixture.h"
#include "compressor/tests/work_with_sound.h"
#include "compressor/velutil/bmp_reader.h"
#include "compressor/velutil/tests/av_clip_writer.h"

#define MAKE_TEST_CLIPS_NO_MAIN
#include "tools/make_test_clips.cpp"

namespace {

using quaver_test::ScratchDir;

constexpr int kFrames = 30;
constexpr double kDuration = kFrames * 6667 / 100000.0; // a BMP series runs at 15 frames per second

std::vector<uint8_t> Compress(const ScratchDir& dir, const std::string& series, const std::string& switches) {
    ResetWorkState();
    const std::string out = dir / "out.qvr";
    const std::string line = "\"" + series + "\" \"" + out + "\" /O " + switches;
    const int result = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, CompressWork, ButtonPressed);
    ResetWorkState();
    EXPECT_EQ(result, 0) << switches;
    std::ifstream in(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeClip(const ScratchDir& dir, const char* kind) {
    std::string error;
    const std::string series = test_clips::WriteTestClip(kind, 96, 64, kFrames, dir.path.string(), &error);
    EXPECT_FALSE(series.empty()) << error;
    return series;
}

// Decoded pixels that do not show the source's colour (in the file's 6 bits).
int WrongPixels(const ScratchDir& dir, const std::vector<uint8_t>& file) {
    quaver::QuaverDecoder d;
    std::string error;
    if (!quaver::QuaverOpen(d, file, error)) return -1;
    int wrong = 0;
    for (int f = 1; f <= kFrames; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", f);
        BmpPicture source;
        if (!quaver::QuaverDecodeNext(d, error) || !bmp_load((dir / name).c_str(), &source, &error)) return -1;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                const uint8_t s = source.pixels[size_t(y) * source.width + x];
                const uint8_t q = d.picture[size_t(y) * d.header.width + x];
                for (int k = 0; k < 3; ++k)
                    wrong += (source.palette[3 * s + k] >> 2) != d.palette[3 * q + k];
            }
    }
    return wrong;
}

uint32_t FrameBytes(const std::vector<uint8_t>& file, int i) {
    const size_t at = quaver::kHeaderSize + 4 * size_t(i);
    const uint32_t v = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                       uint32_t(file[at + 3]) << 24;
    return v & ~1u;
}

TEST(MeasuredPlanTest, SwitchIsReadAndOffByDefault) {
    for (const auto& [line, expected] : {std::pair{"in.bmp out.qvr /+", true}, std::pair{"in.bmp out.qvr -+", true},
                                         std::pair{"in.bmp out.qvr /N8000", false}}) {
        Switches sw;
        std::string input, output;
        ASSERT_TRUE(ReadCommandLine(line, &sw, &input, &output)) << line;
        EXPECT_EQ(sw.measured_plan, expected) << line;
        EXPECT_EQ(output, "out.qvr");
    }
}

// Asked for more than the exact file needs, /+ writes the exact file, the same bytes whatever the
// request above it, and no larger than the default plan's exact file.
TEST(MeasuredPlanTest, ExactFileWhenItFits) {
    ScratchDir dir;
    const std::string series = MakeClip(dir, "pan");
    const std::vector<uint8_t> exact = Compress(dir, series, "/+ /N4000000");
    ASSERT_FALSE(exact.empty());
    EXPECT_EQ(WrongPixels(dir, exact), 0);
    EXPECT_LE(exact.size(), Compress(dir, series, "/N4000000").size());

    const int just_above = int(std::ceil(double(exact.size()) * 1.04 / kDuration));
    EXPECT_EQ(Compress(dir, series, "/+ /N" + std::to_string(just_above)), exact);
}

// Between the smallest file and the exact one, the file lands within 5% of the request.
TEST(MeasuredPlanTest, RateLadderLandsOnTheRequest) {
    ScratchDir dir;
    const std::string series = MakeClip(dir, "pan");
    const double exact = double(Compress(dir, series, "/+ /N4000000").size());
    for (double share : {0.15, 0.3, 0.5, 0.75, 0.9}) {
        const int rate = int(exact * share / kDuration);
        const std::vector<uint8_t> file = Compress(dir, series, "/+ /N" + std::to_string(rate));
        const double wanted = rate * kDuration;
        EXPECT_NEAR(double(file.size()) / wanted, 1.0, 0.05) << "/N" << rate;
        EXPECT_GT(WrongPixels(dir, file), 0) << "/N" << rate;
    }
}

// A source that makes its own palettes records them in the first run and replays them after:
// an exact trial that stops early must still leave every frame's palette for the later runs.
TEST(MeasuredPlanTest, MadePalettesReplayAfterAnEarlyStop) {
    ScratchDir dir;
    const std::string series = MakeClip(dir, "pan");
    for (const char* ring : {"", " /G"}) {
        const std::vector<uint8_t> file = Compress(dir, series, std::string("/+ /Z3 /Q64 /N3000") + ring);
        ASSERT_FALSE(file.empty()) << ring;
        EXPECT_GE(WrongPixels(dir, file), 0) << ring; // every frame decodes
    }
}

// No second of frames holds more than the peak's bytes, though the first frame needs far more
// than its own share: /M1.0 holds every second to the overall rate.
TEST(MeasuredPlanTest, PeakHoldsOverEverySecond) {
    ScratchDir dir;
    const std::string series = MakeClip(dir, "sprites");
    for (const char* peak : {"/M1.0", "/M2.0"}) {
        const int rate = 2400;
        const std::vector<uint8_t> file = Compress(dir, series, std::string("/+ /N") + std::to_string(rate) + " " + peak);
        ASSERT_FALSE(file.empty());
        const double per_frame = std::floor(rate * (peak[2] == '1' ? 1.0 : 2.0) * 6667 / 100000);
        const int span = 14; // whole frames of 6667 / 100000 s in one second
        for (int first = 0; first + span <= kFrames; ++first) {
            uint32_t bytes = 0;
            for (int i = first; i < first + span; ++i)
                bytes += FrameBytes(file, i);
            EXPECT_LE(bytes, per_frame * span) << peak << ", frames from " << first;
        }
    }
}

// The sound source runs once, in the first of the plan's runs over the frames; the later runs
// write its chunks again. Every frame carries the same sound as under the default plan.
TEST(MeasuredPlanTest, SoundChunksSurviveTheFurtherRuns) {
    ScratchDir dir;
    for (int i = 1; i <= 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        quaver_test::WriteBmp8(dir / name, 32, 32, i * 7);
    }
    av_test::ClipSpec clip;
    clip.frames = 45;
    clip.channels = 1;
    clip.bits = 16;
    clip.pcm = av_test::MakeTone(3 * 22050, 16, 1, 22050);
    quaver_test::SoundFileForWork() = dir / "sound.avi";
    ASSERT_TRUE(av_test::WriteClip(quaver_test::SoundFileForWork(), clip));
    const auto sound_of = [&](const std::string& switches, size_t* bytes) {
        ResetWorkState();
        const std::string line = "\"" + (dir / "f???.bmp*1-40") + "\" \"" + (dir / "out.qvr") + "\" /O " + switches;
        EXPECT_EQ(VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, quaver_test::WorkWithSound,
                                ButtonPressed),
                  kResultDone);
        ResetWorkState();
        std::ifstream in(dir / "out.qvr", std::ios::binary);
        const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        *bytes = file.size();
        quaver::QuaverDecoder d;
        std::string error;
        std::vector<std::vector<uint8_t>> chunks;
        EXPECT_TRUE(quaver::QuaverOpen(d, file, error)) << error;
        while (d.next_frame < d.frames.size() && quaver::QuaverDecodeNext(d, error))
            chunks.push_back(d.sound);
        return chunks;
    };
    size_t exact = 0, plain = 0, lossy = 0;
    sound_of("/+ /N4000000", &exact);
    const int rate = int(double(exact) * 0.9 / (40 * 6667 / 100000.0)); // below the exact file
    const auto expected = sound_of("/N" + std::to_string(rate), &plain);
    const auto chunks = sound_of("/+ /N" + std::to_string(rate), &lossy);
    EXPECT_LT(lossy, exact);
    ASSERT_EQ(chunks.size(), 40u);
    EXPECT_EQ(chunks, expected);
}

// The file's size is worked out before it is written: the coder's prediction is what its tree
// description and codes then take, to the bit (seen here to the byte, after alignment). One
// coder for every spread, predicted twice each time: nothing of one count or prediction may
// stay behind for the next.
TEST(MeasuredPlanTest, HuffmanPredictionIsWhatIsWritten) {
    ScratchDir dir;
    HUFFCODER* c = HuffOpen(0);
    ASSERT_NE(c, nullptr);
    for (int spread : {5000, 1, 40}) {
        const std::string name = dir / "codes.bin";
        VELFILE* f = VELFileCreate(65536, name.c_str());
        ASSERT_NE(f, nullptr);
        HuffSetOutput(c, f);
        HuffInitStats(c);
        std::mt19937 random{uint32_t(spread)};
        std::geometric_distribution<int> pick(1.0 / spread);
        std::vector<uint32_t> symbols;
        for (int i = 0; i < 20000; ++i)
            symbols.push_back(uint32_t(pick(random)) % 65536);
        for (size_t i = 0; i < symbols.size(); ++i) {
            HuffAddStat(c, symbols[i]);
            if (i % 500 == 499) HuffInitLasts(c);
        }
        int64_t tree_bits = 0, again_tree_bits = 0;
        const int64_t coded_bits = HuffPredictBits(c, &tree_bits);
        EXPECT_EQ(HuffPredictBits(c, &again_tree_bits), coded_bits) << spread;
        EXPECT_EQ(again_tree_bits, tree_bits) << spread;
        ASSERT_GE(HuffStartEncode(c), 0);
        VELFileByteAlign(f);
        EXPECT_EQ(VELFileGetPos(f), (tree_bits + 7) / 8) << spread;
        const int64_t codes_start = VELFileGetPos(f);
        for (size_t i = 0; i < symbols.size(); ++i) {
            HuffEncode(c, symbols[i]);
            if (i % 500 == 499) HuffInitLasts(c);
        }
        VELFileByteAlign(f);
        EXPECT_EQ(VELFileGetPos(f) - codes_start, (coded_bits + 7) / 8) << spread;
        VELFileClose(f);
    }
    HuffClose(c);
}

// A span of peak_span frames holding the frame: at the start a frame may take the whole span's
// peak; later what the span's earlier frames took comes off.
TEST(MeasuredPlanTest, PeakRoomCountsEverySpanHoldingTheFrame) {
    MeasuredPlan plan;
    plan.peak_span = 3;
    plan.peaks.assign(6, 100);
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 0, 0), 300);
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 0, 10), 280); // two later frames of the span keep 10 each
    plan.sizes = {250};
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 1, 0), 50);
    plan.sizes = {250, 50, 0, 0};
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 2, 0), 0);   // span 0-2 is full
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 3, 0), 250); // span 1-3
    plan.peak_span = 10;                         // longer than the file: the file is one span
    plan.sizes = {250};
    EXPECT_DOUBLE_EQ(PeakRoom(plan, 1, 0), 350);
}

// The window's rates less its part of the carry, shared by the estimates: a debt spread over the
// frames left, a credit spent in the window at once, the peak's room on top.
TEST(MeasuredPlanTest, AllotmentSharesTheWindowAndPaysTheCarry) {
    struct Case {
        const char* what;
        double carry;
        uint32_t estimates[2];
        double expected;
    };
    const Case cases[] = {
        {"even estimates, no carry", 0, {10, 10}, 100},
        {"by the estimates", 0, {30, 10}, 150},
        {"nothing changes: its own rate", 0, {0, 0}, 100},
        {"a debt, 2 of 10 frames' part", 100, {10, 10}, 90},
        {"a credit, all of it", -100, {10, 10}, 150},
        {"never below 0", 5000, {10, 10}, 0},
    };
    for (const Case& c : cases) {
        MeasuredPlan plan;
        plan.frames = 10;
        plan.carry = c.carry;
        plan.peaks.assign(10, 100000);
        const uint32_t rates[2] = {100, 100};
        EXPECT_DOUBLE_EQ(MeasuredAllotment(plan, rates, c.estimates, 2), c.expected) << c.what;
    }
    MeasuredPlan capped;
    capped.frames = 10;
    capped.peaks.assign(10, 120);
    const uint32_t rates[2] = {100, 100}, estimates[2] = {30, 10};
    EXPECT_DOUBLE_EQ(MeasuredAllotment(capped, rates, estimates, 2), 0.95 * 120); // less a margin
}

} // namespace
