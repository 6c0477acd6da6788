// Shared work: every index handled exactly once, whatever the count and the chunk size, on as
// many threads as the process may use.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "compressor/shared_work.h"

namespace {

TEST(SharedWorkTest, EveryIndexOnce) {
    const struct {
        uint32_t count, chunk;
    } cases[] = {{0, 256}, {1, 256}, {256, 256}, {257, 256}, {1000, 7}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in chunks of " << c.chunk);
        auto seen = std::make_unique<std::atomic<int>[]>(c.count + 1);
        std::atomic<int> calls{0};
        RunShared(c.count, c.chunk, [&](uint32_t begin, uint32_t end) {
            ++calls;
            EXPECT_LT(begin, end);
            EXPECT_LE(end, c.count);
            for (uint32_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[i], 1) << i;
        EXPECT_EQ(calls, c.chunk == 0 ? int(c.count) : int((c.count + c.chunk - 1) / c.chunk));
    }
    EXPECT_GE(UsableProcessors(), 1u);
}

} // namespace
