// quaverplw: plays a Quaver file in a window, or dumps or lists it (see command_line.h).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "player/command_line.h"
#include "player/modes.h"
#include "player/open_file.h"
#include "player/playback.h"
#include "player/sdl/window_loop.h"

namespace {

int Play(const PlayerCommand& command) {
    // The Playback lives on the heap; OpenForMode fills its decoder before PlaybackInit sees it.
    auto pb = std::make_unique<Playback>();
    std::string damage;
    if (const int code = OpenForMode(command.file, pb->decoder, damage, stderr); code != kExitDone)
        return code;
    PlaybackInit(*pb, PlayOptions{command.close_at_end, command.loop});
    const int code = RunPlayerWindow(*pb, path_name_part(command.file));
    // A play that ended normally still exits with 3 when opening found damage, because the file
    // was shown only up to that damage.
    return code == kExitDone && !damage.empty() ? kExitDamaged : code;
}

} // namespace

int main(int argc, char** argv) {
    PlayerCommand command;
    std::string error;
    // argv[0], the program name, is left out of the words that are parsed.
    if (!ParsePlayerCommandLine(std::vector<std::string>(argv + 1, argv + argc), command, error)) {
        // The message is followed by the whole usage text, all on stderr.
        std::fprintf(stderr, "quaverplw: %s\n%s", error.c_str(), kPlayerUsage);
        return kExitUsage;
    }
    switch (command.mode) {
    case PlayerMode::help:
        std::fputs(kPlayerUsage, stdout);
        return kExitDone;
    case PlayerMode::info:
        return RunInfo(command, stdout, stderr);
    case PlayerMode::dump:
        return RunDump(command, stderr);
    case PlayerMode::play:
        break;
    }
    return Play(command);
}
