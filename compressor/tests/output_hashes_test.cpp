// The program's output, byte for byte: fixed clips compressed with fixed switches must give
// files whose SHA-256 matches the table in data/output_hashes.txt. Work on the encoder's speed
// must leave every one of them unchanged; a change of output that is meant must record the
// table again (record_output_hashes) and say why in its commit.
//
// The clips: the palettised clips of the shared corpus (skipped when ../shared is absent) and
// the generated ones of tools/make_test_clips. The switches cover both forms of the data rate,
// key intervals, promotion thresholds, lookahead sizes, both height modes, the ring frame, hint
// files and palettes made by the source (usable ranges, palettes that change). Each case is a test of its own so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "compressor/tests/quaver_fixture.h"
#include "compressor/tests/sha256.h"

#define MAKE_TEST_CLIPS_NO_MAIN
#include "tools/make_test_clips.cpp"

namespace {

using quaver_test::ScratchDir;

struct Clip {
    const char* kind; // a make_test_clips kind, or "corpus"
    const char* name; // the corpus folder, for "corpus"
    int width, height, frames;
};

struct HashCase {
    const char* name;
    Clip clip;
    std::vector<std::string> switches;
    const char* hints; // the hint file's text, or null for none
};

constexpr Clip kPhotoPanLong{"corpus", "photo_pan_320x240", 320, 240, 40};
constexpr Clip kPhotoPan{"corpus", "photo_pan_320x240", 320, 240, 20};
constexpr Clip kGameJump{"corpus", "game_jump_320x240", 320, 240, 135};
constexpr Clip kGameJumpStart{"corpus", "game_jump_320x240", 320, 240, 40};
constexpr Clip kSprites{"sprites", nullptr, 160, 120, 24};
constexpr Clip kPan{"pan", nullptr, 160, 120, 24};
constexpr Clip kFade{"fade", nullptr, 160, 120, 24};
constexpr Clip kZoom{"zoom", nullptr, 160, 120, 16};
constexpr Clip kDimming{"dimming", nullptr, 160, 120, 24};

// Frames are numbered from 1; a hint line is "first last [rate [peak [key]]]".
const char* const kSpriteHints = "2 4 30 * 1\n"
                                 "8 12 20000 1.5\n"
                                 "14 13 * 0 1\n"
                                 "18 40 90000 * 0\n"
                                 "0 3 50\n";
const char* const kDimmingHints = "6 6 * * 1\n"
                                  "10 20 25000 2\n";

const HashCase kCases[] = {
    {"photo_pan_default", kPhotoPanLong, {}, nullptr},
    {"photo_pan_percent_v3", kPhotoPan, {"/N40", "/V3"}, nullptr},
    {"photo_pan_interlace_k8", kPhotoPan, {"/P1", "/K8", "/N100000"}, nullptr},
    {"game_jump_default", kGameJump, {}, nullptr},
    {"game_jump_double_ring_j60", kGameJumpStart, {"/P2", "/G", "/N20000", "/J60"}, nullptr},
    {"sprites_bytes_k6", kSprites, {"/N30000", "/K6"}, nullptr},
    {"sprites_percent_j50_v1", kSprites, {"/N100", "/J50", "/V1"}, nullptr},
    {"sprites_hints", kSprites, {"/N40000"}, kSpriteHints},
    {"pan_peak_v16", kPan, {"/N60000", "/M1.5", "/V16"}, nullptr},
    {"pan_double_ring_percent", kPan, {"/P2", "/N25", "/G"}, nullptr},
    {"fade_j100_k5", kFade, {"/J100", "/K5", "/N20000"}, nullptr},
    {"zoom_default", kZoom, {}, nullptr},
    {"zoom_interlace", kZoom, {"/P1", "/N100000"}, nullptr},
    {"dimming_ring", kDimming, {"/N50000", "/G"}, nullptr},
    {"dimming_hints_k10", kDimming, {"/K10", "/V4"}, kDimmingHints},
    // Made palettes: usable ranges short of the whole palette, new palettes by scene and their
    // record replayed in the second pass.
    {"photo_pan_64_colours", kPhotoPan, {"/Q64"}, nullptr},
    {"game_jump_8_colours_from_20", kGameJumpStart, {"/Q8", "/I20", "/D2", "/N30000"}, nullptr},
    {"dimming_scene_palettes", kDimming, {"/Z3", "/Q200", "/N40000"}, nullptr},
};

std::string TablePath() {
    return std::string(TOOLSET_SOURCE_DIR) + "/compressor/tests/data/output_hashes.txt";
}

// The recorded table: case name to "bytes sha256".
std::map<std::string, std::string> ReadTable() {
    std::map<std::string, std::string> table;
    std::istringstream in(quaver_test::ReadFile(TablePath()));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, bytes, hash;
        if (fields >> name >> bytes >> hash) table[name] = bytes + " " + hash;
    }
    return table;
}

// The series name of a clip, writing generated clips into `dir`; empty when a corpus clip is
// absent.
std::string ClipSeries(const Clip& clip, const ScratchDir& dir) {
    if (std::string(clip.kind) == "corpus") {
        const std::string folder = std::string(TOOLSET_SHARED_DIR) + "/corpus/video/" + clip.name;
        if (access((folder + "/f001.bmp").c_str(), R_OK) != 0) return {};
        return folder + "/f???.bmp*1-" + std::to_string(clip.frames);
    }
    std::string error;
    const std::string series =
        test_clips::WriteTestClip(clip.kind, clip.width, clip.height, clip.frames, dir.path.string(), &error);
    EXPECT_FALSE(series.empty()) << error;
    return series;
}

// ctest lists each case by its name.
void PrintTo(const HashCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputHashes : public testing::TestWithParam<HashCase> {};

TEST_P(OutputHashes, MatchRecordedTable) {
    const HashCase& c = GetParam();
    const char* record = std::getenv("QUAVER_RECORD_HASHES");
    ScratchDir dir;
    const std::string series = ClipSeries(c.clip, dir);
    if (series.empty()) {
        if (record) FAIL() << "recording needs every clip: " << c.clip.name << " is missing";
        GTEST_SKIP() << "the shared corpus is not beside the checkout";
    }

    std::vector<std::string> args = {"/#1", series, dir / "out.qvr", "/O"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    if (c.hints) {
        quaver_test::WriteText(dir / "hints.txt", c.hints);
        args.push_back("/@" + (dir / "hints.txt"));
    }
    const quaver_test::RunResult run = quaver_test::RunProgram("quaver", args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string file = quaver_test::ReadFile(dir / "out.qvr");
    const std::string got = std::to_string(file.size()) + " " + quaver_test::Sha256Hex(file);

    if (record) {
        FILE* out = std::fopen(record, "a");
        ASSERT_NE(out, nullptr) << record;
        std::fprintf(out, "%s %s\n", c.name, got.c_str());
        std::fclose(out);
        return;
    }
    const auto table = ReadTable();
    const auto found = table.find(c.name);
    ASSERT_NE(found, table.end()) << "no recorded hash for " << c.name << " in " << TablePath();
    EXPECT_EQ(got, found->second) << "the output of " << c.name << " changed (bytes, SHA-256)";
}

INSTANTIATE_TEST_SUITE_P(Clips, OutputHashes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

} // namespace
