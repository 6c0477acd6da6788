/*
 * Checks that for_each_range, under each BRICKCAST_THREADS setting including the unusable "0" and
 * "x", hands out disjoint parts that cover every item exactly once. Each part holds at least
 * min_items items. The number of parts equals range_parts and never exceeds worker_count. The
 * variable's previous value is put back at the end.
 */
#include "converter/driver/parallel_ranges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

// Every item once, in parts of at least min_items (one part for small
// counts), whatever the number of threads the setting asks for.
TEST(ParallelRanges, PartsCoverEveryItemOnceForAnyThreadCount) {
    const char* saved = std::getenv("BRICKCAST_THREADS");
    // Copied at once, since setenv below may invalidate the pointer getenv returned.
    const std::string saved_value = saved ? saved : "";
    for (const char* threads : {"1", "2", "3", "8", "0", "x"}) {
        setenv("BRICKCAST_THREADS", threads, 1);
        const int workers = worker_count();
        EXPECT_GE(workers, 1) << threads;
        EXPECT_LE(workers, kMaxWorkers) << threads;
        for (size_t count : {size_t(0), size_t(1), size_t(99), size_t(100), size_t(1001)}) {
            // Atomic counters, since parts may run on different threads at once.
            std::vector<std::atomic<int>> seen(count);
            std::atomic<int> calls{0};
            for_each_range(count, 100, [&](size_t begin, size_t end) {
                EXPECT_GE(end - begin, count >= 100 ? size_t(100) : count);
                ++calls;
                for (size_t i = begin; i < end; ++i)
                    ++seen[i];
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(seen[i], 1) << threads << " threads, item " << i << " of " << count;
            EXPECT_EQ(calls, count == 0 ? 0 : range_parts(count, 100)) << threads;
            EXPECT_LE(calls, workers);
        }
    }
    setenv("BRICKCAST_THREADS", "3", 1);
    EXPECT_EQ(worker_count(), 3);
    EXPECT_EQ(range_parts(1001, 100), 3);
    // Two parts of 150 items would hold 75 each, under the 100 minimum, so there is one part.
    EXPECT_EQ(range_parts(150, 100), 1);
    if (saved) {
        setenv("BRICKCAST_THREADS", saved_value.c_str(), 1);
    } else {
        unsetenv("BRICKCAST_THREADS");
    }
}
