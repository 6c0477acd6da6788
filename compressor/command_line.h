// Reading the compressor's command line: the switches it keeps, the picture and sound
// switches it hands to the library, and the input and output names.
#pragma once

#include <string>

#include "compressor/work_state.h"

// Reads every switch out of `text` (already through RemoveMinusSwitches), leaving the
// trimmed names behind. False when the command line is bad: /N from 201 to 999 or below 0,
// /M not above 0 or a peak in bytes per second below /N, a picture or sound switch value
// the library rejects, a switch no one reads, or nothing left.
bool ParseSwitches(char* text, Switches* sw);

// The whole reading: RemoveMinusSwitches, ParseSwitches, then the input name (first word,
// quoted or not) and the output name (the rest, quotes removed). False when the command
// line is bad or either name is empty.
bool ReadCommandLine(std::string text, Switches* sw, std::string* input, std::string* output);

// One command-line text from the program's arguments, as the switch helpers read it:
// arguments holding blanks (or empty ones) are quoted so they stay one word.
std::string JoinArguments(int argc, char** argv);
