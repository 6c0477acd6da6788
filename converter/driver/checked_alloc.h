// Every allocation of the converter goes through these two: exhausted memory
// ends the process at once with exit code 1 and no message. Blocks are not cleared.
#pragma once

#include <cstddef>

void* checked_malloc(size_t size);
void* checked_realloc(void* block, size_t size);

// Ends the process with exit code 1; also installed as the C++ new handler.
[[noreturn]] void checked_out_of_memory();
