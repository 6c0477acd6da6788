#include <pthread.h>
#include <signal.h>

#include <csignal>

#include "compressor/dialog_routines.h"

namespace {

pthread_t g_work_thread;

// Only lock-free atomics and pthread_kill are used here, which is safe in a signal handler.
void on_signal(int sig) {
    if (!g_work.work_ended) {
        g_work.cancelled = 1;
        g_work.failure = 1;
        // The kernel hands a signal to any thread; the work thread gets it as well, so that a
        // call it waits in (a question on the terminal) returns now and the work sees the flag.
        if (!pthread_equal(pthread_self(), g_work_thread)) pthread_kill(g_work_thread, sig);
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void InstallCancelSignal() {
    static_assert(std::atomic<int>::is_always_lock_free);
    g_work_thread = pthread_self();
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a terminal question waiting for input returns, so the cancel goes on.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
