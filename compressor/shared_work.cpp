#include "compressor/shared_work.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunShared(uint32_t count, uint32_t chunk, const std::function<void(uint32_t begin, uint32_t end)>& fn) {
    chunk = std::max<uint32_t>(chunk, 1);
    const uint32_t chunks = (count + chunk - 1) / chunk;
    std::atomic<uint32_t> next{0};
    auto work = [&] {
        for (uint32_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            fn(c * chunk, std::min(count, (c + 1) * chunk));
    };
    // Helpers only when there is more than one chunk to share; starting a thread costs about
    // what a few dozen blocks do.
    const unsigned helpers = chunks > 1 ? std::min<unsigned>(UsableProcessors(), chunks) - 1 : 0;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned h = 0; h < helpers; ++h)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
}
