// Every allocation of the converter goes through these two: exhausted memory
// ends the process at once with exit code 1 and no message. Blocks are not cleared.
#pragma once

#include <cstddef>

void* checked_malloc(size_t size);
void* checked_realloc(void* block, size_t size);

// Ends the process with exit code 1; also installed as the C++ new handler.
[[noreturn]] void checked_out_of_memory();

// Makes the whole pages inside [block, block + size) present and writable
// without changing a byte of them (so it may run beside a thread that fills
// them): one call for many pages costs less than a fault for each page the
// filling reaches. Without the system's support it does nothing.
void populate_pages(void* block, size_t size);
