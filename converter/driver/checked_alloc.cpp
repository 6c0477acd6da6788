#include "converter/driver/checked_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Exit handlers are skipped: they might need the memory that just ran out.
void checked_out_of_memory() {
    fflush(stdout);
    std::_Exit(1);
}

// A request for 0 bytes gets one byte: malloc(0) may return null, which
// must not be taken for exhausted memory when a model has an empty array.
void* checked_malloc(size_t size) {
    void* block = malloc(size ? size : 1);
    if (!block) checked_out_of_memory();
    return block;
}

void* checked_realloc(void* block, size_t size) {
    void* resized = realloc(block, size ? size : 1);
    if (!resized) checked_out_of_memory();
    return resized;
}

void populate_pages(void* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    // In steps, so that a filling that runs beside it from the block's start
    // finds the pages it reaches present.
    constexpr uintptr_t kStep = uintptr_t(4) << 20;
    for (; first < last; first += kStep) {
        const uintptr_t end = last - first > kStep ? first + kStep : last;
        if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return;
    }
#else
    (void)block;
    (void)size;
#endif
}
