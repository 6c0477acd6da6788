// The progress dialog of the utility library.
//
// VELDialogInit shows the "VELDIALOG" window (or, without a display, a terminal stand-in),
// starts the work routine on a thread of its own with (command line, dialog), hands button
// presses to the button routine on the dialog's thread and returns the work result once
// the dialog is closed (terminal mode: once the work has ended).
//
// All field functions may be called from any thread. Messages and questions asked from the
// work thread are shown on the dialog's thread while the caller waits.
#pragma once

#include <cstdint>

struct VELDIALOG;

// Control ids of the "VELDIALOG" resource.
enum : int {
    VEL_ID_CANCEL = 2,
    VEL_ID_INPUT_LABEL = 100,
    VEL_ID_OUTPUT_LABEL = 101,
    VEL_ID_PROPERTIES_LABEL = 102,
    VEL_ID_STATUS_LABEL = 103,
    VEL_ID_ELAPSED_LABEL = 105,
    VEL_ID_REMAINING_LABEL = 106,
    VEL_ID_SIZE_LABEL = 107,
    VEL_ID_SOUND_LABEL = 108,
    VEL_ID_GROUP = 116,
    VEL_ID_PROGRESS = 200,
    VEL_ID_INPUT = 300,
    VEL_ID_OUTPUT = 301,
    VEL_ID_PROPERTIES = 302,
    VEL_ID_STATUS = 303,
    VEL_ID_ELAPSED = 305,
    VEL_ID_REMAINING = 306,
    VEL_ID_SIZE = 307,
    VEL_ID_SOUND = 308,
    VEL_ID_VIEW = 500,
    VEL_ID_ABOUT = 501,
};

// Dialog option (the number of the `/#` switch): 0 shows the window when a display can be
// reached and falls back to the terminal otherwise; 1 always uses the terminal.
enum : int { VEL_DIALOG_AUTO = 0, VEL_DIALOG_TERMINAL = 1 };

// Work routine: runs once on its own thread; its result becomes VELDialogInit's result.
using VELWorkRoutine = int (*)(char* command_line, VELDIALOG* dialog);
// Button routine: runs on the dialog's thread; 0 lets the dialog close, 1 keeps it.
// Closing the window by its frame counts as the Cancel button (id 2).
using VELButtonRoutine = int (*)(int id, VELDIALOG* dialog);
// Timer routine: runs on the dialog's thread.
using VELTimerRoutine = void (*)(VELDIALOG* dialog);

// instance and show are accepted for the caller's convenience and unused. option and
// option_present come from the `/#` switch (absent: 0, 0). The command line is copied;
// the work routine receives a writable copy. Returns the work result.
int VELDialogInit(void* instance, int option, const char* command_line, int show, int option_present,
                  VELWorkRoutine work, VELButtonRoutine button);

// Modal message / yes-no question; owner may be null (the running dialog is used).
// VELDialogAsk returns 1 for yes. Without a dialog or a terminal to answer on it says no.
int VELDialogMessage(const char* text, VELDIALOG* owner);
int VELDialogAsk(const char* text, VELDIALOG* owner);
// Calls routine(dialog) every ms milliseconds on the dialog's thread (replaces an earlier
// timer; ms <= 0 stops it). Returns 1 when a dialog is running.
int VELDialogSetTimer(VELTimerRoutine routine, int ms);

// Field access by control id (labels, read-only fields, buttons, group box).
// Unknown ids are ignored (set) or give 0 (get / has).
void VELDialogSetText(VELDIALOG* d, int id, const char* text);
// Copies the control's text into out (size bytes, always terminated); returns its length.
int VELDialogGetText(VELDIALOG* d, int id, char* out, int size);
void VELDialogSetCaption(VELDIALOG* d, const char* text);
int VELDialogGetCaption(VELDIALOG* d, char* out, int size);
void VELDialogEnable(VELDIALOG* d, int id, int enable);
int VELDialogIsEnabled(VELDIALOG* d, int id);
// 1 when the dialog has a control with this id (the fields exist once the work starts).
int VELDialogHasItem(VELDIALOG* d, int id);
// Progress bar (id 200): range and position; positions are clamped to the range.
void VELDialogSetProgressRange(VELDIALOG* d, int low, int high);
void VELDialogSetProgress(VELDIALOG* d, int pos);
int VELDialogGetProgress(VELDIALOG* d);
// Asks the dialog to close as if its button routine had returned 0 (used by tests and by
// callers that end on their own).
void VELDialogClose(VELDIALOG* d);

// Presses a button as a click would: the button routine runs on the dialog's thread.
// Returns at once (the routine may be waiting on a question).
void VELDialogPressButton(VELDIALOG* d, int id);
// Answers the message or question the dialog is showing (1 yes / OK, 0 no), waiting up to
// wait_ms for one to appear. Returns 1 when one was answered. Lets tests and scripts drive
// the window; the terminal stand-in answers its questions on the terminal instead.
int VELDialogAnswer(VELDIALOG* d, int answer, int wait_ms);
// The dialog that VELDialogInit is running, or null.
VELDIALOG* VELDialogCurrent(void);
// 1 when the running dialog shows a window, 0 for the terminal stand-in.
int VELDialogHasWindow(VELDIALOG* d);
