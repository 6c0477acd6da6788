// The texts the compressor shows on its own: the usage (on a bad command line) and the about box.
#pragma once

// Shown one after another, in this order, when the command line is bad or incomplete.
extern const char* const kUsageTexts[3];
// Appended to the last usage text: how switches and paths are told apart on Linux.
extern const char* const kUsageMinusNote;
// The "&About..." button's text.
extern const char* const kAboutText;
