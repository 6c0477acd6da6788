/*
 * Runs work in a forked child under a time limit and gives the child helpers that change only the
 * calling process. run_bounded merges the child's standard output and error into one pipe and
 * reads it until the pipe closes or the deadline passes, then reaps the child or kills its process
 * group. exec_in replaces the process with a program; the mount helpers first move it into its own
 * mount namespace.
 */
#include "tools/lib/bounded_child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

ChildRun run_bounded(const std::function<int()>& body, int seconds) {
    ChildRun run;
    int pipe_fds[2];
    // On pipe failure the run is returned as it was built, with no child started.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        // The dup2 copies do not keep O_CLOEXEC, so standard output and error stay open across an
        // exec while the pipe's own ends close.
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        // A process group of its own, so that a timeout ends whatever it started.
        setpgid(0, 0);
        // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent;
        // body's return value becomes the exit status.
        _exit(body());
    }
    // Without closing the parent's write end, read would never see end of file and the loop would
    // always run to the deadline.
    close(pipe_fds[1]);
    if (pid < 0) {
        close(pipe_fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool open = true;
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipe_fds[0], POLLIN, 0};
        // A timeout or interrupted poll loops back to recheck the deadline.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, size_t(n));
        } else {
            // A read of 0 means every writer closed the pipe; -1 is an error; both stop reading.
            open = false;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // The child may still run after closing its output, so it gets what is left of the deadline,
    // checked every 10 ms.
    while (done == 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
        done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        // The group kill reaches whatever the child started; the direct kill covers a child that
        // had not yet called setpgid. The blocking wait then reaps it.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
    }
    run.finished = true;
    run.exited = WIFEXITED(status);
    // A child ended by a signal gets exit code -1.
    run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

void exec_in(const std::string& folder, const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& set, const std::vector<std::string>& unset) {
    // 126 and 127 are the codes a shell uses for a program that cannot be run or found.
    if (chdir(folder.c_str()) != 0) _exit(126);
    for (const std::string& name : unset)
        unsetenv(name.c_str());
    for (const std::string& entry : set) {
        const size_t eq = entry.find('=');
        // An entry without '=' sets a variable named by the whole entry to the whole entry, since
        // npos + 1 wraps to 0.
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // environ already holds the setenv and unsetenv changes made above.
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
}

namespace {

bool private_mounts() {
    // Making / private recursively stops later mounts from propagating back out of the new
    // namespace; without privilege unshare fails and nothing is mounted.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

bool mount_private_tmpfs(const std::string& folder, const std::string& options) {
    // An empty options string passes null, so the tmpfs gets the kernel's defaults.
    return private_mounts() && mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                     options.empty() ? nullptr : options.c_str()) == 0;
}

bool make_read_only(const std::string& folder) {
    // A bind mount can only become read-only with a second remount.
    return private_mounts() && mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool become_nobody() {
    // Groups and group id are dropped before the user id, because after setuid the process may no
    // longer change them.
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}
