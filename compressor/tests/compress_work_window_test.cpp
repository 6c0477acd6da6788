// The Cancel button on the dialog window (offscreen): a confirmed cancel stops the work
// and erases the output; a refused one lets it finish; after the end Cancel closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "compressor/compress_work.h"
#include "compressor/dialog_routines.h"
#include "compressor/tests/quaver_fixture.h"

namespace {

using quaver_test::ScratchDir;
using Files = std::set<std::string>;

// Holds what the work routine saw on the dialog; the routine runs inside VELDialogInit, so it
// leaves its findings here for the test, which resets it for each case.
struct WindowSeen {
    int answer = 0; // given to the question
    bool window = false;
    bool answered = false;
    std::string cancel_text;
    bool cancel_enabled = true;
    bool view_enabled = false;
};
WindowSeen g_seen;

// Reads a control's text into a 128-byte buffer; the test uses it to follow the Cancel button's
// label.
std::string text_of(VELDIALOG* d, int id) {
    char buf[128];
    VELDialogGetText(d, id, buf, sizeof buf);
    return buf;
}

// Presses Cancel once PrepareWork has opened everything, answers the question with g_seen.answer,
// and records the button's state before RunPasses. This shows the cancel landing while the passes
// are still to run.
int work_with_cancel_press(char* command_line, VELDIALOG* d) {
    int result = 0;
    g_seen.window = VELDialogHasWindow(d) != 0;
    if (PrepareWork(command_line, d, &result)) {
        VELDialogPressButton(d, VEL_ID_CANCEL);
        g_seen.answered = VELDialogAnswer(d, g_seen.answer, 5000) == 1;
        // The label can change after the answer returns, so a confirmed cancel polls up to 500
        // times at 10 ms, about five seconds, for "Cancelling...".
        if (g_seen.answer == 1)
            for (int i = 0; i < 500 && text_of(d, VEL_ID_CANCEL) != "Cancelling..."; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        g_seen.cancel_text = text_of(d, VEL_ID_CANCEL);
        g_seen.cancel_enabled = VELDialogIsEnabled(d, VEL_ID_CANCEL) != 0;
        RunPasses(&result);
    }
    // FinishWork runs even when PrepareWork failed; it settles the result, and the View button's
    // state is read only after it.
    result = FinishWork(result);
    g_seen.view_enabled = VELDialogIsEnabled(d, VEL_ID_VIEW) != 0;
    // The work has ended: Cancel now closes the dialog without a question.
    VELDialogPressButton(d, VEL_ID_CANCEL);
    return result;
}

TEST(CancelButton, ConfirmedStopsRefusedGoesOn) {
    // Qt's offscreen platform lets the dialog build a window with no display; it must be set
    // before VELDialogInit.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        ScratchDir dir;
        quaver_test::WriteBmp8(dir / "in.bmp", 16, 16);
        ResetWorkState();
        g_seen = WindowSeen{};
        g_seen.answer = answer;
        std::string line = (dir / "in.bmp") + " " + (dir / "out");
        int result = VELDialogInit(nullptr, VEL_DIALOG_AUTO, line.c_str(), 0, 0, work_with_cancel_press,
                                   ButtonPressed);
        if (!g_seen.window) GTEST_SKIP() << "no offscreen display";
        EXPECT_TRUE(g_seen.answered);
        // A confirmed cancel leaves only the input; a refused one restores the "&Cancel" label and
        // writes out.qvr, the name given as "out" with ".qvr" added.
        if (answer) {
            EXPECT_EQ(result, kResultStopped);
            EXPECT_EQ(g_seen.cancel_text, "Cancelling...");
            EXPECT_FALSE(g_seen.cancel_enabled);
            EXPECT_FALSE(g_seen.view_enabled);
            EXPECT_EQ(dir.files(), Files{"in.bmp"});
        } else {
            EXPECT_EQ(result, kResultDone);
            EXPECT_EQ(g_seen.cancel_text, "&Cancel");
            EXPECT_TRUE(g_seen.view_enabled);
            EXPECT_EQ(dir.files(), (Files{"in.bmp", "out.qvr"}));
        }
    }
    ResetWorkState();
}

} // namespace
