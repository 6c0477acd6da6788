// Running the built programs in hostile surroundings: every run bounded in time, with a chosen
// environment, standard input (a terminal, when asked), user and file size limit; and the small
// file systems the cases need (a full one, a read-only one), mounted where the test may.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace hostile {

namespace fs = std::filesystem;

struct Run {
    int exit_code = -1;        // -1: killed at the time limit or ended by a signal
    bool timed_out = false;    // killed at the time limit
    int signal = 0;            // the signal that ended it, if one did
    bool not_runnable = false; // as "nobody": that user may not run the build's program
    std::string out, err;
};

struct Launch {
    std::string program; // a program of the build's program folder
    std::vector<std::string> args;
    std::vector<std::string> unset_env;         // names removed from the environment
    std::map<std::string, std::string> set_env; // names given these values
    bool terminal_input = false;                // standard input is a terminal (else /dev/null)
    std::string out_path;                       // standard output goes here (else it is kept in Run)
    bool as_nobody = false;                     // run as the unprivileged user "nobody"
    long long file_size_limit = -1;             // bytes a file may grow to (RLIMIT_FSIZE)
    std::chrono::milliseconds limit{30000};     // killed after this
    std::function<void(pid_t, const std::string& err_file)> while_running; // may signal it
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user and group ids of "nobody"; 0 when there is none.
inline std::pair<uid_t, gid_t> Nobody() {
    const passwd* p = getpwnam("nobody");
    return p ? std::pair<uid_t, gid_t>{p->pw_uid, p->pw_gid} : std::pair<uid_t, gid_t>{0, 0};
}

// Whether every folder above `path` lets other users through (so "nobody" reaches it).
inline bool OthersCanReach(const fs::path& path) {
    for (fs::path p = fs::absolute(path).parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

inline Run RunBounded(const Launch& l) {
    char out_name[] = "/tmp/hostile_out_XXXXXX";
    char err_name[] = "/tmp/hostile_err_XXXXXX";
    const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    const std::string path = std::string(TOOLSET_BIN_DIR) + "/" + l.program;
    std::vector<std::string> words = l.args;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        bool drop = l.set_env.count(name) > 0;
        for (const std::string& u : l.unset_env)
            drop = drop || u == name;
        if (!drop) env_words.push_back(v);
    }
    for (const auto& [name, value] : l.set_env)
        env_words.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& w : env_words)
        envp.push_back(w.data());
    envp.push_back(nullptr);

    int pty = -1;
    std::string pty_name;
    if (l.terminal_input) {
        pty = posix_openpt(O_RDWR | O_NOCTTY);
        if (pty >= 0 && grantpt(pty) == 0 && unlockpt(pty) == 0) pty_name = ptsname(pty);
    }
    const auto [nobody, nobody_group] = l.as_nobody ? Nobody() : std::pair<uid_t, gid_t>{0, 0};

    Run r;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: only calls that are safe after fork in a threaded process.
        const int in = pty_name.empty() ? open("/dev/null", O_RDONLY) : open(pty_name.c_str(), O_RDWR);
        dup2(in, 0);
        dup2(l.out_path.empty() ? out_fd : open(l.out_path.c_str(), O_WRONLY), 1);
        dup2(err_fd, 2);
        signal(SIGXFSZ, SIG_IGN);
        if (l.file_size_limit >= 0) {
            rlimit lim{rlim_t(l.file_size_limit), rlim_t(l.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (l.as_nobody &&
            (nobody == 0 || setgroups(0, nullptr) != 0 || setgid(nobody_group) != 0 || setuid(nobody) != 0))
            _exit(125);
        // A build under a folder only its owner may enter cannot be run by "nobody".
        if (l.as_nobody && access(path.c_str(), X_OK) != 0) _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0) {
        if (l.while_running) l.while_running(pid, err_name);
        const auto give_up = std::chrono::steady_clock::now() + l.limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.not_runnable = l.as_nobody && r.exit_code == 126;
        if (!r.timed_out && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    if (pty >= 0) close(pty);
    close(out_fd);
    close(err_fd);
    r.out = ReadAll(out_name);
    r.err = ReadAll(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

// A fresh folder under the system's temporary folder that any user may read, removed at the end.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "hostile_XXXXXX").string();
        path = mkdtemp(pattern.data());
        chmod(path.c_str(), 0755);
    }
    ~Folder() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_directory(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Every file under `dir` (names relative to it) with its content.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) files[fs::relative(e.path(), dir).string()] = ReadAll(e.path().string());
    return files;
}

// A small tmpfs mounted on a folder of its own, when this process may mount one (root, and a
// kernel that lets it); unmounted at the end. `ReadOnly` remounts it read-only after the test
// has put its files there.
struct SmallFileSystem {
    Folder base;
    fs::path path;
    bool mounted = false;
    std::string why_not;

    explicit SmallFileSystem(int kilobytes) {
        path = base.path / "fs";
        fs::create_directory(path);
        if (geteuid() != 0) {
            why_not = "mounting a tmpfs needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted) why_not = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    bool ReadOnly() {
        return mounted && mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~SmallFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// A path of about `length` characters under `base`: folders of 200 characters each, made.
inline std::string LongFolder(const fs::path& base, std::size_t length) {
    fs::path p = base;
    while (p.string().size() + 201 < length)
        p /= std::string(200, 'd');
    const std::size_t rest = length - p.string().size() - 1;
    p /= std::string(rest, 'e');
    fs::create_directories(p);
    return p.string();
}

inline bool Says(const Run& r, const std::string& words) {
    return r.err.find(words) != std::string::npos || r.out.find(words) != std::string::npos;
}

} // namespace hostile
