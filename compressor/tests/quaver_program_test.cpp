// The built program end to end in terminal mode (/#1, no input to answer questions on):
// its result codes, the exit status that carries them, and that no file is left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "compressor/tests/hostile_env.h"
#include "compressor/tests/quaver_fixture.h"

namespace {

using quaver_test::RunProgram;
using quaver_test::ScratchDir;
using quaver_test::WriteBmp8;
using Files = std::set<std::string>;

bool has_program() {
    return quaver_test::fs::exists(std::string(TOOLSET_BIN_DIR) + "/quaver");
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t cut = t.rfind('\n');
    return cut == std::string::npos ? t : t.substr(cut + 1);
}

TEST(QuaverProgram, UsageWithoutArguments) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    auto r = RunProgram("quaver", {"/#1"});
    EXPECT_EQ(r.exit_code, 8005 & 0xFF);
    EXPECT_NE(r.err.find("Syntax:  Quaver <Input Graphics File> <QuaverName>[.QVR] [/Switches]"),
              std::string::npos);
    size_t first = r.err.find("Switches (1 of 2):");
    size_t second = r.err.find("Switches (2 of 2):");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(last_line(r.err), "result 8005");
}

// Each failure gives its result code and leaves the folder as it was.
TEST(QuaverProgram, FailuresLeaveNothingBehind) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    struct Case {
        const char* what;
        std::vector<std::string> args; // "%D" stands for the scratch folder
        int code;
        const char* message; // expected on standard error, or null
    };
    const Case cases[] = {
        {"input without output", {"%D/in.bmp"}, 8005, "Syntax:"},
        {"/N between 200 and 1000", {"%D/in.bmp", "%D/out", "/N500"}, 8005, "Syntax:"},
        {"stray switch", {"%D/in.bmp", "%D/out", "/%1"}, 8005, "Syntax:"},
        {"missing input", {"%D/none.bmp", "%D/out"}, 8002, nullptr},
        {"input of no known format", {"%D/junk.avi", "%D/out"}, 8002, "junk.avi: not a picture or video file"},
        {"output exists, no /O", {"%D/in.bmp", "%D/old.qvr"}, 8003, "already exists. Overwrite?"},
        {"output is the input", {"%D/in.bmp", "%D/in.bmp", "/O"}, 8006, nullptr},
        {"output cannot be created", {"%D/in.bmp", "%D/sub", "/O"}, 8006, "Error creating Quaver file."},
        {"work file cannot be created",
         {"%D/in.bmp", "%D/missing/out"},
         8007,
         "Error creating temporary file."},
        // Known before the output is created or asked about: an existing output stays.
        {"hint file missing",
         {"%D/in.bmp", "%D/out", "/@%D/nohints.txt"},
         8001,
         "Error opening the hint file: "},
        {"hint file missing, output exists", {"%D/in.bmp", "%D/old.qvr", "/O", "/@%D/nohints.txt"}, 8001, nullptr},
        // 4 rows halved by /P leave no whole block row.
        {"picture too small", {"%D/flat.bmp", "%D/out", "/P1"}, 8002, "The picture is too small: 16 x 4 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteBmp8(dir / "in.bmp", 16, 12);
        WriteBmp8(dir / "flat.bmp", 16, 4);
        quaver_test::WriteText(dir / "junk.avi", "no video in here");
        quaver_test::WriteText(dir / "old.qvr", "keep me");
        quaver_test::fs::create_directory(dir / "sub.qvr");
        const Files before = dir.files();
        std::vector<std::string> args = {"/#1"};
        for (std::string a : c.args) {
            size_t at = a.find("%D");
            if (at != std::string::npos) a.replace(at, 2, dir.path.string());
            args.push_back(a);
        }
        auto r = RunProgram("quaver", args);
        EXPECT_EQ(r.exit_code, c.code & 0xFF) << r.err;
        EXPECT_EQ(last_line(r.err), "result " + std::to_string(c.code));
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_EQ(dir.files(), before);
        std::ifstream old(dir / "old.qvr");
        std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "keep me");
    }
}

