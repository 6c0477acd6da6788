#include "converter/driver/checked_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer a failed allocation must return null like the
// plain allocator does, instead of stopping the process with a report.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
// The sanitizer still warns about the refused request on stderr.
constexpr char kSilent[] = "";
#else
constexpr char kSilent[] = "^$";
#endif

TEST(CheckedAlloc, EmptyRequestsAreNotExhaustion) {
    void* block = checked_malloc(0);
    EXPECT_NE(block, nullptr);
    block = checked_realloc(block, 16);
    ASSERT_NE(block, nullptr);
    static_cast<char*>(block)[15] = 1;
    block = checked_realloc(block, 0);
    EXPECT_NE(block, nullptr);
    free(block);
}

TEST(CheckedAllocDeathTest, ExhaustedMemoryEndsWithCodeOneSilently) {
    EXPECT_EXIT(checked_malloc(SIZE_MAX / 2), testing::ExitedWithCode(1), kSilent);
    void* block = checked_malloc(8);
    EXPECT_EXIT(checked_realloc(block, SIZE_MAX / 2), testing::ExitedWithCode(1), kSilent);
    free(block);
}
