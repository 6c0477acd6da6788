// The routines the dialog and the picture source call back: buttons, the player thread,
// the source's progress reports, and the terminal's interrupt.
#pragma once

#include <string>

#include "compressor/work_state.h"

// Cancel (2), "&View..." (500), "&About..." (501). Returns 0 to let the dialog close,
// 1 to keep it.
int ButtonPressed(int id, VELDIALOG* dialog);

// Starts the player on the finished file, once at a time. Returns 0.
int ViewerThread();
// What the "&View..." button does: when no viewer thread runs, starts one that plays the
// remembered output with `player` (a program path). Returns whether a thread was started.
bool StartViewer(const std::string& player);
// Runs `player` on the remembered output and waits for it to end, unless another viewer
// thread is running; reports a player that cannot be started.
int ViewerThreadWith(const std::string& player);
// The player program beside this one.
std::string PlayerPath();

// Progress routine handed to the picture source (GFILE_STATUS, GFILE_ERROR, GFILE_ABORT,
// GFILE_MESSAGE). Returns nonzero to ask the source to stop.
int SourceProgress(const char* text, int kind);

// Makes an interrupt (Ctrl+C, SIGINT) or SIGTERM cancel the work as a confirmed Cancel
// does, so the passes stop and nothing half-written is left. After the work has ended the
// signal ends the program as usual. Called on the work thread, which the signal is passed on
// to wherever it lands, so that a blocking call of the work returns.
void InstallCancelSignal();
