#include "converter/driver/checked_alloc.h"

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
