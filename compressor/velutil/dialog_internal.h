// Shared state of the progress dialog and the seam to its two faces (window, terminal).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "compressor/velutil/velutil_dialog.h"

// What shows the dialog. Every call may come from any thread unless noted.
class DialogFront {
  public:
    virtual ~DialogFront() = default;
    // A control's text, enabled state, the caption (id 0) or the progress (id 200) changed.
    virtual void changed(int id) = 0;
    virtual int message(const char* text) = 0;
    virtual int ask(const char* text) = 0;
    virtual void set_timer(VELTimerRoutine routine, int ms) = 0;
    virtual void press(int id) = 0;
    virtual int answer(int yes, int wait_ms) = 0;
    virtual void close() = 0;
    virtual bool window() const = 0;
};

struct VELDIALOG {
    struct Item {
        std::string text;
        bool enabled = true;
    };
    std::mutex m; // guards items, caption and progress
    std::map<int, Item> items;
    std::string caption = "Quaver Compressor";
    int low = 0, high = 100, pos = 0;
    VELWorkRoutine work = nullptr;
    VELButtonRoutine button = nullptr;
    std::atomic<bool> work_ended{false};
    int result = 0;
    DialogFront* front = nullptr;
};

// Fills the controls of the "VELDIALOG" resource with their starting texts.
void vel_dialog_setup(VELDIALOG* d);
// Runs the work routine and stores its result; marks the work ended.
void vel_dialog_run_work(VELDIALOG* d, char* command_line);

// Window face (dialog_window.cpp, which loads window/dialog_qt.cpp as a module when a window
// is to be shown). vel_display_reachable tells whether a window can be shown; without the
// module (or without Qt) it answers false and the terminal face runs.
bool vel_display_reachable();
int vel_run_window(VELDIALOG* d, char* command_line);

// Terminal answers for questions asked with no window: on a terminal the user answers,
// otherwise the answer is no.
int vel_terminal_message(const char* text);
int vel_terminal_ask(const char* text);
