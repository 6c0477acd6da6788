// What the program loads in terminal mode: neither Qt (the dialog window's module) nor FFmpeg's
// demuxing, decoding, filtering and resampling libraries unless an input needs them. Read from
// the dynamic loader's own report (LD_DEBUG=libs on standard error).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "compressor/tests/quaver_fixture.h"

namespace {

using quaver_test::RunProgram;
using quaver_test::ScratchDir;
using quaver_test::WriteBmp8;

// The libraries the loader reported finding or starting, among those named.
std::vector<std::string> Loaded(const std::string& report, std::initializer_list<const char*> names) {
    std::vector<std::string> found;
    for (const char* n : names)
        if (report.find(n) != std::string::npos) found.push_back(n);
    return found;
}

quaver_test::RunResult RunReported(const std::vector<std::string>& args) {
    setenv("LD_DEBUG", "libs", 1);
    auto r = RunProgram("quaver", args);
    unsetenv("LD_DEBUG");
    return r;
}

const std::initializer_list<const char*> kHeavy = {"libQt6", "libquaver_dialog", "libavformat", "libavcodec",
                                                   "libavfilter", "libswresample"};

TEST(QuaverStartUp, TerminalModeLoadsNeitherQtNorFFmpegForBmpInputs) {
    if (!quaver_test::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaver")) GTEST_SKIP() << "quaver not built";
    ScratchDir dir;
    WriteBmp8(dir / "f1.bmp", 32, 24);
    WriteBmp8(dir / "f2.bmp", 32, 24);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {"usage", {"/#1"}, 8005 & 0xFF},
        {"BMP series", {dir / "f?.bmp*1-2", dir / "out.qvr", "/#1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = RunReported(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        // The report itself is there (a loader that ignores LD_DEBUG would prove nothing).
        ASSERT_NE(r.err.find("libc.so"), std::string::npos);
        EXPECT_EQ(Loaded(r.err, kHeavy), std::vector<std::string>{});
    }
}

// An input only FFmpeg reads opens the libraries when it is met, and is read as before.
TEST(QuaverStartUp, AnInputFFmpegReadsLoadsItsLibraries) {
    if (!quaver_test::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaver")) GTEST_SKIP() << "quaver not built";
    ScratchDir dir;
    // A 24-bit BMP is no picture our own reader takes.
    const int w = 16, h = 8;
    std::vector<uint8_t> bmp = {'B', 'M'};
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp.push_back(uint8_t(v >> (8 * k)));
    };
    auto put16 = [&](uint32_t v) {
        bmp.push_back(uint8_t(v));
        bmp.push_back(uint8_t(v >> 8));
    };
    put32(54 + w * h * 3), put32(0), put32(54), put32(40), put32(w), put32(h), put16(1), put16(24), put32(0),
        put32(w * h * 3), put32(2835), put32(2835), put32(0), put32(0);
    for (int i = 0; i < w * h; ++i)
        bmp.insert(bmp.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(255 - i)});
    std::ofstream(dir / "true.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                            std::streamsize(bmp.size()));
    auto r = RunReported({dir / "true.bmp", dir / "out.qvr", "/#1"});
    EXPECT_EQ(r.exit_code, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(Loaded(r.err, {"libavformat", "libavcodec"}), (std::vector<std::string>{"libavformat", "libavcodec"}));
    EXPECT_EQ(Loaded(r.err, {"libQt6"}), std::vector<std::string>{});
    EXPECT_TRUE(quaver_test::fs::exists(dir / "out.qvr"));
}

} // namespace
