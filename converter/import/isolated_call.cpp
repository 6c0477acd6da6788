#include "converter/import/isolated_call.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// The copy's exit code when its memory outgrew the bound.
constexpr int kOverMemoryExit = 86;

// Resident bytes of this process (0 when the system does not say).
uint64_t resident_bytes() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return 0;
    text[got] = 0;
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
    return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// Ends the copy when its resident memory grows past start + bound: checked
// every 2 ms, in which a step that clears fresh memory takes a few MB more.
void watch_memory(uint64_t bound) {
    const uint64_t start = resident_bytes();
    std::thread([start, bound] {
        for (;;) {
            const uint64_t now = resident_bytes();
            if (now > start && now - start > bound) _exit(kOverMemoryExit);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }).detach();
}

} // namespace

IsolatedOutcome run_isolated(const std::function<void()>& step, uint64_t memory_bound) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return IsolatedOutcome::not_copied;
    if (child == 0) {
        // Sanitizers and fuzzers catch these to report; in the copy a crash
        // is the answer, so it should simply end the copy.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
            std::signal(sig, SIG_DFL);
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        if (memory_bound != 0) watch_memory(memory_bound);
        step();
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return IsolatedOutcome::crashed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOverMemoryExit) return IsolatedOutcome::over_memory;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? IsolatedOutcome::finished
                                                         : IsolatedOutcome::crashed;
}
