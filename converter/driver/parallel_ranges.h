// Work split over the cores the process may run on, for passes whose items
// are independent of each other (each triangle's frame, each triangle's
// smoothed records): every item is computed by the same code whatever thread
// takes it, so the results are the same to the bit for any number of
// threads, one included.
//
// The number of threads is the number of cores in the process's CPU mask
// (so `taskset -c 0 brickcast` runs on one), at most kMaxWorkers, or the
// value of the environment variable BRICKCAST_THREADS when it is a number
// from 1 up.
#pragma once

#include <cstddef>
#include <functional>

constexpr int kMaxWorkers = 8;

int worker_count();

// How many contiguous parts [0, count) is cut into: at most worker_count(),
// each of at least min_items items (so small counts stay on one thread).
int range_parts(size_t count, size_t min_items);
// First item of part p of parts (part `parts` gives count).
inline size_t range_begin(size_t count, int parts, int p) {
    return count * size_t(p) / size_t(parts);
}
// Calls work(p) for p = 0 .. parts - 1, each on a thread of its own (part 0
// on the caller's); returns when all are done. A thread that cannot be
// started leaves its part to the caller.
void run_parts(int parts, const std::function<void(int part)>& work);

// Calls work(begin, end) over the parts of [0, count).
void for_each_range(size_t count, size_t min_items, const std::function<void(size_t begin, size_t end)>& work);

// Starts work on a thread of its own when there is more than one core;
// join_background waits for it. Without a second core nothing runs.
struct BackgroundWork {
    void* thread; // std::thread, or nullptr
};
BackgroundWork start_background(std::function<void()> work);
void join_background(BackgroundWork& background);