TEST(QuaverProgram, WritesTheOutputAndOnlyIt) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    // An output without extension gets ".qvr"; any extension is kept.
    const struct {
        const char* given;
        const char* written;
    } names[] = {{"clip", "clip.qvr"}, {"clip.dat", "clip.dat"}, {"clip.QVR", "clip.QVR"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.given);
        ScratchDir dir;
        WriteBmp8(dir / "in.bmp", 16, 10);
        auto r = RunProgram("quaver", {"/#1", dir / "in.bmp", dir / n.given, "/F25"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(dir.files(), (Files{"in.bmp", n.written}));
        // 10 rows are coded as 12: whole 4x4 blocks.
        EXPECT_NE(r.err.find("16 x 12, 25.00 frames per second"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 total frames compressed."), std::string::npos) << r.err;
        EXPECT_EQ(last_line(r.err), "result 0");
    }
}

// The output is written under a temporary name and renamed at the end: an output name that
// is a symbolic link gets its target replaced and stays a link.
TEST(QuaverProgram, OutputThroughALinkReplacesItsTarget) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    ScratchDir dir;
    WriteBmp8(dir / "in.bmp", 16, 12);
    quaver_test::fs::create_directory(dir.path / "videos");
    quaver_test::WriteText(dir / "videos/clip.qvr", "old");
    quaver_test::fs::create_symlink("videos/clip.qvr", dir.path / "clip.qvr");
    auto r = RunProgram("quaver", {"/#1", dir / "in.bmp", dir / "clip.qvr", "/O"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(quaver_test::fs::is_symlink(dir.path / "clip.qvr"));
    EXPECT_EQ(quaver_test::ReadFile(dir / "videos/clip.qvr").substr(0, 4), "QVR4");
    EXPECT_EQ(dir.files(), (Files{"in.bmp", "clip.qvr", "videos"}));
    Files videos;
    for (const auto& e : quaver_test::fs::directory_iterator(dir.path / "videos"))
        videos.insert(e.path().filename().string());
    EXPECT_EQ(videos, Files{"clip.qvr"});
}

// A hint file named with a leading "*" is read without it and erased however the work ends.
TEST(QuaverProgram, MarkedHintFileIsErased) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    for (bool succeed : {true, false}) {
        SCOPED_TRACE(succeed ? "success" : "overwrite refused");
        ScratchDir dir;
        WriteBmp8(dir / "in.bmp", 8, 8);
        quaver_test::WriteText(dir / "hints.txt", "1 1 * * 1\n");
        if (!succeed) quaver_test::WriteText(dir / "out.qvr", "x");
        auto r = RunProgram("quaver", {"/#1", dir / "in.bmp", dir / "out", "-@*" + (dir / "hints.txt")});
        EXPECT_EQ(r.exit_code, succeed ? 0 : 8003 & 0xFF) << r.err;
        EXPECT_EQ(dir.files(), (Files{"in.bmp", "out.qvr"}));
    }
}

// Sends `sig` once `text` shows on standard error (within 15 s). Returns whether it was sent.
bool signal_when_said(pid_t pid, const std::string& err, const char* text, int sig) {
    for (int i = 0; i < 3000; ++i) {
        if (quaver_test::ReadFile(err).find(text) != std::string::npos) {
            kill(pid, sig);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An interrupt or SIGTERM once the work runs (the properties are shown just before the
// passes start) cancels it: result 8001, and neither the output nor the work file is left;
// an output that was there stays as it was.
TEST(QuaverProgram, InterruptCancelsTheWork) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    ScratchDir dir;
    for (int i = 1; i <= 24; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bmp", i);
        WriteBmp8(dir / name, 320, 240, i * 37);
    }
    quaver_test::WriteText(dir / "clip.qvr", "keep me");
    const Files before = dir.files();
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        bool signalled = false;
        auto r = quaver_test::RunProgramWith("quaver", {"/#1", dir / "f???.bmp*1-24", dir / "clip", "/O"},
                                             [&](pid_t pid, const std::string& err) {
                                                 signalled = signal_when_said(pid, err, "Properties:", sig);
                                             });
        ASSERT_TRUE(signalled) << r.err;
        EXPECT_EQ(r.exit_code, 8001 & 0xFF) << r.err;
        EXPECT_EQ(last_line(r.err), "result 8001");
        EXPECT_EQ(dir.files(), before);
        EXPECT_EQ(quaver_test::ReadFile(dir / "clip.qvr"), "keep me");
    }
}

// A signal cancels wherever the work waits: here in the overwrite question on a terminal
// (the question is read on the work thread, the signal may land on any thread).
TEST(QuaverProgram, SignalCancelsTheOverwriteQuestion) {
    if (!has_program()) GTEST_SKIP() << "quaver not built";
    hostile::Folder dir;
    WriteBmp8(dir / "in.bmp", 16, 12);
    quaver_test::WriteText(dir / "out.qvr", "keep me");
    const auto before = hostile::Snapshot(dir.path);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        hostile::Launch l;
        l.program = "quaver";
        l.args = {"/#1", dir / "in.bmp", dir / "out.qvr"};
        l.terminal_input = true;
        l.limit = std::chrono::milliseconds(20000);
        bool signalled = false;
        l.while_running = [&](pid_t pid, const std::string& err) {
            signalled = signal_when_said(pid, err, "Overwrite?", sig);
        };
        const hostile::Run r = hostile::RunBounded(l);
        ASSERT_TRUE(signalled) << r.err;
        EXPECT_FALSE(r.timed_out) << "the question held the work after the signal";
        EXPECT_EQ(r.exit_code, 8001 & 0xFF) << r.err;
        EXPECT_EQ(last_line(r.err), "result 8001");
        EXPECT_EQ(hostile::Snapshot(dir.path), before);
    }
}

} // namespace
