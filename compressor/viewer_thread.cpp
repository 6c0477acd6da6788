#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "common/module_path.h"
#include "compressor/dialog_routines.h"

extern char** environ;

namespace {

// Starts the player with an argument vector (never through a shell, so no file name can
// change what runs) and waits for it. Returns 0, or the errno value when it did not start.
int run_player(const std::string& player, const std::string& file) {
    std::vector<char*> argv = {const_cast<char*>(player.c_str()), const_cast<char*>(file.c_str()),
                               const_cast<char*>("/!"), nullptr};
    pid_t pid = 0;
    int err = posix_spawn(&pid, player.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) return err;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

} // namespace

std::string PlayerPath() {
    return program_directory() + "quaverplw";
}

int ViewerThreadWith(const std::string& player) {
    WorkState& w = g_work;
    // Only the thread whose increment made the counter 1 goes on: a second quick press of
    // "&View..." starts no second player.
    if (++w.viewer_count == 1 && !w.output_name.empty()) {
        int err = run_player(player, w.output_name);
        if (err == ENOENT) {
            VELDialogMessage(("The player was not found: " + player).c_str(), nullptr);
        } else if (err != 0) {
            VELDialogMessage(("Error starting the player: " + player + ": " + std::strerror(err)).c_str(),
                             nullptr);
        }
    }
    --w.viewer_count;
    return 0;
}

int ViewerThread() {
    return ViewerThreadWith(PlayerPath());
}

bool StartViewer(const std::string& player) {
    if (g_work.viewer_count != 0) return false;
    std::thread(ViewerThreadWith, player).detach();
    return true;
}
