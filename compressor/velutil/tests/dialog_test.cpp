#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "compressor/velutil/velutil.h"

namespace {

// A small stand-in for the compressor's routines, used the way the compressor uses them:
// Cancel asks before it stops running work and closes the dialog once the work is over.
std::atomic<int> g_cancelled{0};
std::atomic<int> g_ended{0};
std::atomic<int> g_ticks{0};
std::atomic<int> g_answer_seen{-1};
std::string g_command;

int buttons(int id, VELDIALOG* d) {
    if (id != VEL_ID_CANCEL) return 1;
    if (g_ended) return 0;
    int yes = VELDialogAsk("Cancel the compression?", nullptr);
    g_answer_seen = yes;
    if (yes == 1) {
        g_cancelled = 1;
        VELDialogSetText(d, VEL_ID_CANCEL, "Cancelling...");
        VELDialogEnable(d, VEL_ID_CANCEL, 0);
    }
    return 1;
}

void tick(VELDIALOG*) {
    ++g_ticks;
}

bool wait_for(const std::atomic<int>& flag, int value, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (flag != value) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void reset() {
    g_cancelled = 0;
    g_ended = 0;
    g_ticks = 0;
    g_answer_seen = -1;
}

// Fills the fields, waits for a timer tick, presses Cancel and answers yes when there is a
// window. Returns 8001 once cancelled (as a stopped pass would), 5 when never cancelled.
int work(char* command_line, VELDIALOG* d) {
    g_command = command_line;
    EXPECT_EQ(VELDialogCurrent(), d);
    EXPECT_FALSE(VELDialogIsEnabled(d, VEL_ID_VIEW));
    char text[64];
    VELDialogGetText(d, VEL_ID_CANCEL, text, sizeof text);
    EXPECT_STREQ(text, "&Cancel");
    VELDialogSetProgressRange(d, 0, 99);
    VELDialogSetText(d, VEL_ID_INPUT, "in.bmp");
    VELDialogSetText(d, VEL_ID_STATUS, "Analyzing frame 1 of 2...");
    VELDialogSetProgress(d, 50);
    VELDialogSetCaption(d, "50% - Quaver Compressor");
    EXPECT_EQ(VELDialogSetTimer(tick, 20), 1);
    EXPECT_TRUE(wait_for(g_ticks, 2, 5000) || g_ticks > 2);
    VELDialogPressButton(d, VEL_ID_CANCEL);
    if (VELDialogHasWindow(d)) {
        EXPECT_EQ(VELDialogAnswer(d, 1, 5000), 1);
        EXPECT_TRUE(wait_for(g_cancelled, 1));
        // A second question raised from this thread is answered no.
        std::thread answer([d] { VELDialogAnswer(d, 0, 5000); });
        EXPECT_EQ(VELDialogAsk("Overwrite?", nullptr), 0);
        answer.join();
    } else {
        EXPECT_TRUE(wait_for(g_answer_seen, 0)); // no terminal to answer on: no
    }
    VELDialogGetText(d, VEL_ID_CANCEL, text, sizeof text);
    std::string cancel_text = text;
    VELDialogSetProgress(d, 500);
    EXPECT_EQ(VELDialogGetProgress(d), 99); // clamped to the range
    VELDialogGetCaption(d, text, sizeof text);
    EXPECT_STREQ(text, "50% - Quaver Compressor");
    VELDialogEnable(d, VEL_ID_VIEW, 1);
    EXPECT_TRUE(VELDialogIsEnabled(d, VEL_ID_VIEW));
    EXPECT_FALSE(VELDialogHasItem(d, 999));
    if (VELDialogHasWindow(d)) {
        EXPECT_EQ(cancel_text, "Cancelling...");
        EXPECT_FALSE(VELDialogIsEnabled(d, VEL_ID_CANCEL));
        // Once the work is over, Cancel closes the window without a question.
        std::thread closer([d] {
            wait_for(g_ended, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            VELDialogPressButton(d, VEL_ID_CANCEL);
        });
        closer.detach();
    }
    int result = g_cancelled ? 8001 : 5;
    g_ended = 1;
    return result;
}

// Keeps questions off a real terminal so the tests never wait for a person.
struct StdinFromNull {
    StdinFromNull() : saved(dup(0)) {
        FILE* f = std::freopen("/dev/null", "r", stdin);
        (void)f;
    }
    ~StdinFromNull() {
        dup2(saved, 0);
        close(saved);
        clearerr(stdin);
    }
    int saved;
};

TEST(Dialog, TerminalRunsTheWorkAndAnswersNoWithoutATerminal) {
    StdinFromNull guard;
    reset();
    int r = VELDialogInit(nullptr, VEL_DIALOG_TERMINAL, "in.bmp out.qvr /K5", 1, 1, work, buttons);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(g_command, "in.bmp out.qvr /K5");
    EXPECT_EQ(g_answer_seen, 0);
    EXPECT_EQ(VELDialogCurrent(), nullptr);
    EXPECT_EQ(overwrite("/", 1), 0); // exists, no one to say yes
    EXPECT_EQ(overwrite("/", 0), 1);
    EXPECT_EQ(overwrite("/no/such/file", 1), 1);
}

TEST(Dialog, AutoModeFallsBackToTheTerminalWhenNoDisplayStarts) {
    StdinFromNull guard;
    struct Env {
        const char* qpa;
        const char* display;
    } envs[] = {{nullptr, nullptr}, {"no-such-platform", nullptr}};
    for (const auto& e : envs) {
        unsetenv("WAYLAND_DISPLAY");
        e.qpa ? setenv("QT_QPA_PLATFORM", e.qpa, 1) : unsetenv("QT_QPA_PLATFORM");
        e.display ? setenv("DISPLAY", e.display, 1) : unsetenv("DISPLAY");
        int r = VELDialogInit(
            nullptr, VEL_DIALOG_AUTO, "", 1, 0,
            [](char*, VELDIALOG* d) { return VELDialogHasWindow(d) ? 1 : 2; }, buttons);
        EXPECT_EQ(r, 2) << (e.qpa ? e.qpa : "no platform");
    }
}

TEST(Dialog, WindowCancelsAfterAYesAndClosesOnceTheWorkHasEnded) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    reset();
    int shown = -1;
    int r = VELDialogInit(
        nullptr, VEL_DIALOG_AUTO, "a b", 1, 0,
        [](char* line, VELDIALOG* d) {
            if (!VELDialogHasWindow(d)) return -1;
            return work(line, d);
        },
        buttons);
    shown = r;
    if (shown == -1) GTEST_SKIP() << "no offscreen Qt platform";
    EXPECT_EQ(r, 8001);
    EXPECT_EQ(g_cancelled, 1);
    EXPECT_GE(g_ticks, 2);
}

} // namespace
