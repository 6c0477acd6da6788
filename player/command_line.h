// The player's command line:
//
//   quaverplw <file.qvr> [/!] [--loop]      play in a window; /! closes it after one play
//   quaverplw --dump <folder> <file.qvr>    every frame as PNG, the sound as WAV
//   quaverplw --info [--json] <file.qvr>    header, tables, per-frame sizes and kinds
//
// "/!" is what the compressor's View button passes; "-!" is the same. Any other word that
// starts with "/" is a path.
#pragma once

#include <string>
#include <vector>

enum class PlayerMode { play, dump, info, help };

struct PlayerCommand {
    PlayerMode mode = PlayerMode::play;
    std::string file;
    std::string folder; // --dump
    bool close_at_end = false;
    bool loop = false;
    bool json = false;
};

extern const char kPlayerUsage[];

// False with a message for a bad command line.
bool ParsePlayerCommandLine(const std::vector<std::string>& args, PlayerCommand& command, std::string& error);

// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailed = 2;  // the file or the window could not be opened, or a file not written
inline constexpr int kExitDamaged = 3; // the file is damaged; it was shown, listed or dumped up to the damage
