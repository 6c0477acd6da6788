#include "frontend/converter_launch.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

int shell_result_from_errno(int err) {
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
        return 5;
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return 8;
    case ENOEXEC:
    case ELIBBAD:
        return 11;
    default:
        return 32;
    }
}

std::string shell_error_message(int result, const std::string& file) {
    std::string text;
    switch (result) {
    case 0:
    case 8:
        text = "Out of memory/resources";
        break;
    case 2:
        text = "File \"" + file + "\" not found";
        break;
    case 3:
        text = "Path not found";
        break;
    case 5:
        text = "Access denied";
        break;
    case 11:
        text = "Damaged or invalid exe";
        break;
    case 26:
        text = "Sharing violation";
        break;
    case 27:
    case 31:
        text = "Filename association invalid";
        break;
    case 28:
    case 29:
    case 30:
        text = "DDE error";
        break;
    default:
        text = "no text";
        break;
    }
    return "ShellExecute error #" + std::to_string(result) + ": " + text;
}

std::vector<std::string> console_command(const ConsoleChoice& choice,
                                         std::string (*find_program)(const std::string& name)) {
    if (choice.has_terminal || !choice.has_display) return {};
    // x-terminal-emulator is the system's chosen terminal; every one of them
    // takes "-e program" and closes its window when the program ends.
    for (const char* name : {"x-terminal-emulator", "xterm"}) {
        std::string path = find_program(name);
        if (!path.empty()) return {path, "-e"};
    }
    return {};
}

ConsoleChoice this_process_console() {
    ConsoleChoice choice;
    choice.has_terminal = isatty(STDOUT_FILENO) == 1;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) choice.has_display = true;
    }
    return choice;
}

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t begin = 0;
    for (;;) {
        size_t end = dirs.find(':', begin);
        std::string dir = dirs.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return "";
        begin = end + 1;
    }
}

namespace {

// The first bytes of a file; fewer when it is shorter or cannot be read.
size_t file_start(const char* path, unsigned char* bytes, size_t count) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    size_t n = std::fread(bytes, 1, count, f);
    std::fclose(f);
    return n;
}

} // namespace

bool runs_on_this_machine(const std::string& program) {
    unsigned char head[20] = {}, own[20] = {};
    const size_t n = file_start(program.c_str(), head, sizeof head);
    // Executable but not readable: the system may still run it; let it try.
    if (n == 0 && access(program.c_str(), R_OK) != 0) return true;
    if (n >= 2 && head[0] == '#' && head[1] == '!') return true; // a script: its interpreter runs it
    if (n < sizeof head || std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) != 0)
        return false;
    // An ELF file runs here when its word size, byte order and machine
    // (bytes 4, 5 and 18..19) are this program's own.
    if (file_start("/proc/self/exe", own, sizeof own) < sizeof own) return true;
    return head[4] == own[4] && head[5] == own[5] && head[18] == own[18] && head[19] == own[19];
}

namespace {

// Starts argv[0] in its own session (so closing the front end or its
// terminal does not end it) with directory as working directory.
// Returns 0 and the child's id, or an errno value.
int spawn_detached(const std::vector<std::string>& args, const std::string& directory, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int err = posix_spawn_file_actions_init(&actions)) return err;
    if (int err = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }
    // The child starts with no blocked signals and default actions, whatever
    // the toolkit set up in this process.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int err = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (err == 0) err = posix_spawn(pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

} // namespace

int SpawnStarter::start(const std::string& file, const std::string& parameters,
                        const std::string& directory) {
    return start_with(console_, file, parameters, directory, nullptr);
}

int SpawnStarter::start_watched(const std::string& file, const std::string& parameters,
                                const std::string& directory, std::shared_ptr<ProgramEnd> end) {
    return start_with(console_, file, parameters, directory, std::move(end));
}

int SpawnStarter::start_windowed(const std::string& file, const std::string& parameters,
                                 const std::string& directory) {
    return start_with({}, file, parameters, directory, nullptr);
}

int SpawnStarter::start_with(const std::vector<std::string>& console, const std::string& file,
                             const std::string& parameters, const std::string& directory,
                             std::shared_ptr<ProgramEnd> end) {
    std::string dir = directory.empty() ? std::string("./") : directory;
    if (dir.back() != '/') dir += '/';
    std::string program = dir + file;

    // Checked here rather than left to the spawn: inside a terminal window a
    // missing converter would only flash an empty window, and the user
    // would never learn why.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
    if (stat(program.c_str(), &st) != 0) return shell_result_from_errno(errno);
    if (S_ISDIR(st.st_mode) || access(program.c_str(), X_OK) != 0) return 5;
    // Inside a terminal window the terminal would start, and only the
    // converter's start inside it fail, unseen: a program of another machine
    // is caught here, as the system would refuse it.
    if (!runs_on_this_machine(program)) return 11;

    std::vector<std::string> args = console;
    args.push_back(program);
    if (!parameters.empty()) args.push_back(parameters);

    pid_t pid = 0;
    int err = spawn_detached(args, dir, &pid);
    if (err != 0 && !console.empty()) {
        // The terminal went away since it was chosen: run without a window.
        args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(console.size()));
        err = spawn_detached(args, dir, &pid);
    }
    if (err != 0) return shell_result_from_errno(err);

    // The waiting thread collects the exit status so that the program leaves
    // no zombie behind, and tells a watcher that it has ended.
    std::thread([pid, end] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (end) {
            end->status = status;
            end->ended = true;
        }
    }).detach();
    return kLaunchStarted;
}
