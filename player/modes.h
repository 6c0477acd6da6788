// The player's modes without a window: --info and --dump. Each reports on `err` in the form
// "quaverplw: <path>: <what>" and returns the program's exit code.
#pragma once

#include <cstdio>
#include <string>

#include "compressor/format/quaver_decoder.h"
#include "player/command_line.h"

// Opens `path` for any mode, reporting on `err`: kExitDone when it opened (`damage` says what
// a cut file lost), kExitDamaged for a Quaver file too damaged to open, kExitFailed for a file
// that cannot be read or is no Quaver file.
int OpenForMode(const std::string& path, quaver::QuaverDecoder& d, std::string& damage, std::FILE* err);

int RunInfo(const PlayerCommand& command, std::FILE* out, std::FILE* err);
int RunDump(const PlayerCommand& command, std::FILE* err);
