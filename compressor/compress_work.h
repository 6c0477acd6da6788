// The work routine: reads the command line, opens the source, creates the output and the
// work file, runs the two passes and cleans up, leaving no output, work, palette or marked
// hint file behind when it fails or is cancelled.
#pragma once

#include "compressor/work_state.h"

// Started once by the dialog library on its own thread. Returns the result code.
int CompressWork(char* command_line, VELDIALOG* dialog);

// CompressWork in its three stages, for callers that need to act between them.
// Set-up (command line to the status timer). True when the passes may run; *result holds
// the result so far.
bool PrepareWork(char* command_line, VELDIALOG* dialog, int* result);
// The analysis and encoding passes, and closing the finished output (result 0).
void RunPasses(int* result);
// The end of every path: files closed and erased as needed, final fields filled.
int FinishWork(int result);

// The program: builds the command line from the arguments, reads the dialog option (/#),
// runs the dialog with the work and returns the result code (0 or 8001 to 8007). In terminal
// mode the last line on standard error names it ("result 8005").
int QuaverMain(int argc, char** argv);
