// Opening a file that a reader takes in whole. A FIFO would block the open
// until something writes into it and a device such as /dev/zero never ends,
// so only regular files (symbolic links to them included) are opened.
#pragma once

#include <cstdint>
#include <cstdio>

struct RegularFile {
    FILE* file = nullptr;     // open for binary reading, or nullptr
    bool not_regular = false; // the path names a FIFO, device, socket or directory
    uint64_t size = 0;        // the file's size when it was opened
};

// file nullptr: not_regular, or errno tells why it could not be opened.
RegularFile open_regular_file(const char* path);
