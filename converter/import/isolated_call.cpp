#include "converter/import/isolated_call.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

IsolatedOutcome run_isolated(const std::function<void()>& step) {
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
        step();
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return IsolatedOutcome::crashed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? IsolatedOutcome::finished : IsolatedOutcome::crashed;
}
