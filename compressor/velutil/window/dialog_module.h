// The seam between the program and its dialog window module (libquaver_dialog.so): the two
// functions the program looks up in it. Module and program are built together from the same
// sources, so the dialog record they share has one layout.
#pragma once

struct VELDIALOG;

#define QUAVER_WINDOW_EXPORT extern "C" __attribute__((visibility("default")))

// Whether a window can be shown (a display the Qt platform plugin can open).
QUAVER_WINDOW_EXPORT bool quaver_window_reachable();
// Shows the dialog, runs `run_work(d, command_line)` on a thread of its own and returns the
// work's result once the dialog has closed and the work has ended.
QUAVER_WINDOW_EXPORT int quaver_window_run(VELDIALOG* d, char* command_line, void (*run_work)(VELDIALOG*, char*));
