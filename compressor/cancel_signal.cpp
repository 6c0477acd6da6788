#include <signal.h>

#include <csignal>

#include "compressor/dialog_routines.h"

namespace {

// Only lock-free atomics are touched here, which is safe in a signal handler.
void on_signal(int sig) {
    if (!g_work.work_ended) {
        g_work.failure = 1;
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void InstallCancelSignal() {
    static_assert(std::atomic<int>::is_always_lock_free);
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a terminal question waiting for input returns, so the cancel goes on.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
