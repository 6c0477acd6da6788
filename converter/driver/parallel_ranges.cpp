/*
 * Counts the cores the process may use, cuts [0, count) into contiguous parts and runs each part
 * on its own thread, with the caller taking part 0. It also starts and joins one background
 * thread. range_parts and range_begin decide the cut, and for_each_range passes it to run_parts.
 */
#include "converter/driver/parallel_ranges.h"

#include <sched.h>

#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

int worker_count() {
    // Asked afresh each time (a handful of times a run), so that the
    // setting can be changed between runs in one process (tests do).
    const char* forced = std::getenv("BRICKCAST_THREADS");
    if (forced != nullptr) {
        char* end = nullptr;
        const long n = std::strtol(forced, &end, 10);
        // The whole text must be a number from 1. For example, "12" gives kMaxWorkers (8), while
        // "3x" or "0" falls through to the CPU mask.
        if (end != forced && *end == '\0' && n >= 1) return n > kMaxWorkers ? kMaxWorkers : int(n);
    }
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int cores = 1;
    // If the mask cannot be read, one core is assumed.
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) cores = CPU_COUNT(&mask);
    return cores < 1 ? 1 : cores > kMaxWorkers ? kMaxWorkers : cores;
}

int range_parts(size_t count, size_t min_items) {
    size_t parts = size_t(worker_count());
    if (min_items < 1) min_items = 1;
    // With 8 workers, count 10 and min_items 4 give 10 / 4 = 2 parts. Count 3 gives 0, which is
    // raised to 1.
    if (parts > count / min_items) parts = count / min_items;
    return parts < 1 ? 1 : int(parts);
}

void run_parts(int parts, const std::function<void(int)>& work) {
    std::vector<std::thread> helpers;
    std::vector<int> left_over;
    for (int p = 1; p < parts; ++p) {
        try {
            helpers.emplace_back(work, p);
        } catch (const std::system_error&) {
            // The caller runs this part after part 0, so each part still runs exactly once.
            left_over.push_back(p);
        }
    }
    work(0);
    for (int p : left_over) {
        work(p);
    }
    for (std::thread& t : helpers) {
        t.join();
    }
}

void for_each_range(size_t count, size_t min_items, const std::function<void(size_t, size_t)>& work) {
    if (count == 0) return;
    const int parts = range_parts(count, min_items);
    // With count 10 and 3 parts, the ranges are [0,3), [3,6) and [6,10).
    run_parts(parts, [&](int p) { work(range_begin(count, parts, p), range_begin(count, parts, p + 1)); });
}

BackgroundWork start_background(std::function<void()> work) {
    // A null handle makes join_background return at once.
    if (worker_count() < 2) return BackgroundWork{nullptr};
    try {
        return BackgroundWork{new std::thread(std::move(work))};
    } catch (const std::system_error&) {
        return BackgroundWork{nullptr};
    }
}

void join_background(BackgroundWork& background) {
    auto* thread = static_cast<std::thread*>(background.thread);
    if (thread == nullptr) return;
    thread->join();
    delete thread;
    // Clearing the handle makes a second join return at once.
    background.thread = nullptr;
}
