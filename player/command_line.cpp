/*
 * Turns the program's arguments, without the program name, into a PlayerCommand, or into false
 * with a message to print before the usage text. Words are read left to right: flags set fields as
 * they come, "--dump" takes the next word as its folder, and any other word is a file name. The
 * combinations of modes and flags are checked only after the whole line is read. kPlayerUsage is
 * the text printed for --help and after a bad command line.
 */
#include "player/command_line.h"

const char kPlayerUsage[] =
    "usage: quaverplw <file.qvr> [/!] [--loop]\n"
    "       quaverplw --dump <folder> <file.qvr>\n"
    "       quaverplw --info [--json] <file.qvr>\n"
    "Plays a Quaver video file in a window, with its sound.\n"
    "  /!              close the window after one play (else it stays on the last frame)\n"
    "  --loop          loop the video (a file with a ring frame loops anyway, unless /!)\n"
    "  --dump <folder> write every frame as an 8-bit PNG with its palette (frame00000.png ...,\n"
    "                  ring.png for a ring frame) and the sound as sound.wav into the folder\n"
    "  --info          print the header, the frame tables and every frame's size and kind\n"
    "  --json          with --info: one JSON object\n"
    "  --help          this text\n"
    "Keys: Space pause, Right/Left one frame on or back while paused, Home start over,\n"
    "F full screen, Escape quit.\n"
    "Exit codes: 0 done, 1 bad command line, 2 the file or the window could not be opened\n"
    "or a file could not be written, 3 the file is damaged (shown up to the damage).\n";

bool ParsePlayerCommandLine(const std::vector<std::string>& args, PlayerCommand& command,
                            std::string& error) {
    // Cleared first, so nothing from an earlier command survives this call.
    command = PlayerCommand{};
    bool dump = false, info = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help wins at once: the words after it are never looked at, even unknown options.
        if (a == "--help" || a == "-h") {
            command.mode = PlayerMode::help;
            return true;
        } else if (a == "/!" || a == "-!") {
            command.close_at_end = true;
        } else if (a == "--loop") {
            command.loop = true;
        } else if (a == "--json") {
            command.json = true;
        } else if (a == "--info") {
            info = true;
        } else if (a == "--dump") {
            // The next word is taken as the folder whatever it looks like, so "--dump --loop
            // x.qvr" dumps into a folder named "--loop".
            if (i + 1 >= args.size()) {
                error = "--dump needs a folder";
                return false;
            }
            dump = true;
            command.folder = args[++i];
        } else if (a.size() > 1 && a[0] == '-' && a != "--") {
            error = "unknown option " + a;
            return false;
        } else if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else {
            files.push_back(a);
        }
    }
    // Checked before the mode clashes, so "--dump out --info" with no file reports the missing
    // file first.
    if (files.size() != 1) {
        error = files.empty() ? "no file named" : "more than one file named";
        return false;
    }
    command.file = files[0];
    if (dump && info) {
        error = "--dump and --info do not go together";
        return false;
    }
    if (command.json && !info) {
        error = "--json goes with --info";
        return false;
    }
    if ((dump || info) && (command.close_at_end || command.loop)) {
        error = "/! and --loop are for playing";
        return false;
    }
    command.mode = dump ? PlayerMode::dump : info ? PlayerMode::info : PlayerMode::play;
    return true;
}
