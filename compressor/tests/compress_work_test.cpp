// The work routine in this process: a cancel that arrives while the work runs, and the
// routines the dialog and the picture source call back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/tests/quaver_fixture.h"

namespace {

using quaver_test::ScratchDir;
using Files = std::set<std::string>;

struct CancelSeen {
    bool prepared = false;
    bool view_enabled = true;
    std::string status;
};
CancelSeen g_cancel;

// The work as CompressWork runs it, with an interrupt arriving once everything is open.
int work_cancelled_midway(char* command_line, VELDIALOG* d) {
    int result = 0;
    g_cancel.prepared = PrepareWork(command_line, d, &result);
    if (g_cancel.prepared) {
        std::raise(SIGINT);
        RunPasses(&result);
    }
    result = FinishWork(result);
    g_cancel.view_enabled = VELDialogIsEnabled(d, VEL_ID_VIEW) != 0;
    char status[128];
    VELDialogGetText(d, VEL_ID_STATUS, status, sizeof status);
    g_cancel.status = status;
    return result;
}

TEST(CompressWork, InterruptCancelsAndErasesEverything) {
    ScratchDir dir;
    quaver_test::WriteBmp8(dir / "in.bmp", 16, 16);
    quaver_test::WriteText(dir / "hints.txt", "1 1 * * 1\n");
    ResetWorkState();
    std::string line =
        "\"" + (dir / "in.bmp") + "\" \"" + (dir / "out") + "\" \"/@*" + (dir / "hints.txt") + "\"";
    int result =
        VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, line.c_str(), 0, 1, work_cancelled_midway, ButtonPressed);
    EXPECT_TRUE(g_cancel.prepared);
    EXPECT_EQ(result, kResultStopped);
    EXPECT_EQ(g_work.failure, 1);
    EXPECT_FALSE(g_cancel.view_enabled);
    EXPECT_EQ(g_cancel.status.find("total frames compressed"), std::string::npos);
    // Output, work file and the marked hint file are gone; the input stays.
    EXPECT_EQ(dir.files(), Files{"in.bmp"});
    ResetWorkState();
}

TEST(Buttons, CancelAfterTheWorkEndedClosesAtOnce) {
    ResetWorkState();
    g_work.work_ended = 1;
    EXPECT_EQ(ButtonPressed(VEL_ID_CANCEL, nullptr), 0);
    EXPECT_EQ(g_work.failure, 0);
    EXPECT_EQ(ButtonPressed(999, nullptr), 1);
    ResetWorkState();
}

std::string read_all(const std::string& name) {
    std::ifstream in(name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits until the player has written its line and every viewer thread has ended.
void wait_for_viewer(const std::string& log, size_t lines) {
    for (int i = 0; i < 500; ++i) {
        std::string text = read_all(log);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines &&
            g_work.viewer_count == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Buttons, ViewStartsOnePlayerAtATime) {
    ScratchDir dir;
    std::string player = dir / "player";
    std::string log = dir / "log";
    quaver_test::WriteText(player, "#!/bin/sh\necho \"$1 $2\" >> '" + log + "'\nsleep 0.3\n");
    chmod(player.c_str(), 0755);
    ResetWorkState();
    g_work.output_name = "my clip.qvr";

    EXPECT_TRUE(StartViewer(player));
    StartViewer(player); // a second quick press
    wait_for_viewer(log, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(read_all(log), "my clip.qvr /!\n");

    // Once the player has ended, the button starts it again.
    EXPECT_TRUE(StartViewer(player));
    wait_for_viewer(log, 2);
    EXPECT_EQ(read_all(log), "my clip.qvr /!\nmy clip.qvr /!\n");
    ResetWorkState();
}

TEST(Buttons, MissingPlayerIsReported) {
    ResetWorkState();
    g_work.output_name = "clip.qvr";
    testing::internal::CaptureStderr();
    ViewerThreadWith("/nonexistent/quaverplw");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The player was not found: /nonexistent/quaverplw"), std::string::npos) << err;
    EXPECT_EQ(g_work.viewer_count, 0);
    ResetWorkState();
}

TEST(SourceProgressRoutine, KindsOfReport) {
    struct {
        int kind;
        bool failure_before;
        int stop;
        bool failure_after;
        const char* status_line;
    } cases[] = {
        {GFILE_STATUS, false, 0, false, "text"},
        {GFILE_STATUS, true, 1, true, "text"}, // a cancel stops the source at its next report
        {GFILE_MESSAGE, false, 0, false, ""},
        {GFILE_MESSAGE, true, 1, true, ""},
        {GFILE_ERROR, false, 1, true, ""},
        {GFILE_ABORT, false, 1, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ResetWorkState();
        g_work.failure = c.failure_before;
        testing::internal::CaptureStderr();
        EXPECT_EQ(SourceProgress("text", c.kind) != 0, c.stop != 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_work.failure != 0, c.failure_after);
        EXPECT_EQ(TakeStatusLine(), c.status_line);
    }
    ResetWorkState();
}

} // namespace
