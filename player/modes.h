// The player's modes without a window: --info and --dump. Each reports on `err` in the form
// "quaverplw: <path>: <what>" and returns the program's exit code.
#pragma once

#include <cstdio>

#include "player/command_line.h"

int RunInfo(const PlayerCommand& command, std::FILE* out, std::FILE* err);
int RunDump(const PlayerCommand& command, std::FILE* err);
